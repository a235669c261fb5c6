/*
 * Parses SVG text with the SAX parser and builds the DOM tree as the events arrive. The handler
 * functions recover the document object from the handler's context and pass it start tags, end
 * tags and character data. A stack of open elements, with the tree's root at the bottom, gives the
 * parent for new nodes. A start tag creates the element with its attributes, appends it and sets
 * it up before its children exist; a failure there is handed back to the parser as the handler's
 * answer.
 */
#include "svg/tests/svg_test_builder.h"

#include <cstring>

#include "markup/dom_builder.h"
#include "markup/tokenizer.h"
#include "svg/raster/results.h"
#include "svg/setup.h"

namespace {

SvgTestDocument* Of(HandlerRef* ref) {
  // The context is the object pointer that Build stores in its HandlerRef.
  return static_cast<SvgTestDocument*>(ref->context);
}

int OnStart(HandlerRef* ref, const SaxText* uri, const SaxText* local, const SaxText*,
            SaxAttributes* attributes) {
  int svg = Svg_IsSvgNamespace(reinterpret_cast<const char*>(uri->bytes), int32_t(uri->length));
  return Of(ref)->StartElement(local->bytes, local->length, svg, attributes);
}
int OnEnd(HandlerRef* ref, const SaxText*, const SaxText*, const SaxText*) {
  Of(ref)->EndElement();
  return SAX_GO_ON;
}
int OnCharacters(HandlerRef* ref, const uint8_t* text, int32_t start, int32_t length) {
  return Of(ref)->Characters(text + start, length);
}

const ContentHandler kContent = {nullptr, nullptr, nullptr, OnStart, OnEnd,   OnCharacters,
                                 nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

}  // namespace

SvgTestDocument::SvgTestDocument() {
  // The vocabulary is initialised from the settings, so they come first here and go last in the
  // destructor.
  Doc_InitDomSettings(&settings_, nullptr);
  Svg_VocabularySetInit(&vocabulary_, &settings_);
  Svg_TallyClear(&tally_);
}

SvgTestDocument::~SvgTestDocument() {
  // ok_ is set once Svg_DocumentInit has succeeded, so a document that was never made is not torn
  // down.
  if (ok_) Svg_DocumentTerm(&document_);
  Svg_VocabularySetTerm(&vocabulary_);
  Doc_TermDomSettings(&settings_);
}

int SvgTestDocument::Build(const std::string& text) {
  // One build per object: a second call after a successful one returns 0 and leaves the first
  // document as it was.
  if (ok_) return 0;
  if (!Svg_DocumentInit(&document_, &vocabulary_, 1)) return 0;
  ok_ = 1;
  open_.assign(1, document_.tree.store.root);
  // Filled on the first build and shared by later ones.
  static MarkupTokenizerClass tokenizer_class = [] {
    MarkupTokenizerClass c{};
    Xml_TokenizerInitXml(&c);
    return c;
  }();
  SaxTokenSource source;
  Xml_InitTokenSource(&source, &tokenizer_class.base);
  SaxParser parser{};
  if (!Xml_InitParser(&parser, &source, this)) {
    parse_result_ = SAX_NO_MEMORY;
    // Still 1, because the document itself was made; parse_result carries the failure.
    return 1;
  }
  HandlerRef content{&kContent, this};
  parser.content_handler = &content;
  std::vector<uint8_t> bytes(text.begin(), text.end());
  SaxInputSource input;
  Xml_InitInputSource(&input, bytes.data(), int32_t(bytes.size()), 31, 1);
  int result = SAX_AGAIN;
  // Final input always moves on; the bound only guards a parser fault.
  for (size_t calls = 0; result == SAX_AGAIN && calls < 4 * bytes.size() + 64; ++calls) {
    result = Xml_Parse(&parser, &input, -1);
  }
  // If the call bound ended the loop this is still SAX_AGAIN. For 100 bytes the bound is 4 * 100 +
  // 64 = 464 calls.
  parse_result_ = result;
  Xml_TermInputSource(&input);
  parser.content_handler = nullptr;
  Xml_TermParser(&parser);
  // The whole text was read: no parse position holds the render-tree builder back.
  document_.tree.parseNode = 0;
  return 1;
}

int SvgTestDocument::StartElement(const uint8_t* local, intptr_t local_length, int svg_namespace,
                                  SaxAttributes* attributes) {
  DomTree* tree = &document_.tree;
  const void* info =
      svg_namespace ? Svg_BindingElementInfo(reinterpret_cast<const char*>(local), local_length)
                    : &kSvgUnlistedElement;
  NameRef name;
  if (!Doc_NameRefInitIndexed(&name, &vocabulary_.vocabulary, info)) return SAX_HANDLER_NO_MEMORY;
  // The attribute texts are read under this lock, so an early return from here on has to unlock
  // first.
  Xml_AttrLock(attributes);
  int32_t count = Xml_AttrCount(attributes);
  CellRef list = count > 0 ? Doc_NewAttrList(tree, count) : 0;
  // An element without attributes keeps list 0, so 0 means a failed allocation only when there was
  // something to store.
  if (count > 0 && list == 0) {
    Xml_AttrUnlock(attributes);
    return SAX_HANDLER_NO_MEMORY;
  }
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t *attr_local = nullptr, *value = nullptr;
    int32_t attr_length = 0, value_length = 0;
    Xml_AttrGet(attributes, i, &attr_local, &attr_length, SAX_ATTR_LOCAL);
    Xml_AttrGet(attributes, i, &value, &value_length, SAX_ATTR_VALUE);
    NameRef attr;
    Doc_NameRefInitIndexed(
        &attr, &vocabulary_.vocabulary,
        Svg_BindingAttrInfo(0, 0, reinterpret_cast<const char*>(attr_local), attr_length));
    if (!Doc_AttrListPut(Doc_AttrListAt(tree, list), tree, &attr,
                         reinterpret_cast<const char*>(value), value_length, 0, -1)) {
      Xml_AttrUnlock(attributes);
      return SAX_HANDLER_NO_MEMORY;
    }
  }
  Xml_AttrUnlock(attributes);
  CellRef element = Doc_NewElement(tree, &name, list, -1);
  if (element == 0 || !Doc_AppendChild(tree, open_.back(), element)) return SAX_HANDLER_NO_MEMORY;
  // Text and child elements that follow go under this element until its end tag pops it.
  open_.push_back(element);
  SvgElementTally record{element, {}, 0};
  Svg_TallyClear(&record.tally);
  record.result = Svg_ElementSetUp(&document_, element, &record.tally);
  tally_.malformed += record.tally.malformed;
  tally_.out_of_range += record.tally.out_of_range;
  // Recorded before the result is judged, so a test can still look up an element whose set-up was
  // refused.
  elements_.push_back(record);
  if (record.result == SVG_NO_MEMORY) return SAX_HANDLER_NO_MEMORY;
  return record.result == 0 ? SAX_GO_ON : SAX_HANDLER_FATAL;
}

void SvgTestDocument::EndElement() {
  // The root entry stays, so back() has a parent to give even after the outermost end tag.
  if (open_.size() > 1) open_.pop_back();
}

int SvgTestDocument::Characters(const uint8_t* text, int32_t length) {
  CellRef parent = open_.back();
  int32_t mode = Svg_XmlSpaceMode(&document_, parent);
  // Dropped text counts as success and leaves no node; that also covers an empty run.
  if (mode == SVG_SPACE_DROP || length <= 0) return SAX_GO_ON;
  uint32_t flags = mode == SVG_SPACE_DEFAULT ? DOM_STORE_COLLAPSE : DOM_STORE_KEEP;
  CellRef node =
      Doc_AppendText(&document_.tree, parent, reinterpret_cast<const char*>(text), length, flags);
  return node != 0 ? SAX_GO_ON : SAX_HANDLER_NO_MEMORY;
}

CellRef SvgTestDocument::ById(const std::string& id) {
  return Svg_FindElementById(&document_, id.data(), int32_t(id.size()));
}
