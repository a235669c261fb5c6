/*
 * Drives the HTML content sink over a real tree and turns what it built into strings tests can
 * compare. The sink calls back through the service functions, which append lines to the recorder
 * or answer from its fields. A parse makes a fresh tree, begins the sink, feeds it chunks while
 * carrying over untaken bytes, starts again if a charset switch asks for it, then ends and
 * releases the sink before the tree is dumped. The tree outlives the sink, so nodes can be
 * inspected until the next parse or Begin replaces it.
 */
#include "markup/tests/sink_harness.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "base/cs_names.h"
#include "base/mem.h"
#include "markup/text_references.h"

namespace sink_test {

namespace {

Recorder* Rec(void* context) {
  return static_cast<Recorder*>(context);
}

std::string AtomText(StrAtom atom) {
  return atom ? std::string(Str_AtomText(atom), size_t(Str_AtomLength(atom))) : "";
}

int ContentStart(void* context, int frameset) {
  Rec(context)->calls.push_back(frameset ? "frameset-start" : "content-start");
  return 1;
}
int HasTitle(void* context) {
  return Rec(context)->has_title ? 1 : 0;
}
// Setting has_title here makes later HasTitle calls answer 1, so the sink sees the effect of its
// own call. Begin and Run clear it again.
void SetTitle(void* context, const char* text, int32_t n, int32_t) {
  Rec(context)->calls.push_back("title:" + std::string(text, size_t(n)));
  Rec(context)->has_title = true;
}
int AddStyleSheet(void* context, CellRef node, StrAtom url, uint32_t media, uint32_t flags) {
  // snprintf keeps at most 95 characters, so a very long URL cuts off the media and flags that
  // follow it.
  char line[96];
  std::snprintf(line, sizeof line, "sheet:%s:%s:media=%x:flags=%x", node ? "node" : "pi",
                url ? AtomText(url).c_str() : "inline", media, flags);
  Rec(context)->calls.push_back(line);
  return 1;
}
// Joins the text onto the base like a relative path, "-" making it fail.
int32_t ResolveUrl(void*, StrAtom base, const char* text, int32_t n, int32_t, StrAtom* out) {
  std::string t(text, size_t(n));
  // Failure returns before the output atom is written, so the caller has only the negative result
  // to go by.
  if (t == "-") return -8;
  std::string joined = t.find(':') != std::string::npos ? t : AtomText(base) + t;
  *out = Str_AtomFromBytes(joined.data(), int32_t(joined.size()));
  return *out ? 0 : -6;
}
int SwitchCharset(void* context, int32_t charset) {
  Recorder* r = Rec(context);
  r->calls.push_back("charset:" + std::to_string(charset));
  // Returning 1 accepts the switch. Run later passes the same switch_to to the restart, so the
  // accepted charset and the one parsed with agree.
  if (r->switch_to == charset) return 1;
  return 0;
}
int Mutation(void* context, int32_t, CellRef) {
  Recorder* r = Rec(context);
  // Counts down to a single refusal: with 3, two mutations pass, the third is refused, and at 0
  // all later ones pass. Neither Begin nor Run resets the counter, so a test sets it before
  // parsing.
  if (r->refuse_mutations > 0 && --r->refuse_mutations == 0) return 0;
  return 1;
}

}  // namespace

// The initializers are positional and must follow the field order of HtmlSinkServices. The context
// is this recorder's address, so the recorder must stay in place while the services are in use.
HtmlSinkServices Recorder::Services() {
  return HtmlSinkServices{this,          ContentStart, HasTitle,      SetTitle,
                          AddStyleSheet, ResolveUrl,   SwitchCharset, Mutation,
                          nullptr};
}

// The registry is filled before the settings are initialized from it. The sink memory starts
// zeroed, and Begin or Run sets it up for each document.
SinkDocument::SinkDocument() {
  Xml_InstallTextScanners();  // as the engine's library start does
  Doc_InitVocabRegistry(&registry_);
  Doc_RegisterMarkupVocabularies(&registry_);
  Doc_InitDomSettings(&settings_, &registry_);
  settings_.tabWidth = 8;
  tree_ = DomTree{};
  services_ = recorder_.Services();
  sink_ = static_cast<HtmlSinkInstance*>(std::calloc(1, sizeof(HtmlSinkInstance)));
}

// Frees the sink's memory without releasing its contents, so a test that called Begin must call
// Finish first.
SinkDocument::~SinkDocument() {
  if (url_) Str_AtomRelease(url_);
  if (tree_live_) Doc_TermTree(&tree_);
  std::free(sink_);
}

HtmlSinkOptions SinkDocument::DefaultOptions() {
  HtmlSinkOptions o{};
  o.charset = CS_UTF8;
  o.sourceCharset = -1;
  o.defaultMedia = 1;
  return o;
}

ParseResult SinkDocument::Parse(const std::string& html, const std::vector<size_t>& chunks,
                                const HtmlSinkOptions* options) {
  return Run(html, chunks, options);
}

ParseResult SinkDocument::ParseRandomChunks(const std::string& html, uint32_t seed,
                                            const HtmlSinkOptions* options, size_t max_chunk) {
  // The same seed gives the same chunk sizes, so a failing run can be repeated. max_chunk must be
  // at least 1, since it is the divisor below.
  std::mt19937 rng(seed);
  std::vector<size_t> sizes;
  size_t total = 0;
  // Going one past the text's size yields at least one entry even for empty text, and the sizes
  // cover the whole text without cycling.
  while (total < html.size() + 1) {
    size_t n = 1 + rng() % max_chunk;
    sizes.push_back(n);
    total += n;
  }
  return Run(html, sizes, options);
}

// Ends the previous tree first, so node references from an earlier parse must not be used
// afterwards. If the init fails, tree_live_ stays false and the tree is not terminated later.
bool SinkDocument::FreshTree() {
  if (tree_live_) Doc_TermTree(&tree_);
  tree_ = DomTree{};
  Doc_SetDomSettings(&tree_, &settings_);
  tree_live_ = Doc_InitTree(&tree_, nullptr) != 0;
  return tree_live_;
}

HtmlSinkInstance* SinkDocument::Begin(const HtmlSinkOptions* given) {
  if (!FreshTree()) return nullptr;
  recorder_.calls.clear();
  recorder_.has_title = false;
  // Works on a copy, so filling in the document URL leaves the caller's options unchanged.
  HtmlSinkOptions options = given ? *given : DefaultOptions();
  if (url_) Str_AtomRelease(url_);
  url_ = Str_AtomFromCStr("http://host/dir/");
  if (options.documentUrl == nullptr) options.documentUrl = url_;
  return Doc_HtmlSinkBegin(sink_, &tree_, &services_, &options) ? sink_ : nullptr;
}

// Passes the sink's result straight back. Unlike Run it keeps no remainder: bytes the sink did not
// take must be put in front of the next write by the test.
int32_t SinkDocument::Write(const std::string& text, int final) {
  return Doc_HtmlSinkWrite(sink_, reinterpret_cast<const uint8_t*>(text.data()),
                           int32_t(text.size()), final);
}

void SinkDocument::Finish() {
  Doc_HtmlEndDocument(sink_);
  Doc_HtmlSinkRelease(sink_);
}

ParseResult SinkDocument::ParseStalled(const std::string& html, size_t cut, std::string* shown,
                                       const HtmlSinkOptions* options) {
  std::string stalled;
  // The two sizes make the first turn end at the cut and the second take the rest. If the cut
  // reaches the end of the text, the first write is already final and the stalled dump stays
  // empty.
  ParseResult result = Run(html, {cut, html.size()}, options, &stalled);
  if (shown) *shown = stalled;
  return result;
}

ParseResult SinkDocument::Run(const std::string& html, const std::vector<size_t>& sizes,
                              const HtmlSinkOptions* given, std::string* stalled) {
  ParseResult result;
  if (!FreshTree()) {
    result.failed = true;
    return result;
  }
  recorder_.calls.clear();
  recorder_.has_title = false;
  HtmlSinkOptions options = given ? *given : DefaultOptions();
  StrAtom url = Str_AtomFromCStr("http://host/dir/");
  // Replaces a URL given in the options, whereas Begin keeps it.
  options.documentUrl = url;
  if (!Doc_HtmlSinkBegin(sink_, &tree_, &services_, &options)) {
    Str_AtomRelease(url);
    result.failed = true;
    return result;
  }
  // The second pass feeds the text again from its first byte after a restart. The bound stops a
  // sink that keeps asking from looping forever.
  for (int pass = 0; pass < 2; ++pass) {
    std::string pending;
    size_t pos = 0, turn = 0;
    bool restart = false;
    while (true) {
      // Sizes {3, 5} take 3, 5, 3 and so on. For non-empty text at least one size must be above
      // zero, or the position would never advance.
      size_t take = sizes.empty() ? html.size() : sizes[turn++ % sizes.size()];
      if (take > html.size() - pos) take = html.size() - pos;
      pending.append(html, pos, take);
      pos += take;
      int final = pos >= html.size();
      int32_t used = Doc_HtmlSinkWrite(sink_, reinterpret_cast<const uint8_t*>(pending.data()),
                                       int32_t(pending.size()), final);
      if (used < 0) {
        result.failed = true;
        break;
      }
      // Untaken bytes stay at the front for the next write: if 7 of 10 are used, the last 3
      // precede the next chunk.
      pending.erase(0, size_t(used));
      // The stall happens after the first chunk only, and not when that chunk was final or asked
      // for a restart. The turn count begins anew in a second pass, whose dump then replaces the
      // first.
      if (stalled && turn == 1 && !final && !(sink_->flags & SINK_RESTART)) {
        used = Doc_HtmlSinkWriteHeld(sink_, reinterpret_cast<const uint8_t*>(pending.data()),
                                     int32_t(pending.size()));
        if (used < 0) {
          result.failed = true;
          break;
        }
        pending.erase(0, size_t(used));
        *stalled = Dump(tree_.store.root);
      }
      // Tested before the final check, so a restart requested on the last chunk is honoured and
      // its leftover bytes do not count as a failure.
      if (sink_->flags & SINK_RESTART) {
        restart = true;
        break;
      }
      if (final) {
        if (!pending.empty()) result.failed = true;  // everything must be taken
        break;
      }
    }
    if (!restart || result.failed) break;
    ++result.restarts;
    if (!Doc_HtmlSinkRestart(sink_, recorder_.switch_to)) {
      result.failed = true;
      break;
    }
  }
  // Runs after failures too. Flags and the failure state are read after the document ends but
  // before the release, and the URL is let go once the sink is released.
  Doc_HtmlEndDocument(sink_);
  result.flags = sink_->flags;
  result.failed = result.failed || sink_->failed;
  Doc_HtmlSinkRelease(sink_);
  Str_AtomRelease(url);
  result.calls = recorder_.calls;
  result.dump = Dump(tree_.store.root);
  result.serialized = Serialize(Doc_RootElement(&tree_), 0, DOC_SERIALIZE_OUTER);
  return result;
}

std::string SinkDocument::Label(CellRef node) {
  std::string out;
  const DomNodeType* type = Doc_NodeType(&tree_, node);
  if (type->kind == DOM_KIND_TEXT) {
    if (type->subkind == DOM_TEXT_NBSP) return "~";
    if (type->subkind == DOM_TEXT_SOFT_HYPHEN) return "{shy}";
    const auto* text = static_cast<const DomTextPayload*>(Doc_NodePayload(&tree_, node));
    return "\"" + std::string(Doc_TextBase(&tree_) + text->offset, size_t(text->length)) + "\"";
  }
  if (type->kind != DOM_KIND_ELEMENT) return out;
  auto* payload = static_cast<DomElementPayload*>(Doc_NodePayload(&tree_, node));
  NameRef name = payload->name;
  NameText text{nullptr, 0};
  if (Doc_NameRefGetText(&name, 1, &text)) {
    out.assign(text.text, size_t(text.length));
    Doc_NameRefReleaseText(&name, 1);
  }
  CellRef list = payload->attrs;
  // No attribute list prints no brackets, while a list without any set entry prints "[]".
  if (list == 0) return out;
  std::string attrs;
  AttrIterator it;
  if (Doc_AttrIterBegin(&it, &tree_, list)) {
    AttrEntry* entry = nullptr;
    const char* value = nullptr;
    int32_t length = 0;
    while (Doc_AttrIterNext(&it, &entry, &value, &length)) {
      if (!Doc_NameRefIsSet(&entry->name)) continue;
      NameText an{nullptr, 0};
      if (!Doc_NameRefGetText(&entry->name, 0, &an)) continue;
      if (!attrs.empty()) attrs += " ";
      attrs.append(an.text, size_t(an.length));
      Doc_NameRefReleaseText(&entry->name, 0);
      // A negative offset marks an attribute without a value, shown as "name"; an empty value
      // shows as "name=".
      if (entry->valueOffset >= 0) attrs += "=" + std::string(value, size_t(length));
    }
    Doc_AttrIterEnd(&it);
  }
  return out + "[" + attrs + "]";
}

// Walks without recursion: documents may nest elements deeply.
std::string SinkDocument::Dump(CellRef node) {
  std::string out;
  if (node == 0) return out;
  const TreeStore* store = &tree_.store;
  // The document node itself prints only its children.
  bool bare = Doc_NodeType(&tree_, node)->kind == DOM_KIND_DOCUMENT;
  CellRef n = node;
  for (;;) {
    // The start node gets no comma, because its siblings lie outside the dump.
    if (n != node && Coll_TreePrevSibling(store, n) != 0) out += ",";
    out += Label(n);
    if (CellRef child = Coll_TreeLinks(store, n)->first_child) {
      if (!(n == node && bare)) out += "(";
      n = child;
      continue;
    }
    // Climbs until a next sibling turns up, closing one parenthesis per level. For p("x"),b the
    // walk leaves "x", closes p, then moves to b. Testing for the start node first keeps the walk
    // inside its subtree.
    for (;;) {
      if (n == node) return out;
      if (CellRef next = Coll_TreeLinks(store, n)->next) {
        n = next;
        break;
      }
      n = Coll_TreeLinks(store, n)->parent;
      if (!(n == node && bare)) out += ")";
    }
  }
}

std::string SinkDocument::NormalizedDump(CellRef node) {
  std::vector<std::string> parts;
  std::string pending;
  // Collapses the gathered text, so "a \n b" becomes "a b"; spaces at the edges shrink to one but
  // stay. The cast keeps UTF-8 bytes above 0x7F from looking negative and passing as white space.
  auto flush = [&] {
    std::string collapsed;
    for (char c : pending) {
      bool white = uint8_t(c) <= 0x20 || c == 0x7F;
      if (white && !collapsed.empty() && collapsed.back() == ' ') continue;
      collapsed += white ? ' ' : c;
    }
    if (collapsed.find_first_not_of(' ') != std::string::npos)
      parts.push_back("\"" + collapsed + "\"");
    pending.clear();
  };
  for (CellRef c = Coll_TreeLinks(&tree_.store, node)->first_child; c != 0;
       c = Coll_TreeLinks(&tree_.store, c)->next) {
    const DomNodeType* type = Doc_NodeType(&tree_, c);
    if (type->kind == DOM_KIND_TEXT) {
      const auto* text = static_cast<const DomTextPayload*>(Doc_NodePayload(&tree_, c));
      pending.append(Doc_TextBase(&tree_) + text->offset, size_t(text->length));
      continue;
    }
    // Skipping without a flush lets text on both sides of a comment or marker join into one
    // string.
    if (type->kind != DOM_KIND_ELEMENT || Doc_HtmlTagOf(&tree_, c) == HTML_TAG_END_FORM) continue;
    flush();
    auto* payload = static_cast<DomElementPayload*>(Doc_NodePayload(&tree_, c));
    NameRef name = payload->name;
    NameText text{nullptr, 0};
    std::string out;
    if (Doc_NameRefGetText(&name, 1, &text)) {
      out.assign(text.text, size_t(text.length));
      Doc_NameRefReleaseText(&name, 1);
    }
    std::vector<std::string> attrs;
    AttrIterator it;
    if (payload->attrs != 0 && Doc_AttrIterBegin(&it, &tree_, payload->attrs)) {
      AttrEntry* entry = nullptr;
      const char* value = nullptr;
      int32_t length = 0;
      while (Doc_AttrIterNext(&it, &entry, &value, &length)) {
        NameText an{nullptr, 0};
        if (!Doc_NameRefIsSet(&entry->name) || !Doc_NameRefGetText(&entry->name, 0, &an)) continue;
        // The length is clamped because it may be negative here, which gives "name=".
        attrs.push_back(std::string(an.text, size_t(an.length)) + "=" +
                        std::string(value, size_t(length > 0 ? length : 0)));
        Doc_NameRefReleaseText(&entry->name, 0);
      }
      Doc_AttrIterEnd(&it);
    }
    std::sort(attrs.begin(), attrs.end());
    if (!attrs.empty()) {
      out += "[";
      for (size_t i = 0; i < attrs.size(); ++i) out += (i ? " " : "") + attrs[i];
      out += "]";
    }
    std::string inner = NormalizedDump(c);
    parts.push_back(inner.empty() ? out : out + "(" + inner + ")");
  }
  flush();
  std::string joined;
  for (size_t i = 0; i < parts.size(); ++i) joined += (i ? "," : "") + parts[i];
  return joined;
}

std::string SinkDocument::Serialize(CellRef start, CellRef end, uint32_t flags) {
  StrBuf buf = nullptr;
  if (Doc_SerializeRange(&tree_, start, end, flags, &buf) != 0) return "<failed>";
  std::string out(static_cast<const char*>(*buf), size_t(Str_BufLength(buf)));
  // The caller owns the serialized buffer, so it is freed once its bytes are copied out.
  Mem_FreeBuffer(buf);
  return out;
}

CellRef SinkDocument::Find(int32_t tag) {
  CellRef found = 0;
  Doc_FindNamedElement(&tree_, tree_.store.root, nullptr, tag, VOCAB_HTML, &found, 0);
  return found;
}

std::string CheckWellFormed(DomTree* tree) {
  std::set<CellRef> seen;
  std::vector<CellRef> stack{tree->store.root};
  while (!stack.empty()) {
    CellRef node = stack.back();
    stack.pop_back();
    // Catches both a node shared by two parents and a loop back to an ancestor.
    if (!seen.insert(node).second) return "a node is reached twice";
    CellRef previous = 0;
    for (CellRef c = Coll_TreeLinks(&tree->store, node)->first_child; c != 0;
         c = Coll_TreeLinks(&tree->store, c)->next) {
      if (Coll_TreeLinks(&tree->store, c)->parent != node) return "a child names another parent";
      if (previous != 0 && Coll_TreePrevSibling(&tree->store, c) != previous)
        return "sibling links disagree";
      // Nodes enter the seen set only when popped, so this bound also ends a sibling chain that
      // circles without being caught by the link checks.
      if (seen.size() + stack.size() > 10000000) return "too many nodes";
      stack.push_back(c);
      previous = c;
    }
    if (Doc_NodeType(tree, node)->kind == DOM_KIND_TEXT &&
        Coll_TreeLinks(&tree->store, node)->first_child != 0)
      return "a text node has children";
  }
  return "";
}

}  // namespace sink_test
