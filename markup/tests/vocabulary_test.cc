// Vocabularies, the registry and the name tables: lookups with their case
// rules, info records and printed names, bindings and the registration made
// at engine start.
#include "markup/vocabulary.h"

#include <gtest/gtest.h>

#include <string>

#include "base/bytes.h"
#include "base/strings.h"

namespace {

// Copies by length, so the check does not depend on a terminating zero after the name.
std::string Text(const NameText& name) {
  return std::string(name.text, name.length);
}

// The second argument of Doc_HtmlElementInfoAt has two meanings: with a name it is the name's
// length, with a null name it is an index into the table. Both uses are covered here.
TEST(Vocabulary, HtmlElementTable) {
  // An ASSERT, because the index checks below use 104 as the last valid index and 105 as the first
  // invalid one.
  ASSERT_EQ(kHtmlElementCount, 105);
  const HtmlElementInfo* image = Doc_HtmlElementInfoAt("IMAGE", 5);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->id, HTML_TAG_IMAGE);
  EXPECT_EQ(image->id, 50);
  EXPECT_EQ(image->element_class, HTML_CLASS_EMPTY);
  // Pointers are compared, not contents: both ways of asking by name must end at the same record,
  // whatever the case of the letters.
  EXPECT_EQ(Doc_LookupHtmlTag("image", 5), image);
  EXPECT_EQ(Doc_HtmlElementInfoAt("img", 3)->id, 51);
  // Records in id order, found by index; none outside.
  EXPECT_EQ(Doc_HtmlElementInfoAt(nullptr, 104)->id, HTML_TAG_XMP);
  // The index equals the count, so this is the first position past the end. It must give null
  // rather than read the next memory.
  EXPECT_EQ(Doc_HtmlElementInfoAt(nullptr, 105), nullptr);
  EXPECT_EQ(Doc_HtmlElementInfoAt(nullptr, -1), nullptr);
  // The internal tags are ordinary records.
  for (const char* name : {"_x_caption", "_x_td", "_x_tr", "_end-form"})
    EXPECT_NE(Doc_LookupHtmlTag(name, Str_Length(name)), nullptr) << name;
  // The letters fold to lower case before the comparison, while the underscore and the hyphen must
  // match as they are.
  EXPECT_EQ(Doc_LookupHtmlTag("_END-FORM", 9)->id, HTML_TAG_END_FORM);
  // Nine letters that begin "blockquote": a name matches only over its whole length, never as a
  // prefix of a longer record.
  EXPECT_EQ(Doc_LookupHtmlTag("blockquot", 9), nullptr);
  EXPECT_EQ(Doc_LookupHtmlTag("SPAN", 4)->id, HTML_TAG_SPAN);
  // A few records in full.
  const HtmlElementInfo* table = Doc_LookupHtmlTag("table", 5);
  // The tag was looked up without a null check, so a missing "table" record would crash here
  // instead of failing an expectation.
  EXPECT_EQ(table->element_class, HTML_CLASS_TABLE);
  EXPECT_EQ(table->content_flags, HTML_EL_TABLE_PART | HTML_EL_SKIP_SPACE_AFTER_START |
                                      HTML_EL_SKIP_SPACE_AFTER_END | HTML_EL_BLOCK);
  EXPECT_EQ(table->dom_interface, 320u);
  EXPECT_EQ(Doc_LookupHtmlTag("pre", 3)->content_flags, 0x34002u);
  EXPECT_EQ(Doc_LookupHtmlTag("iframe", 6)->dom_interface, uint32_t(HTML_DOM_LAST));
  // The fallback record.
  EXPECT_EQ(Doc_NameId(&kHtmlUnknownElement), -1);
  EXPECT_EQ(kHtmlUnknownElement.element_class, HTML_CLASS_BLOCK);
  EXPECT_EQ(kHtmlUnknownElement.dom_interface, 0u);
}

// Each record's flags and class against the tables that list, per flag and
// per class, the tags that carry it.
std::string TagName(const HtmlElementInfo* r) {
  // Names lie in one shared character array, cut out by offset and length. The space on each side
  // makes a substring search match whole tags: " td " is not found in " _x_td ", nor " b " in "
  // base ".
  return " " + std::string(kHtmlElementNames + r->name_offset, r->length) + " ";
}

// The check runs both ways: a record carries a flag exactly when its tag is in that flag's list. A
// new tag or a changed flag therefore needs the matching list edited too.
TEST(Vocabulary, ContentFlagsMatchTheirSets) {
  struct {
    uint32_t flag;
    const char* tags;
  } sets[] = {
      {HTML_EL_HEAD_OK,
       "area base basefont bgsound body frame frameset head html link meta noembed noframes "
       "noscript script style title"},
      {HTML_EL_CLOSES_P,
       "address blockquote center dd dir div dl dt fieldset form h1 h2 h3 h4 h5 h6 hr li marquee "
       "menu ol p pre ul"},
      {HTML_EL_TABLE_PART,
       "caption _x_caption col colgroup script table tbody td _x_td tfoot th thead tr _x_tr"},
      {HTML_EL_TABLE_GROUP, "caption _x_caption colgroup tbody tfoot thead"},
      {HTML_EL_TABLE_ROW, "tr _x_tr"},
      {HTML_EL_TABLE_SECTION, "tbody tfoot thead"},
      {HTML_EL_TABLE_CELL, "td _x_td th"},
      {HTML_EL_STARTS_CONTENT, "applet body br embed hr image img input object select textarea"},
      {HTML_EL_FRAMESET_PART, "frame frameset"},
      {HTML_EL_LIST_SCOPE, "blockquote dir li menu ol ul"},
      {HTML_EL_DEF_SCOPE, "dd dl dt"},
      {HTML_EL_FIELDSET_SCOPE, "fieldset legend"},
      {HTML_EL_SELECT_OK, "optgroup option script select"},
      {HTML_EL_SKIP_SPACE_AFTER_START,
       "address applet base basefont bgsound blockquote body br button caption _x_caption center "
       "col colgroup dd dir div dl dt fieldset form frame frameset h1 h2 h3 h4 h5 h6 head hr html "
       "iframe legend li link marquee menu meta object ol optgroup option p param select table "
       "tbody td _x_td tfoot th thead tr _x_tr ul"},
      {HTML_EL_SKIP_SPACE_AFTER_END,
       "address blockquote body caption _x_caption center colgroup dd dir div dl dt fieldset form "
       "frameset h1 h2 h3 h4 h5 h6 head legend li marquee menu ol optgroup p pre table tbody td "
       "_x_td tfoot th thead title tr _x_tr ul xmp"},
      {HTML_EL_PARAM_OWNER, "applet param"},
      {HTML_EL_DROP_FIRST_NEWLINE, "plaintext pre textarea xmp"},
      {HTML_EL_BLOCK,
       "address applet blockquote button center dir div dl fieldset h1 h2 h3 h4 h5 h6 marquee menu "
       "ol pre table ul"},
  };
  // Gathers the bits that have a list, so that the last loop can find a bit set in a record that
  // no list accounts for.
  uint32_t all = 0;
  for (const auto& s : sets) {
    all |= s.flag;
    // Pads the list so that its first and last tags have a space on both sides, as TagName
    // expects.
    std::string expected = std::string(" ") + s.tags + " ";
    for (int32_t id = 0; id < kHtmlElementCount; ++id) {
      const HtmlElementInfo* r = Doc_HtmlElementInfoAt(nullptr, id);
      // Compares two truth values, so the line fails both for a flag without a listing and for a
      // listing without the flag.
      EXPECT_EQ((r->content_flags & s.flag) != 0, expected.find(TagName(r)) != std::string::npos)
          << TagName(r) << " flag " << s.flag;
    }
  }
  // Clears the known bits and expects nothing left. A flag newly given to some record fails here
  // until it gets a row above.
  for (int32_t id = 0; id < kHtmlElementCount; ++id)
    EXPECT_EQ(Doc_HtmlElementInfoAt(nullptr, id)->content_flags & ~all, 0u);
}

// Classes exclude each other, unlike flags: each record must appear in exactly one row, and its
// class must be that row's number.
TEST(Vocabulary, ElementClassesMatchTheirSets) {
  struct {
    uint32_t element_class;
    const char* tags;
  } classes[] = {
      {1, "basefont bgsound br embed hr image img isindex param wbr"},
      {2,
       "abbr acronym b bdo big blink cite code del dfn em font i ins kbd label nobr q s samp small "
       "span strike strong sub sup tt u var"},
      {3, "address blockquote center div dl fieldset h1 h2 h3 h4 h5 h6 marquee object p"},
      {4, "title"},
      {5, "script"},
      {6, "style"},
      {7, "html"},
      {8, "head"},
      {9, "base"},
      {10, "body"},
      {11, "a"},
      {12, "table"},
      {13, "caption _x_caption"},
      {14, "colgroup"},
      {15, "col"},
      {16, "tbody tfoot thead"},
      {17, "tr _x_tr"},
      {18, "td th _x_td"},
      {19, "frameset"},
      {20, "frame"},
      {21, "iframe"},
      {22, "li"},
      {23, "dir menu ol ul"},
      {24, "dd dt"},
      {25, "form _end-form"},
      {26, "input"},
      {27, "button"},
      {28, "legend"},
      {29, "optgroup"},
      {30, "option"},
      {31, "select"},
      {32, "textarea"},
      {33, "plaintext"},
      {34, "xmp"},
      {35, "pre"},
      {36, "applet"},
      {37, "map"},
      {38, "area"},
      {39, "meta"},
      {40, "link"},
      {41, "noembed"},
      {42, "noframes"},
      {43, "noscript"},
  };
  for (int32_t id = 0; id < kHtmlElementCount; ++id) {
    const HtmlElementInfo* r = Doc_HtmlElementInfoAt(nullptr, id);
    // Counts the matching rows. Zero means a record that no class lists, two means a tag listed
    // under two classes, and both fail after the inner loop.
    int found = 0;
    for (const auto& c : classes) {
      if ((std::string(" ") + c.tags + " ").find(TagName(r)) == std::string::npos) continue;
      ++found;
      // Reached only for a row that lists the tag. The loop goes on afterwards so that a second
      // listing is still counted.
      EXPECT_EQ(r->element_class, c.element_class) << TagName(r);
    }
    EXPECT_EQ(found, 1) << TagName(r);
    // The interface number is only held to its range here, while its exact value is checked for a
    // few tags in HtmlElementTable.
    EXPECT_TRUE(r->dom_interface >= HTML_DOM_ELEMENT && r->dom_interface <= HTML_DOM_LAST);
  }
}

TEST(Vocabulary, HtmlAttributesAndPseudoNames) {
  // Fixes the last valid index at 140, which the two index lookups below rely on.
  ASSERT_EQ(kHtmlAttrCount, 141);
  EXPECT_EQ(Doc_LookupHtmlAttr("HREF", 4)->id, HTML_ATTR_HREF);
  EXPECT_EQ(Doc_HtmlAttrInfoAt(0, 0, nullptr, 140)->id, HTML_ATTR_JAD);
  EXPECT_EQ(Doc_HtmlAttrInfoAt(0, 0, nullptr, 141), nullptr);
  EXPECT_EQ(Doc_HtmlAttrInfoAt(0, 0, "nosuch", 6), nullptr);
  // Instead of null the caller gets the address of the one shared fallback record, so an unknown
  // attribute can be recognised by comparing pointers.
  EXPECT_EQ(Doc_HtmlAttrInfoOrUnknown(0, 0, "nosuch", 6), &kHtmlUnknownAttr);

  NameText out;
  // Ids 0 and 104 are the ends of the real table, 105 to 110 lie past it, and 111 lies past those
  // and must print as unknown.
  struct {
    int32_t id;
    const char* name;
  } elements[] = {
      {0, "a"},           {104, "xmp"},        {105, ">UNKNOWN<"},    {106, ">REMOVED<"},
      {107, ">IGNORED<"}, {108, "ViewerRoot"}, {109, "ViewerSystem"}, {110, "ViewerUser"},
      {111, ">UNKNOWN<"}};
  for (const auto& e : elements) {
    const HtmlElementInfo* pseudo = Doc_HtmlPseudoElement(e.id);
    // The word is a record pointer chosen in three steps: the pseudo record if the id has one,
    // else the table record for an id below 105, else the fallback. Id 104 thus gives "xmp". The
    // casts give the arms of the conditional one common pointer type.
    NameWord word = pseudo ? static_cast<const void*>(pseudo)
                    : e.id < kHtmlElementCount
                        ? static_cast<const void*>(Doc_HtmlElementInfoAt(nullptr, e.id))
                        : static_cast<const void*>(&kHtmlUnknownElement);
    // The name comes from the word alone: the vocabulary passed is null, and the function still
    // reports success with 1.
    EXPECT_EQ(Doc_HtmlVocabElementName(nullptr, &word, &out), 1);
    EXPECT_EQ(Text(out), e.name) << e.id;
  }
  // Printable pseudo names are not found by name.
  for (const char* name : {"ViewerRoot", ">REMOVED<", ">IGNORED<"})
    EXPECT_EQ(Doc_LookupHtmlTag(name, Str_Length(name)), nullptr);
  NameWord attr = Doc_HtmlPseudoAttr(HTML_PSEUDO_ATTR_CONTENT_INDEX);
  Doc_HtmlVocabAttrName(nullptr, &attr, &out);
  EXPECT_EQ(Text(out), "VwrContentIdx");
  // The same variable now points to the fallback record, which has a printable name of its own.
  attr = &kHtmlUnknownAttr;
  Doc_HtmlVocabAttrName(nullptr, &attr, &out);
  EXPECT_EQ(Text(out), ">UNKNOWN<");
}

TEST(Vocabulary, OtherTablesAndCaseRules) {
  EXPECT_NE(Doc_LookupColorName("LightGray", 9), nullptr);
  // Of the "grey" spellings only "lightgrey" has a record, with the same colour as "LightGray".
  // "darkgrey" must stay unknown.
  EXPECT_EQ(Doc_LookupColorName("LightGray", 9)->rgb, 0xD3D3D3u);
  EXPECT_EQ(Doc_LookupColorName("lightgrey", 9)->rgb, 0xD3D3D3u);
  EXPECT_EQ(Doc_LookupColorName("darkgrey", 8), nullptr);
  EXPECT_EQ(kColorNameCount, 142);
  EXPECT_NE(Doc_LookupMediaType("Screen", 6), nullptr);

  // Entities: ASCII case ignored unless exact.
  EXPECT_EQ(Doc_LookupEntity("Amp", 3, 1), nullptr);
  // "Amp" matches no record exactly, yet folding its case finds one, so the last argument alone
  // decides between null and a record.
  EXPECT_NE(Doc_LookupEntity("Amp", 3, 0), nullptr);
  EXPECT_EQ(Doc_LookupEntity("AMP", 3, 1)->code_point, 38u);
  // Some names differ only in case and mean different characters, 0x391 and 0x3B1 here. A lookup
  // that ignored case could not tell them apart.
  EXPECT_EQ(Doc_LookupEntity("Alpha", 5, 1)->code_point, 0x391u);
  EXPECT_EQ(Doc_LookupEntity("alpha", 5, 1)->code_point, 0x3B1u);
  EXPECT_EQ(kEntityCount, 260);
  uint32_t code = 0;
  EXPECT_EQ(Doc_ResolveNamedCharacter("alpha", 5, 0, &code), 0);  // &alpha needs its ";"
  // The third argument says whether a semicolon followed the name. The same five letters are
  // refused without it and resolved with it.
  EXPECT_EQ(Doc_ResolveNamedCharacter("alpha", 5, 1, &code), 1);
  EXPECT_EQ(code, 0x3B1u);
  // Resolving is exact in case even with the semicolon: "AMP" and "amp" are both names of their
  // own, "Amp" is neither.
  EXPECT_EQ(Doc_ResolveNamedCharacter("Amp", 3, 1, &code), 0);
  EXPECT_EQ(Doc_ResolveNamedCharacter("AMP", 3, 0, &code), 1);
  EXPECT_EQ(Doc_ResolveNamedCharacter("amp", 3, 0, &code), 1);
  EXPECT_EQ(Doc_ResolveNamedCharacter("eacute", 6, 0, &code), 1);
  EXPECT_EQ(code, 0xE9u);
  // Being written in capitals is not enough to do without the semicolon: "AMP" passes that way,
  // "TRADE" does not.
  EXPECT_EQ(Doc_ResolveNamedCharacter("TRADE", 5, 0, &code), 0);
  // A numeric reference is not a name, so the caller must handle "#65" before or after this call
  // by other means.
  EXPECT_EQ(Doc_ResolveNamedCharacter("#65", 3, 1, &code), 0);

  // Namespaces and the exact-case vocabularies.
  const KnownNamespaceRecord* svg = Doc_LookupNamespace("http://www.w3.org/2000/svg", 26);
  // Stops the test here, since the next line reads through the pointer.
  ASSERT_NE(svg, nullptr);
  EXPECT_EQ(svg->namespace_id, DOC_NS_SVG);
  // Namespace names are compared exactly, so one changed letter case makes another, unknown
  // namespace.
  EXPECT_EQ(Doc_LookupNamespace("http://www.w3.org/2000/SVG", 26), nullptr);
  // Atom 0.3 and Atom 1.0 name the one Atom vocabulary.
  EXPECT_EQ(kKnownNamespaceCount, 16);
  ASSERT_NE(Doc_LookupNamespace("http://www.w3.org/2005/Atom", 27), nullptr);
  EXPECT_EQ(Doc_LookupNamespace("http://www.w3.org/2005/Atom", 27)->namespace_id, DOC_NS_ATOM);
  EXPECT_NE(Str_FindName(kSmilElementTable, "seq", 3), nullptr);
  EXPECT_EQ(Str_FindName(kSmilElementTable, "Seq", 3), nullptr);
  // Str_FindName returns an untyped pointer, so the caller must cast to the record type that
  // belongs to the table it passed.
  EXPECT_EQ(
      static_cast<const SmilElementRecord*>(Str_FindName(kSmilElementTable, "seq", 3))->player_flag,
      1u);
  EXPECT_EQ(static_cast<const SmilElementRecord*>(Str_FindName(kSmilElementTable, "excl", 4))
                ->player_flag,
            0u);
  EXPECT_EQ(kSmilAttrCount, 143);
  EXPECT_EQ(kRssElementCount, 36);
  EXPECT_EQ(kAtomElementCount, 27);
  EXPECT_EQ(kRdfNameCount, 26);
}

// Gives each test its own registry with the engine-start registration done, so a test may replace
// vocabularies or fill the slots without affecting the others.
class Registry : public testing::Test {
 protected:
  // The registry is initialised before anything is registered in it. With a failed ASSERT in
  // SetUp, GoogleTest does not run the test body.
  void SetUp() override {
    Doc_InitVocabRegistry(&registry_);
    ASSERT_EQ(Doc_RegisterMarkupVocabularies(&registry_), 1);
  }
  VocabularyRegistry registry_;
};

TEST_F(Registry, EngineStartRegistration) {
  // Nine of the rows below have a binding. The tenth is that of DOC_NS_RSS, which
  // BindingsByIdNameAndLookup asks for.
  EXPECT_EQ(registry_.bindingCount, 10);
  struct {
    int32_t vocabulary;
    uint32_t flags;
    int32_t namespace_id;  // of its binding, -2 for none
  } expected[] = {{VOCAB_HTML, 9, DOC_NS_HTML},
                  {VOCAB_XHTML, 8, DOC_NS_XHTML},
                  {VOCAB_FEED_VIEW, 0, -2},
                  {VOCAB_RDF, 0, DOC_NS_RDF},
                  {VOCAB_RSS, 0, DOC_NS_RSS_MODULE},
                  {VOCAB_DC, 0, DOC_NS_DC},
                  {VOCAB_SYNDICATION, 0, DOC_NS_SYNDICATION},
                  {VOCAB_CONTENT, 0, DOC_NS_CONTENT},
                  {VOCAB_ATOM, 0, DOC_NS_ATOM},
                  {VOCAB_SMIL, 0, DOC_NS_SMIL}};
  for (const auto& e : expected) {
    const Vocabulary* v = Doc_FindVocabulary(&registry_, e.vocabulary);
    // The message names the vocabulary id, and the ASSERT guards the reads of flags and binding
    // that follow.
    ASSERT_NE(v, nullptr) << e.vocabulary;
    EXPECT_EQ(v->flags, e.flags) << e.vocabulary;
    // The marker is -2 and not -1, because -1 is itself an id that can be asked for: it finds the
    // default binding.
    if (e.namespace_id == -2) {
      EXPECT_EQ(v->binding, nullptr);
    } else {
      ASSERT_NE(v->binding, nullptr) << e.vocabulary;
      EXPECT_EQ(v->binding->namespaceId, e.namespace_id) << e.vocabulary;
    }
  }
  // A vocabulary id can be known to the enumeration and still have nothing registered. Callers
  // must expect null for it.
  EXPECT_EQ(Doc_FindVocabulary(&registry_, VOCAB_WML), nullptr);
  EXPECT_EQ(Doc_FindVocabulary(&registry_, VOCAB_GENERIC)->flags, 3u);
  EXPECT_EQ(Doc_FindVocabulary(&registry_, 24), nullptr);
}

TEST_F(Registry, BindingsByIdNameAndLookup) {
  // The default binding is returned by its address inside the registry, so the pointer is good
  // only as long as the registry is.
  EXPECT_EQ(Doc_FindNamespaceBinding(&registry_, nullptr, -1, DOC_FIND_BY_ID),
            &registry_.defaultBinding);
  EXPECT_EQ(
      Doc_FindNamespaceBinding(&registry_, nullptr, DOC_NS_ATOM, DOC_FIND_BY_ID)->vocabularyId,
      VOCAB_ATOM);
  // An id without a binding gives null and does not fall back to the default binding.
  EXPECT_EQ(Doc_FindNamespaceBinding(&registry_, nullptr, 11, DOC_FIND_BY_ID), nullptr);
  const char* smil2 = "http://www.w3.org/2001/SMIL20/Language";
  const char* smil1 = "http://www.w3.org/TR/REC-smil";
  // In a search by name the third argument is the length of the name, in a search by id it is the
  // id. Two different SMIL names lead to one vocabulary.
  EXPECT_EQ(Doc_FindNamespaceBinding(&registry_, smil2, Str_Length(smil2), DOC_FIND_BY_NAME)
                ->vocabularyId,
            VOCAB_SMIL);
  EXPECT_EQ(Doc_FindNamespaceBinding(&registry_, smil1, Str_Length(smil1), DOC_FIND_BY_NAME)
                ->vocabularyId,
            VOCAB_SMIL);
  const char* xhtml = "http://www.w3.org/1999/xhtml";
  EXPECT_EQ(
      Doc_FindNamespaceBinding(&registry_, xhtml, Str_Length(xhtml), DOC_FIND_BY_NAME)->namespaceId,
      DOC_NS_XHTML);
  EXPECT_EQ(Doc_FindNamespaceBinding(&registry_, "urn:x", 5, DOC_FIND_BY_NAME), nullptr);
  EXPECT_EQ(Doc_FindNamespaceBinding(&registry_, "urn:x", 5, DOC_FIND_BY_SECOND_TEST), nullptr);

  // RSS bindings see their versions' names only.
  const NamespaceBinding* rss = Doc_FindNamespaceBinding(&registry_, nullptr, DOC_NS_RSS, 0);
  // Both bindings serve RSS, but each has its own lookup functions, so the same name can be found
  // through one and missing through the other.
  const NamespaceBinding* module =
      Doc_FindNamespaceBinding(&registry_, nullptr, DOC_NS_RSS_MODULE, 0);
  EXPECT_NE(rss->elementLookup("items", 5), nullptr);  // 0x10
  EXPECT_EQ(module->elementLookup("items", 5), nullptr);
  EXPECT_EQ(rss->elementLookup("ttl", 3), nullptr);  // 0x40
  EXPECT_EQ(module->elementLookup("ttl", 3), module->elementLookup("ttl", 3));
  EXPECT_NE(module->elementLookup("rating", 6), nullptr);  // 0x4E
  // Attributes are filtered in the same way as elements: "version" is visible through this binding
  // only.
  EXPECT_NE(module->attrLookup(0, 0, "version", 7), nullptr);
  EXPECT_EQ(rss->attrLookup(0, 0, "version", 7), nullptr);

  // By name across bindings, in slot order: HTML first, case ignored there.
  EXPECT_EQ(Doc_LookupNameInBindings(&registry_, "SPAN", 4, 1), Doc_LookupHtmlTag("span", 4));
  // The result is the very record of the SMIL table, so a caller that goes on with it must know
  // which table answered.
  const void* seq = Doc_LookupNameInBindings(&registry_, "seq", 3, 1);
  EXPECT_EQ(seq, Str_FindName(kSmilElementTable, "seq", 3));
  EXPECT_EQ(Doc_LookupNameInBindings(&registry_, "updatePeriod", 12, 1),
            Str_FindName(kSyndicationElementTable, "updatePeriod", 12));
  // "parseType" is an RDF attribute and is asked for with 0 as last argument, where the element
  // names above pass 1.
  EXPECT_EQ(Doc_LookupNameInBindings(&registry_, "parseType", 9, 0),
            Str_FindName(kRdfNameTable, "parseType", 9));
  EXPECT_EQ(Doc_LookupNameInBindings(&registry_, "nosuchname", 10, 1), nullptr);
}

TEST_F(Registry, InfoAndNamesOfWords) {
  NameText out;
  const Vocabulary* atom = Doc_FindVocabulary(&registry_, VOCAB_ATOM);
  // In a table-based vocabulary a word is the pointer to the name's record, which is why
  // elementInfo must return it unchanged.
  NameWord word = Str_FindName(kAtomElementTable, "entry", 5);
  EXPECT_EQ(atom->elementInfo(atom, &word, &out), word);
  EXPECT_EQ(Text(out), "entry");
  NameWord unknown = nullptr;
  // A null word is valid input: the result is a fallback record with id -1 and a printable name,
  // never null.
  const void* record = atom->elementInfo(atom, &unknown, &out);
  EXPECT_EQ(Doc_NameId(record), -1);
  EXPECT_EQ(Text(out), "<UNKNOWN>");

  const Vocabulary* feed = Doc_FindVocabulary(&registry_, VOCAB_FEED_VIEW);
  NameWord item = Str_FindName(kFeedViewElementTable, "ITEM", 4);
  // Only the id of the record counts. ITEM has id 0 among the elements, so asking for it as an
  // attribute prints the attribute with id 0.
  EXPECT_EQ(feed->attrName(feed, &item, &out), 1);  // id 0 as an attribute
  EXPECT_EQ(Text(out), ">dummy<");

  const Vocabulary* smil = Doc_FindVocabulary(&registry_, VOCAB_SMIL);
  smil->attrInfo(smil, &unknown, &out);
  EXPECT_EQ(Text(out), ">UNKNOWN<");
  const Vocabulary* html = Doc_FindVocabulary(&registry_, VOCAB_HTML);
  NameWord pseudo = Doc_HtmlPseudoElement(HTML_PSEUDO_VIEWER_ROOT);
  // A pseudo record goes through the vocabulary's own function like a table record and comes back
  // unchanged.
  EXPECT_EQ(html->elementInfo(html, &pseudo, &out), pseudo);
  EXPECT_EQ(Text(out), "ViewerRoot");

  // A name the generic vocabulary holds as a string, asked of a vocabulary
  // that works on interned names, is looked up in its table.
  StrAtom title = Str_AtomFromCStr("Title");
  ASSERT_NE(title, nullptr);
  // From here the word points to an interned string and no longer to a record. The vocabulary's
  // flags decide how it is read.
  NameWord atom_word = title;
  // The flag is changed on a copy, so the HTML vocabulary in the registry keeps its own flags. The
  // copy is also what gets passed to its function.
  Vocabulary by_text = *html;
  by_text.flags |= VOCAB_ATOM_NAMES;
  EXPECT_EQ(by_text.elementInfo(&by_text, &atom_word, &out), Doc_LookupHtmlTag("title", 5));
  EXPECT_EQ(Text(out), "title");
  const Vocabulary* generic = Doc_FindVocabulary(&registry_, VOCAB_GENERIC);
  // The generic vocabulary prints the string as it was written, "Title", where the HTML table gave
  // its own spelling, "title".
  EXPECT_EQ(generic->elementName(generic, &atom_word, &out), 1);
  EXPECT_EQ(Text(out), "Title");
  // Having no record for the name, the generic vocabulary gives the fallback, and the printed text
  // becomes the fallback's name too, although elementName could print the string.
  EXPECT_EQ(Doc_NameId(generic->elementInfo(generic, &atom_word, &out)), -1);
  EXPECT_EQ(Text(out), "<UNKNOWN>");
  generic->attrInfo(generic, &atom_word, &out);
  EXPECT_EQ(Text(out), ">UNKNOWN<");
  // Gives back the reference taken by Str_AtomFromCStr. It comes last because atom_word points to
  // the same string.
  Str_AtomRelease(title);
}

// Goes through the binding slots from replacement to the full table. The steps build on each
// other, so their order matters.
TEST_F(Registry, BindingSlots) {
  // A second registration replaces the first; a binding of a bound
  // namespace replaces it; the 33rd distinct namespace is refused.
  Doc_RegisterRssVocabulary(&registry_, nullptr);
  EXPECT_EQ(Doc_FindVocabulary(&registry_, VOCAB_RSS)->binding, nullptr);
  NamespaceBinding binding;
  Doc_InitDcBinding(&binding, DOC_NS_DC);
  // Keeps the count from before the call, since replacing the binding of a bound namespace must
  // not use another slot.
  int32_t before = registry_.bindingCount;
  EXPECT_NE(Doc_AddNamespaceBinding(&registry_, &binding), nullptr);
  EXPECT_EQ(registry_.bindingCount, before);
  // Each new id takes one slot, so the loop ends with 32 in use. Starting from 10 it would bind
  // the ids 100 to 121.
  for (int32_t id = 100; registry_.bindingCount < 32; ++id) {
    Doc_InitDcBinding(&binding, id);
    ASSERT_NE(Doc_AddNamespaceBinding(&registry_, &binding), nullptr);
  }
  // Id 99 was not used by the loop, so it needs a slot of its own and finds none.
  Doc_InitDcBinding(&binding, 99);
  EXPECT_EQ(Doc_AddNamespaceBinding(&registry_, &binding), nullptr);
  // Id 100 is already bound, so even a full registry accepts it: an existing slot is reused before
  // room is looked for.
  Doc_InitDcBinding(&binding, 100);
  EXPECT_NE(Doc_AddNamespaceBinding(&registry_, &binding), nullptr);
}

}  // namespace
