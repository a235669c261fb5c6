// Test documents: SVG text turned into an SvgDocument by the SAX parser,
// each element made at its start tag and set up at once, the way the loader
// does it. Character data is kept by the element's white-space mode.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "markup/sax_parser.h"
#include "svg/document.h"
#include "svg/grammar.h"

struct SvgElementTally {
  CellRef element;
  SvgParseTally tally;  // what the element's set-up met
  int32_t result;       // Svg_ElementSetUp's answer
};

class SvgTestDocument {
 public:
  SvgTestDocument();
  ~SvgTestDocument();
  SvgTestDocument(const SvgTestDocument&) = delete;
  SvgTestDocument& operator=(const SvgTestDocument&) = delete;

  // 1 when the document was made; parse_result tells how the parse ended
  // (2 finished, 8 malformed markup or a set-up that refused an element).
  int Build(const std::string& text);

  SvgDocument* document() { return &document_; }
  int ok() const { return ok_; }
  int parse_result() const { return parse_result_; }
  const SvgParseTally& tally() const { return tally_; }
  const std::vector<SvgElementTally>& elements() const { return elements_; }
  // The element with that id attribute, 0 when none.
  CellRef ById(const std::string& id);

  // SAX glue (public for the handler table).
  int StartElement(const uint8_t* local, intptr_t local_length, int svg_namespace,
                   SaxAttributes* attributes);
  void EndElement();
  int Characters(const uint8_t* text, int32_t length);

 private:
  DomSettings settings_{};
  SvgVocabularySet vocabulary_{};
  SvgDocument document_{};
  int ok_ = 0;
  int parse_result_ = 0;
  SvgParseTally tally_{};
  std::vector<CellRef> open_;
  std::vector<SvgElementTally> elements_;
};
