// Test support for the HTML content sink: a real tree with the engine's
// vocabularies, recording page services, feeding whole, in given chunks or
// in random chunks, and a compact dump of the tree.
//
// Dump form: an element is its name, its attributes in brackets
// ([name=value name]) and its children in parentheses; a text node is its
// text in double quotes, a no-break-space node "~", a soft-hyphen node "{shy}".
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "base/strings.h"
#include "markup/dom_builder.h"
#include "markup/html_dom.h"
#include "markup/html_sink.h"

namespace sink_test {

// What the sink asked of the page.
struct Recorder {
  std::vector<std::string> calls;  // one line per call, in order
  bool has_title = false;
  int32_t switch_to = -1;  // a declared charset the page takes (-1: none)
  int refuse_mutations = 0;

  HtmlSinkServices Services();
};

struct ParseResult {
  std::string dump;        // the tree
  std::string serialized;  // Doc_SerializeRange of the root element, tags included
  std::vector<std::string> calls;
  uint32_t flags = 0;  // builder flags at the end
  int restarts = 0;
  bool failed = false;
};

class SinkDocument {
 public:
  SinkDocument();
  ~SinkDocument();
  SinkDocument(const SinkDocument&) = delete;
  SinkDocument& operator=(const SinkDocument&) = delete;

  // Parses the text (chunk sizes cycle through `chunks`; empty: whole).
  ParseResult Parse(const std::string& html, const std::vector<size_t>& chunks = {},
                    const HtmlSinkOptions* options = nullptr);
  // Parses the text cut at `cut` with the input stalled there: the first
  // part, then what it left is written again as all that came for now
  // (Doc_HtmlSinkWriteHeld), then the rest. `shown` receives the dump
  // while it stalls.
  ParseResult ParseStalled(const std::string& html, size_t cut, std::string* shown = nullptr,
                           const HtmlSinkOptions* options = nullptr);
  // Chunks of 1 to max_chunk bytes.
  ParseResult ParseRandomChunks(const std::string& html, uint32_t seed,
                                const HtmlSinkOptions* options = nullptr, size_t max_chunk = 17);

  // A sink begun over a fresh tree for a test that feeds it itself (the
  // document URL is the options' or "http://host/dir/"); null on failure.
  // Feed it with Write, end it with Finish.
  HtmlSinkInstance* Begin(const HtmlSinkOptions* options = nullptr);
  int32_t Write(const std::string& text, int final);
  void Finish();

  DomTree* tree() { return &tree_; }
  VocabularyRegistry* registry() { return &registry_; }
  Recorder& recorder() { return recorder_; }
  HtmlSinkInstance* sink() { return sink_; }
  static HtmlSinkOptions DefaultOptions();

  std::string Dump(CellRef node);
  // The comparison form of the html5lib differential: attributes sorted (a
  // value-less one as "name="), adjacent character data joined with
  // white-space runs collapsed, white-space-only text and "_end-form"
  // markers left out.
  std::string NormalizedDump(CellRef node);
  std::string Serialize(CellRef start, CellRef end, uint32_t flags);
  // The first element with the tag id in document order, 0 none.
  CellRef Find(int32_t tag);

 private:
  ParseResult Run(const std::string& html, const std::vector<size_t>& sizes,
                  const HtmlSinkOptions* options, std::string* stalled = nullptr);
  std::string Label(CellRef node);  // a node without its children
  bool FreshTree();
  StrAtom url_ = nullptr;  // the document URL of a test-fed sink

  VocabularyRegistry registry_;
  DomSettings settings_;
  DomTree tree_;
  bool tree_live_ = false;
  Recorder recorder_;
  HtmlSinkServices services_;
  HtmlSinkInstance* sink_;
};

// Checks the tree's links: every child's parent is its parent, sibling links
// agree, nothing loops; "" when sound, else what is wrong.
std::string CheckWellFormed(DomTree* tree);

}  // namespace sink_test
