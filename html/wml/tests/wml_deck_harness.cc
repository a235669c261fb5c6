/*
 * Runs one deck through the WML builder and keeps what a test may compare. BuildDeck sets up a
 * text or WBXML token source, feeds the bytes piece by piece and starts over when the deck asks
 * for it; the hooks write into the DeckRun through a Recorder, and the tree is dumped to text
 * before it is freed. ToWbxml makes the binary input with the external xml2wbxml program.
 */
#include "html/wml/tests/wml_deck_harness.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "html/wml/wml_vocab.h"
#include "markup/dom_builder.h"
#include "markup/wbxml_decoder.h"

namespace wmltest {

namespace {

// The context of all hooks. It points at BuildDeck's local run, so it serves only while that call
// lasts.
struct Recorder {
  DeckRun* run;
  int restarts_left;
};

// 1 asks the deck to restart, 0 lets it go on. With the default of no declared restarts it asks
// for none.
int CharsetDeclared(void* context, int32_t) {
  auto* r = static_cast<Recorder*>(context);
  if (r->restarts_left <= 0) return 0;
  --r->restarts_left;
  return 1;
}
// A missing exception is kept as an empty id, so the number of entries still equals the number of
// posts.
int PostXmlError(void* context, const SaxException* e) {
  static_cast<Recorder*>(context)->run->xml_errors.push_back(e != nullptr ? e->id : "");
  return 1;
}
int PostDenied(void* context, const std::string& url, const std::string& referrer,
               const std::string& domain, const std::string& path) {
  static_cast<Recorder*>(context)->run->denials.push_back(url + "|" + referrer + "|" + domain +
                                                           "|" + path);
  return 1;
}
void Abandon(void* context) { ++static_cast<Recorder*>(context)->run->abandons; }

// Prints the children of `node`, not the node itself, so the root has no line and its children
// stand at depth 0.
void Dump(DomTree* tree, CellRef node, int depth, std::string* out) {
  for (CellRef c = Coll_TreeLinks(&tree->store, node)->first_child; c != 0;
       c = Coll_TreeLinks(&tree->store, c)->next) {
    out->append(size_t(depth * 2), ' ');
    const DomNodeType* type = Doc_NodeType(tree, c);
    if (type->kind == DOM_KIND_TEXT) {
      auto* p = static_cast<DomTextPayload*>(Doc_NodePayload(tree, c));
      const char* mark = type->subkind == DOM_TEXT_NBSP          ? "nbsp "
                         : type->subkind == DOM_TEXT_SOFT_HYPHEN ? "shy "
                                                                 : "";
      *out += std::string(mark) + "\"" + std::string(Doc_TextBase(tree) + p->offset, size_t(p->length)) +
              "\"\n";
      // A text node has a different payload, so it must not reach the element code below.
      continue;
    }
    NameText name;
    Wml_GetElementDescriptor(tree, c, &name);
    *out += std::string(name.text, size_t(name.length));
    auto* p = static_cast<DomElementPayload*>(Doc_NodePayload(tree, c));
    if (p->attrs != 0) {
      AttrList* list = Doc_AttrListAt(tree, p->attrs);
      for (int32_t i = 0; i < list->count; ++i) {
        // A negative value offset is read as 0, which keeps the pointer from going ahead of the
        // text base.
        AttrEntry e = Doc_AttrEntries(list)[i];
        NameText an = Wml_AttributeNameOf(e.name.word);
        *out += " " + std::string(an.text, size_t(an.length)) + "=\"" +
                std::string(Doc_TextBase(tree) + (e.valueOffset < 0 ? 0 : e.valueOffset),
                            size_t(e.valueLength)) +
                "\"";
      }
    }
    *out += "\n";
    Dump(tree, c, depth + 1, out);
  }
}

}  // namespace

std::string DumpTree(DomTree* tree) {
  std::string out;
  Dump(tree, tree->store.root, 0, &out);
  return out;
}

DeckRun BuildDeck(const std::string& bytes, bool binary, const std::vector<size_t>& cuts,
                  const DeckOptions& options, TreeCheck check) {
  DeckRun run;
  Recorder recorder{&run, options.declared_restarts};
  MarkupTokenizerClass tokenizer{};
  FilterClass decoder{};
  SaxTokenSource source{};
  // Only the class in use is initialised, and the same flag picks the one to terminate at the end.
  if (binary) {
    Xml_WbxmlConverterInit(&decoder);
    Xml_InitWbxmlTokenSource(&source, &decoder);
  } else {
    Xml_TokenizerInitXml(&tokenizer);
    Xml_InitTokenSource(&source, &tokenizer.base);
  }
  DomTree tree{};
  Doc_InitTree(&tree, nullptr);
  auto* deck = new WmlDeck;
  WmlDeckHooks hooks{&recorder, CharsetDeclared, PostXmlError, PostDenied, Abandon};
  if (Wml_DeckBegin(deck, &tree, nullptr, &source, binary, options.options, &hooks,
                    "http://deck.test/d.wml", options.referrer.c_str())) {
    // A restart feeds the same bytes from the beginning. Three passes are the limit, so a deck
    // that kept asking would still come to an end.
    for (int pass = 0; pass < 3; ++pass) {
      // Cuts become the ends of pieces: 10 bytes with cuts 3 and 7 are fed as 0-3, 3-7 and 7-10,
      // the last one marked final. The cuts must ascend, since each length is an end less the
      // previous one.
      std::vector<size_t> ends = cuts;
      ends.push_back(bytes.size());
      size_t at = 0;
      for (size_t i = 0; i < ends.size(); ++i) {
        bool final = i + 1 == ends.size();
        run.result = Wml_DeckFeed(deck, bytes.data() + at, int32_t(ends[i] - at), final);
        at = ends[i];
        if (run.result != WML_FEED_MORE) break;
      }
      if (run.result != WML_FEED_RESTART) break;
      ++run.restarts;
      if (!Wml_DeckRestart(deck)) break;
    }
    // Read before the deck is ended and deleted; it stays 0 when the deck could not begin.
    run.state = deck->state;
  }
  Wml_DeckEnd(deck);
  delete deck;
  // The dump and the check need the tree's text and nodes, so both come before Doc_TermTree.
  run.tree = DumpTree(&tree);
  if (check != nullptr) check(&tree, tree.store.root, 0);
  Doc_TermTree(&tree);
  if (binary) {
    Strm_TermFilterClass(&decoder);
  } else {
    Strm_TermFilterClass(&tokenizer.base);
  }
  return run;
}

std::string ToWbxml(const std::string& xml) {
  // A writable array, because mkstemp puts the real name in place of the X's.
  char in[] = "/tmp/lark_wml_XXXXXX";
  int fd = mkstemp(in);
  if (fd < 0) return "";
  close(fd);
  std::string out = std::string(in) + ".wmlc";
  { std::ofstream(in) << xml; }
  // The stream above is a temporary that closes at the end of its statement, so the file is
  // complete before the program reads it.
  std::string command = "xml2wbxml -k -o " + out + " " + in + " >/dev/null 2>&1";
  std::string result;
  if (std::system(command.c_str()) == 0) {
    std::ifstream f(out, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    result = s.str();
  }
  std::remove(in);
  std::remove(out.c_str());
  return result;
}

}  // namespace wmltest
