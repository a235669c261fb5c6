/*
 * Checks the SVG name tables and what is built on them: lookup from a spelling to a fixed id, the
 * text of a record, the vocabulary handed to the document code, the conditional attributes, and
 * the DOM events behind event attributes. A lookup answers a pointer to a table record, and that
 * pointer also serves as the name word, so the tests compare its id or its address. The plain
 * lookups answer null for an unlisted spelling, while the binding lookups answer a shared unlisted
 * record. The tests share no state and can run in any order.
 */
#include "svg/names.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

int32_t IdOf(const void* record) {
  // Ids start at 0, so -2 cannot be mistaken for a listed name. "Rect" and "RECT" expect it, as
  // lookups respect case.
  return record ? Svg_NameId(record) : -2;
}

std::string Text(const NameText& t) {
  return std::string(t.text, t.length);
}

const char kFeaturePrefix[] = "http://www.w3.org/TR/SVG11/feature#";

TEST(SvgNames, TablesHoldTheirNamesAtFixedIds) {
  // The counts fix the last id of each table at one less, which the cases below confirm: star is
  // 125 of 126 and zoomAndPan 313 of 314. Adding a name shifts ids that other code may rely on.
  EXPECT_EQ(kSvgElementCount, 126);
  EXPECT_EQ(kSvgAttrCount, 314);
  EXPECT_EQ(kSvgKeywordCount, 372);
  EXPECT_EQ(kSvgFeatureCount, 57);
  EXPECT_EQ(kSvgElementHeader.record_size, 12);
  EXPECT_EQ(kSvgFeatureHeader.record_size, 16);
  EXPECT_EQ(kSvgElementHeader.bucket_count, 32);
  // One less than the bucket count, a power of two, so masking a hash gives a bucket from 0 to 31.
  EXPECT_EQ(kSvgElementHeader.mask, 31);
  struct Case {
    const char* name;
    int32_t (*lookup)(const char*);
    int32_t id;
  };
  // These lambdas capture nothing and so convert to the plain function pointer in Case.
  auto element = [](const char* n) { return IdOf(Svg_LookupElementName(n, std::strlen(n))); };
  auto attr = [](const char* n) { return IdOf(Svg_LookupAttrName(n, std::strlen(n))); };
  auto keyword = [](const char* n) { return IdOf(Svg_LookupKeyword(n, std::strlen(n))); };
  const Case cases[] = {
      {"animate", element, 0},
      {"svg", element, 37},
      {"rect", element, 87},
      {"star", element, 125},
      {"Rect", element, -2},
      {"RECT", element, -2},
      {"accent-height", attr, 0},
      {"href", attr, 105},
      {"xlink:href", attr, 307},
      {"space", attr, 225},
      {"xml:space", attr, 226},
      {"zoomAndPan", attr, 313},
      {"d", attr, 45},
      {"-180", keyword, 0},
      {"in", keyword, 164},
      {"px", keyword, 346},
      {"s", keyword, 359},
      {"xMaxYMax", keyword, 371},
      {"currentColor", keyword, 360},
      {"CurrentColor", keyword, -2},
  };
  for (const Case& c : cases) EXPECT_EQ(c.lookup(c.name), c.id) << c.name;
  std::string shape = std::string(kFeaturePrefix) + "Shape";
  EXPECT_EQ(IdOf(Svg_LookupFeature(shape.data(), shape.size())), 40);
  EXPECT_EQ(IdOf(Svg_LookupFeature("org.w3c.svg.static", 18)), 56);
  for (int32_t i = 0; i < kSvgFeatureCount; ++i) EXPECT_EQ(kSvgFeatureRecords[i].supported, 1u);
}

TEST(SvgNames, NameTextsAndUnlistedRecords) {
  NameText t;
  Svg_ElementNameText(Svg_LookupElementName("linearGradient", 14), &t);
  EXPECT_EQ(Text(t), "linearGradient");
  Svg_ElementNameText(&kSvgUnlistedElement, &t);
  EXPECT_EQ(Text(t), "<unknown-el>");
  Svg_AttrNameText(&kSvgUnlistedAttr, &t);
  EXPECT_EQ(Text(t), "<unknown-at>");
  Svg_AttrNameText(Svg_LookupAttrName("xlink:href", 10), &t);
  EXPECT_EQ(Text(t), "xlink:href");
  EXPECT_EQ(Text(Svg_KeywordText(167)), "inline-table");
  // 372 is the keyword count, one past the last id, and gives an empty text.
  EXPECT_EQ(Text(Svg_KeywordText(372)), "");

  // Binding lookups never answer null.
  EXPECT_EQ(Svg_BindingElementInfo("blink", 5), &kSvgUnlistedElement);
  // With a null name the second argument is an id; with a name it is the name's length.
  EXPECT_EQ(Svg_NameId(Svg_BindingElementInfo(nullptr, 88)), 88);  // circle
  // 126 and -1 lie just outside the table at either end.
  EXPECT_EQ(Svg_BindingElementInfo(nullptr, 126), &kSvgUnlistedElement);
  EXPECT_EQ(Svg_BindingElementInfo(nullptr, -1), &kSvgUnlistedElement);
  EXPECT_EQ(Svg_NameId(Svg_BindingAttrInfo(0, 87, "width", 5)), 298);
  EXPECT_EQ(Svg_BindingAttrInfo(0, 87, nullptr, 314), &kSvgUnlistedAttr);
  EXPECT_EQ(Svg_NameId(Svg_BindingAttrInfo(0, 0, nullptr, 313)), 313);
}

TEST(SvgNames, VocabularySetPublishesTheSvgNamespace) {
  DomSettings settings = {};
  SvgVocabularySet set;
  Svg_VocabularySetInit(&set, &settings);
  EXPECT_EQ(set.settings, &settings);
  EXPECT_EQ(set.vocabulary.id, VOCAB_SVG);
  EXPECT_EQ(set.vocabulary.flags, 0u);
  // The vocabulary points into its own set, so a set must stay where it was initialised while its
  // vocabulary is in use.
  EXPECT_EQ(set.vocabulary.binding, &set.binding);
  EXPECT_EQ(set.binding.namespaceId, DOC_NS_SVG);
  EXPECT_EQ(set.binding.vocabularyId, VOCAB_SVG);
  const char kUri[] = "http://www.w3.org/2000/svg";
  // Leaves out the terminating zero: the test takes the 26 characters of the address.
  EXPECT_EQ(set.binding.namespaceTest(kUri, sizeof kUri - 1), 1);
  EXPECT_EQ(Svg_IsSvgNamespace("http://www.w3.org/1999/xhtml", 28), 0);
  EXPECT_EQ(set.binding.secondTest, nullptr);

  // A name word is the info record itself.
  NameWord word = Svg_LookupElementName("g", 1);
  NameText text = {nullptr, 0};
  EXPECT_EQ(set.vocabulary.elementInfo(&set.vocabulary, &word, &text), word);
  EXPECT_EQ(Text(text), "g");
  NameWord none = nullptr;
  // A null word gives the unlisted record, and the text argument may be null when the text is not
  // wanted.
  EXPECT_EQ(set.vocabulary.elementInfo(&set.vocabulary, &none, nullptr), &kSvgUnlistedElement);
  EXPECT_EQ(set.vocabulary.attrName(&set.vocabulary, &none, &text), 0);
  NameWord attr = Svg_LookupAttrName("viewBox", 7);
  EXPECT_EQ(set.vocabulary.attrName(&set.vocabulary, &attr, &text), 1);
  EXPECT_EQ(Text(text), "viewBox");
  NameWord unlisted = &kSvgUnlistedAttr;
  set.vocabulary.attrInfo(&set.vocabulary, &unlisted, &text);
  EXPECT_EQ(Text(text), "<unknown-at>");
  EXPECT_EQ(Svg_VocabularySetTerm(&set), &set.binding);
}

TEST(SvgNames, ConditionalProcessing) {
  const std::string shape = std::string(kFeaturePrefix) + "Shape";
  struct Case {
    std::string value;
    int features, extensions, language;
  };
  // Each value goes through all three tests. Features need every entry to be known, so one bogus
  // name fails the list, and an empty or blank list fails too. Languages need one matching entry:
  // "fr, en-GB" passes through its second. Case does not matter, and the empty entry in "de,,fr"
  // matches nothing. No extension is accepted.
  const Case cases[] = {
      {"", 0, 0, 0},
      {" \t\r\n", 0, 0, 0},
      {shape + " org.w3c.svg.static", 1, 0, 0},
      {shape + "\torg.w3c.svg.static\n", 1, 0, 0},
      {shape + " org.w3c.svg.bogus", 0, 0, 0},
      {"Shape", 0, 0, 0},
      {"fr, en-GB", 0, 0, 1},
      {"fr", 0, 0, 0},
      {"EN", 0, 0, 1},
      {"english", 0, 0, 1},
      {"ja-JP", 0, 0, 1},
      {"de,,fr", 0, 0, 0},
      {"http://example.org/ext", 0, 0, 0},
  };
  for (const Case& c : cases) {
    const int32_t n = static_cast<int32_t>(c.value.size());
    EXPECT_EQ(Svg_TestRequiredFeatures(nullptr, c.value.data(), n), c.features) << c.value;
    EXPECT_EQ(Svg_TestRequiredExtensions(nullptr, c.value.data(), n), c.extensions) << c.value;
    EXPECT_EQ(Svg_TestSystemLanguage(nullptr, c.value.data(), n), c.language) << c.value;
  }
}

}  // namespace

TEST(SvgNames, EventAttributesNameTheirDomEvents) {
  struct Case {
    int32_t attr_id;
    const char* name;  // null: no event attribute
  };
  const Case cases[] = {
      {SVG_AT_ONABORT, "SVGAbort"},
      {SVG_AT_ONACTIVATE, "DOMActivate"},
      {SVG_AT_ONCLICK, "click"},
      {SVG_AT_ONFOCUSIN, "DOMFocusIn"},
      {SVG_AT_ONFOCUSOUT, "DOMFocusOut"},
      {SVG_AT_ONREPEAT, "repeatEvent"},
      {SVG_AT_ONZOOM, "SVGZoom"},
      {SVG_AT_ONABORT - 1, nullptr},
      {SVG_AT_ONZOOM + 1, nullptr},
      {SVG_AT_ID, nullptr},
      {-1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attr_id);
    // Preset to a text, so the null check below proves that a miss clears the pointer instead of
    // leaving it alone.
    const char* name = "unset";
    EXPECT_EQ(Svg_EventNameOf(c.attr_id, &name), c.name != nullptr ? 1 : 0);
    if (c.name == nullptr) {
      EXPECT_EQ(name, nullptr);
    } else {
      EXPECT_STREQ(name, c.name);
    }
  }
  // Every id of the range has its name.
  for (int32_t id = SVG_AT_ONABORT; id <= SVG_AT_ONZOOM; ++id) {
    const char* name = nullptr;
    EXPECT_EQ(Svg_EventNameOf(id, &name), 1) << id;
  }
}
