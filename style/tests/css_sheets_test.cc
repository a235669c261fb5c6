// Real style sheets (those shipped with the installed Debian packages'
// documentation and script libraries): each is parsed, written back as CSS
// text and parsed again to the same rules; and its rule sets are compared
// with what a second parser (python3-tinycss2) finds, listing the rule sets
// that lenient parsing of CSS 2 refuses (newer selectors, unknown elements)
// instead of hiding them.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "style/css_chars.h"
#include "style/tests/css_test_support.h"

namespace css_test {
namespace {

namespace fs = std::filesystem;

// Puts each installed sheet through the fixture's parser in two ways. One test turns the stored
// rules back into CSS with SelectorText and DeclText, parses that text, and compares both the text
// and a dump that also carries each selector's order and pseudo mask. The other gets the sheet's
// rule sets from a Python helper, parses them singly, and expects the whole sheet to store as many
// as were accepted one at a time. Both tests use a single parser, so whatever is wanted from its
// store has to be read before the next Parse.
std::vector<std::string> FindSheets() {
  std::vector<std::string> found;
  for (const char* root : {"/usr/share/doc", "/usr/share/javascript"}) {
    std::error_code ec;
    if (!fs::is_directory(root, ec)) continue;
    // The error_code overloads keep the walk from throwing: a failed step ends the walk of this
    // root only, and the sheets found so far are kept.
    for (auto it = fs::recursive_directory_iterator(
             root, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_regular_file(ec) && it->path().extension() == ".css") {
        found.push_back(it->path().string());
      }
    }
  }
  // Directory order is unspecified; sorting makes the sheets run and report in the same order each
  // time.
  std::sort(found.begin(), found.end());
  return found;
}

// Binary mode keeps the sheet's own line ends and bytes. A file that cannot be opened gives an
// empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A byte that cannot stand in an identifier becomes a hex escape, so '.' (0x2e) is written as "\2e
// ". The space ends the escape; without it a following hex digit would be read as part of the
// number.
std::string Ident(const char* text, int32_t length) {
  std::string out;
  for (int32_t i = 0; i < length; ++i) {
    // Without the cast, a byte from 0x80 up could be negative and print as eight hex digits.
    auto c = static_cast<uint8_t>(text[i]);
    if (Css_IsIdentByte(c)) {
      out += static_cast<char>(c);
    } else {
      char hex[12];
      std::snprintf(hex, sizeof(hex), "\\%x ", c);
      out += hex;
    }
  }
  return out;
}

std::string Quoted(const char* text, int32_t length) {
  std::string out = "\"";
  for (int32_t i = 0; i < length; ++i) {
    char c = text[i];
    if (c == '"' || c == '\\') out += '\\';
    // A raw line end may not stand inside a CSS string, so it is written as the escape for
    // character 0x0a, again closed by a space.
    if (c == '\n') {
      out += "\\a ";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

std::string SelectorText(const CssSelector* sel) {
  std::vector<const CssCompound*> chain;
  // The store links compounds from the rightmost one to the left; inserting at the front restores
  // the written order.
  for (const CssCompound* c = sel->chain; c; c = c->left) chain.insert(chain.begin(), c);
  std::string out;
  for (const CssCompound* c : chain) {
    if (c->element) {
      out += kHtmlElementNames + static_cast<const NameRecord*>(c->element)->name_offset;
    } else if (!c->parts) {
      // A compound with neither element nor parts would otherwise print as nothing and lose its
      // place in the selector.
      out += "*";
    }
    for (const CssSimpleSelector* s = c->parts; s; s = s->next) {
      switch (s->kind) {
        case CSS_SEL_ID:
          out += "#" + Ident(s->value, s->value_length);
          break;
        case CSS_SEL_PSEUDO:
          out += std::string(":") + (kCssPseudoNames + s->pseudo->name_offset);
          break;
        case CSS_SEL_LANG:
          out += ":lang(" + Ident(s->value, s->value_length) + ")";
          break;
        default: {
          // Indexed by the selector kind itself, so the kinds that compare a value must stay
          // numbered 3, 4 and 5 in this order.
          static const char* const kOps[] = {"", "", "", "=", "~=", "|="};
          out += "[" + Ident(s->name, s->name_length);
          if (s->kind != CSS_SEL_ATTR_PRESENT) {
            out += kOps[s->kind] + Quoted(s->value, s->value_length);
          }
          out += "]";
        }
      }
    }
    // A compound's combinator joins it to its right neighbour, so the last one prints none.
    if (c != chain.back()) {
      out += c->combinator == CSS_COMB_CHILD      ? " > "
             : c->combinator == CSS_COMB_ADJACENT ? " + "
                                                  : " ";
    }
  }
  return out;
}

// Needs a declaration that has a value, since d->value is followed unchecked; SheetText filters
// out the others. BufText frees the buffer.
std::string DeclText(const CssDeclaration* d) {
  StrBuf buf = Str_BufFromBytes("", 0);
  StrBuilder b;
  Str_BuilderBegin(buf, &b);
  EXPECT_EQ(Css_DeclarationText(buf, &b, &d->value->value.record, d->flags & CSS_DF_IMPORTANT), 1);
  Str_BuilderEnd(buf, &b);
  return BufText(buf);
}

template <typename Visit>
void EachSelector(const CssRuleStore* store, Visit visit) {
  // Selectors are visited bucket by bucket and not in source order, so the text built from them is
  // ordered by the store's layout.
  if (store->unnamed) {
    for (const CssSelector* s = store->unnamed->first; s; s = s->next_in_bucket) visit(s);
  }
  for (const CssBucket* head : store->buckets) {
    for (const CssBucket* b = head; b; b = b->next) {
      for (const CssSelector* s = b->first; s; s = s->next_in_bucket) visit(s);
    }
  }
}

// The author rules of a store as text: one line per rule entry, and the
// same text is a sheet that gives these rules again.
std::string SheetText(const CssRuleStore* store, std::string* dump) {
  std::string sheet;
  EachSelector(store, [&](const CssSelector* sel) {
    // The top byte of order holds the origin; rules from default or user sheets are passed over.
    if ((sel->order >> 24) != CSS_ORIGIN_AUTHOR) return;
    std::string selector = SelectorText(sel);
    char head[40];
    std::snprintf(head, sizeof(head), " | %08x %08x |", sel->order, sel->pseudo_mask);
    // A selector with several rules gives one line for each, and a rule with several selectors is
    // repeated under each of them.
    for (const CssRuleEntry* r = sel->rules; r; r = r->next_of_selector) {
      std::vector<const CssDeclaration*> decls;
      for (const CssDeclaration* d = r->declarations->first; d; d = d->next) {
        // The list runs from newest to oldest, so inserting at the front gives source order.
        // Declarations without a value are resets left by shorthands and have no text of their
        // own.
        if (d->value) decls.insert(decls.begin(), d);
      }
      std::string body;
      for (const CssDeclaration* d : decls) body += DeclText(d);
      sheet += selector + " { " + body + "}\n";
      *dump += selector + head + " " + body + "\n";
    }
  });
  return sheet;
}

// Counts distinct declaration lists, not rule entries: the selectors of "h1, h2 { ... }" point at
// one list and count once.
int32_t RuleSets(const CssRuleStore* store) {
  std::set<const CssDeclList*> lists;
  EachSelector(store, [&](const CssSelector* sel) {
    if ((sel->order >> 24) != CSS_ORIGIN_AUTHOR) return;
    for (const CssRuleEntry* r = sel->rules; r; r = r->next_of_selector) lists.insert(r->declarations);
  });
  return static_cast<int32_t>(lists.size());
}

class SheetsTest : public CssFixture {
 protected:
  void Parse(const std::string& text) {
    Css_ResetParser(&parser_);
    Author(text);
  }
};

TEST_F(SheetsTest, RealSheetsReadBackToTheSameRules) {
  std::vector<std::string> sheets = FindSheets();
  ASSERT_FALSE(sheets.empty()) << "no style sheets under /usr/share/doc or /usr/share/javascript";
  int32_t rules = 0;
  for (const std::string& path : sheets) {
    std::string text = ReadFile(path);
    Parse(text);
    std::string first_dump, second_dump;
    std::string written = SheetText(&parser_.store, &first_dump);
    // Counted before the written text is parsed, because that text splits selector groups into
    // separate rules and would give a higher number.
    rules += RuleSets(&parser_.store);
    Parse(written);
    std::string again = SheetText(&parser_.store, &second_dump);
    EXPECT_EQ(first_dump, second_dump) << path;
    EXPECT_EQ(written, again) << path;
  }
  std::cout << "[ sheets   ] " << sheets.size() << " sheets, " << rules
            << " rule sets read back unchanged\n";
  // Guards against a run in which nothing was stored and all the comparisons held between empty
  // strings.
  EXPECT_GT(rules, 0);
}

// Records of the helper: <length>:<bytes> twice, then a newline.
std::vector<std::pair<std::string, std::string>> ReadRecords(FILE* in) {
  // Lengths come first so that a prelude or body may itself hold colons, digits and newlines:
  // "2:h19:color:red" reads as "h1" and then "color:red". End of input or a malformed record
  // returns the complete records read so far, so the caller must check the helper's exit status.
  std::vector<std::pair<std::string, std::string>> out;
  for (;;) {
    std::string parts[2];
    for (std::string& part : parts) {
      size_t length = 0;
      int c;
      bool digits = false;
      // c is an int so that EOF stays apart from every byte value; it also ends this loop, being
      // below '0'.
      while ((c = std::fgetc(in)) >= '0' && c <= '9') {
        length = length * 10 + static_cast<size_t>(c - '0');
        digits = true;
      }
      if (!digits || c != ':') return out;
      part.resize(length);
      if (length && std::fread(part.data(), 1, length, in) != length) return out;
    }
    if (std::fgetc(in) != '\n') return out;
    out.emplace_back(parts[0], parts[1]);
  }
}

TEST_F(SheetsTest, RuleSetsAgreeWithASecondParser) {
  std::vector<std::string> sheets = FindSheets();
  ASSERT_FALSE(sheets.empty()) << "no style sheets under /usr/share/doc or /usr/share/javascript";
  const char* root = std::getenv("LARK_SOURCE_DIR");
  std::string helper = std::string(root ? root : ".") + "/style/tests/css_rules_tinycss2.py";
  int32_t theirs = 0, accepted = 0;
  std::map<std::string, int> refused;
  for (const std::string& path : sheets) {
    std::string command = "/usr/bin/python3 '" + helper + "' '" + path + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    auto records = ReadRecords(pipe);
    int status = pclose(pipe);
    // Exit status 2 is how the helper reports the missing module; it is tested first to give a
    // clearer message than the general status check.
    ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 2)
        << "python3-tinycss2 is not installed (make deps installs it)";
    ASSERT_EQ(status, 0) << path;
    int32_t one_by_one = 0;
    for (const auto& [prelude, content] : records) {
      Parse(prelude + " {" + content + "}");
      // Each record is a single rule set, so any stored list means that it was accepted.
      if (RuleSets(&parser_.store) > 0) {
        ++one_by_one;
      } else {
        // Longer preludes that agree in their first 60 bytes are counted under one key, and
        // newlines become spaces to keep each report on one line.
        std::string shown = prelude.substr(0, 60);
        std::replace(shown.begin(), shown.end(), '\n', ' ');
        ++refused[shown];
      }
    }
    Parse(ReadFile(path));
    // Parsing the sheet whole must neither lose nor gain a rule set against parsing its pieces, so
    // a refused rule must not swallow its neighbours.
    EXPECT_EQ(RuleSets(&parser_.store), one_by_one) << path;
    theirs += static_cast<int32_t>(records.size());
    accepted += one_by_one;
  }
  std::cout << "[ sheets   ] tinycss2 finds " << theirs << " rule sets, " << accepted
            << " stored here; refused here (CSS 3 selectors, unknown elements, or no declaration kept: CSS 3 properties and units such as rem):\n";
  int shown = 0;
  for (const auto& [prelude, count] : refused) {
    // Only the first 40 preludes in map order are listed; the totals above still cover the rest.
    if (++shown > 40) break;
    std::cout << "[ refused  ] " << count << "x " << prelude << "\n";
  }
}

}  // namespace
}  // namespace css_test
