// Test support for the HTML layout handler: a document the HTML sink builds,
// a page with a declaration store and a rule store (default, user and author
// sheets as texts), the handler and a frame state, and readable values of an
// element's cascaded declarations.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html/html_layout.h"
#include "markup/tests/sink_harness.h"
#include "style/css_parser.h"

namespace html_test {

struct Sheets {
  std::string default_sheet;
  std::string user;
  std::string author;
};

class HtmlTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Parses the document and opens the page's rule store with the sheets.
  void Load(const std::string& html, const Sheets& sheets = {});
  // Releases what Load made (Load and TearDown call it).
  void Unload();
  // The n-th element (document order, from 0) with the tag, 0 when none.
  CellRef Element(const std::string& tag, int nth = 0);
  // The element's cascaded block (held by the test); its parent block is
  // the parent element's cascaded block.
  CellRef Decls(CellRef node);
  // One property of a block as text: a keyword's name, "12px", "50%",
  // "0.5em" (scaled), "#c0c0c0", "bits:8", "text:monospace"; a locked
  // record ends in "!"; "" when absent.
  std::string Value(CellRef block, int32_t property);
  // The level flags (0x20 .. 0xE0) of the property's record, -1 when absent.
  int32_t Level(CellRef block, int32_t property);
  // Value of a tag's first element.
  std::string Prop(const std::string& tag, int32_t property, int nth = 0) {
    return Value(Decls(Element(tag, nth)), property);
  }

  sink_test::SinkDocument doc_;
  DeclStore decls_ = {};
  CssEnvironment env_ = {};
  CssOwner owner_ = {};
  CssParser parser_ = {};
  bool parser_open_ = false;
  bool env_open_ = false;
  HtmlLayoutHandler handler_ = {};
  HtmlLayoutState state_ = {};
  std::vector<CellRef> held_;
};

}  // namespace html_test
