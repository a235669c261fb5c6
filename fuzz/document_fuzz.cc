// The parse driver with the plain-text builder over random bodies fed
// through a memory load in random chunks, with the charset sniffer in the
// reader's charset resolution, and both sniffers over the same bytes.
// Traps when a document does not end, when its tree is not well formed
// (links that disagree, spans outside the text store, a shape other than
// html, head, body, pre with text), when a chunked feed gives another tree
// than the whole body, or when a sniffer answers out of range.
//
// Input: byte 0 the declared type (bits 0-1: 0 text/plain, 1 text/html,
// 2 text/xml, 3 none; bit 2: a third run stopped halfway), byte 1 the
// forced charset (255: none), byte 2 the chunk-size seed; the rest is the
// body.
#include <cstdint>
#include <string>

#include "base/bytes.h"
#include "base/cs_names.h"
#include "base/text_build.h"
#include "fuzz/doc_fuzz_support.h"
#include "markup/auto_link.h"
#include "markup/doc_driver.h"
#include "markup/doc_sniff.h"
#include "markup/dom_builder.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/mime.h"
#include "net/scheme.h"

namespace {

struct Engine : DocFuzzBase {
  AutoLinkHandler plain;
  DocumentClass plain_class = {nullptr, nullptr};
  DocTypePair pair = {nullptr, nullptr};
};

// Checks the links and spans of every node under `node` and answers the
// subtree as text.
std::string Check(DomTree* tree, CellRef node, int depth) {
  Require(depth < 64);
  TreeLinks* links = Coll_TreeLinks(&tree->store, node);
  const DomNodeType* type = Doc_NodeType(tree, node);
  Require(type != nullptr && type->kind <= DOM_KIND_TEXT);
  std::string out;
  if (type->kind == DOM_KIND_TEXT) {
    auto* t = static_cast<DomTextPayload*>(Doc_NodePayload(tree, node));
    Require(t->offset >= 0 && t->length >= 0 && t->offset + t->length <= tree->textEnd);
    Require(links->first_child == 0);
    std::string text(Doc_TextBase(tree) + t->offset, t->length);
    for (char& c : text)
      if (c == '<') c = '{';  // text never reads as an element below
    return "[" + text + "]";
  }
  if (type->kind == DOM_KIND_ELEMENT) {
    auto* e = static_cast<DomElementPayload*>(Doc_NodePayload(tree, node));
    out += "<" + std::to_string(Doc_NameId(e->name.word)) + ">";
  }
  CellRef previous = 0;
  for (CellRef c = links->first_child; c != 0; c = Coll_TreeLinks(&tree->store, c)->next) {
    Require(Coll_TreeLinks(&tree->store, c)->parent == node);
    if (previous != 0) Require(Coll_TreeLinks(&tree->store, c)->previous == previous);
    previous = c;
    out += Check(tree, c, depth + 1);
  }
  if (links->first_child != 0)
    Require(Coll_TreeLinks(&tree->store, links->first_child)->previous == previous);
  return out;
}

std::string Parse(Engine* e, const uint8_t* body, int32_t length, int32_t type, int32_t forced,
                  int32_t chunk, bool stop_halfway) {
  LoadHandle handle = nullptr;
  StrAtom url = Str_AtomFromCStr("about:fuzz");
  int32_t made = Load_NewMemoryHandle(&e->loader, url, type, forced, 0, &handle);
  Str_AtomRelease(url);  // the job holds its own reference
  if (made != 0) return "";
  DocumentChain chain;
  Doc_InitChain(&chain, &e->pool_word);
  Require(Doc_ChainBegin(&chain, handle, &e->pair) == 1);
  int32_t wake = 0;
  for (int32_t at = 0; at < length; at += chunk) {
    int32_t n = length - at < chunk ? length - at : chunk;
    Load_AppendMemoryData(handle, reinterpret_cast<const char*>(body + at), n);
    Doc_ChainService(&chain, &wake);
    if (stop_halfway && at >= length / 2) {
      // The load is stopped: the document ends with what arrived.
      Doc_ChainStop(&chain);
      Require(Doc_ChainService(&chain, &wake) == 1);
      Check(&chain.first.tree, chain.first.tree.store.root, 0);
      Doc_ChainClear(&chain);
      Load_ReleaseHandle(handle);
      return "";
    }
  }
  Load_FinishMemoryData(handle);
  int ended = 0;
  for (int i = 0; i < 4 * length + 64 && !ended; i++) ended = Doc_ChainService(&chain, &wake);
  Require(ended);
  DomTree* tree = &chain.first.tree;
  std::string out;
  if (!(chain.first.flags & DOC_FAILED)) {
    Require(tree->flags & DOM_TREE_COMPLETE);
    out = Check(tree, tree->store.root, 0);
    // html, head, body, pre, and nothing but text inside pre.
    auto id = [](const char* tag) {
      return "<" + std::to_string(Doc_NameId(Doc_LookupHtmlTag(tag, Str_Length(tag)))) + ">";
    };
    std::string open = id("html") + id("head") + id("body") + id("pre");
    Require(out.rfind(open, 0) == 0);
    Require(out.find('<', open.size()) == std::string::npos);
  }
  Doc_ChainClear(&chain);
  Load_ReleaseHandle(handle);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Engine* e = [] {
    static Engine engine;
    if (!DocFuzzInitBase(&engine)) return static_cast<Engine*>(nullptr);
    if (!Doc_InitAutoLinkBuilder(&engine.plain, &engine.schemes, &engine.text, &engine.callbacks,
                                 &engine.vocabularies, engine.settings))
      return static_cast<Engine*>(nullptr);
    engine.pair = {&engine.plain.base, &engine.plain_class};
    return &engine;
  }();
  if (e == nullptr || size < 3 || size > 1 << 15) return 0;
  SetFuzzInput(data, size);
  static const int32_t kTypes[4] = {MIME_TEXT_PLAIN, MIME_TEXT_HTML, MIME_TEXT_XML, -1};
  const int32_t type = kTypes[data[0] & 3];
  const int32_t forced = data[1] == 255 ? -2 : data[1] % kCharsetCount;
  const int32_t chunk = 1 + data[2] % 61;
  const uint8_t* body = data + 3;
  const auto length = static_cast<int32_t>(size - 3);

  for (int enough = 0; enough < 2; enough++) {
    ContentTypeResolver resolver;
    Load_InitTypeResolver(&resolver, &e->callbacks, nullptr, nullptr);
    resolver.type = type;
    int32_t root = Doc_SniffRootType(&resolver, body, length, enough);
    Require(root >= -2 && root < MIME_BUILTIN_COUNT);
    Require(resolver.charset >= -1 && resolver.charset < kCharsetCount);
    int32_t meta = Doc_SniffMetaCharset(&resolver, body, length, enough);
    Require(meta >= -2 && meta < kCharsetCount);
  }
  std::string whole = Parse(e, body, length, type, forced, length > 0 ? length : 1, false);
  std::string chunked = Parse(e, body, length, type, forced, chunk, false);
  Require(whole == chunked);
  if (data[0] & 4) Parse(e, body, length, type, forced, chunk, true);
  return 0;
}
