/*
 * Checks the fixed word tables of the CSS vocabulary through their lookup functions. A test hands
 * in a name with its length, gets back a pointer to a table record or null, and compares the
 * record's fields with literal numbers. Two tests walk a whole table instead and feed each
 * record's own name back into the lookup, which checks table and lookup against each other. The
 * tests share no state, so their order does not matter.
 */
#include "style/css_vocabulary.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "markup/vocabulary.h"

namespace {

// The cast from a bare record pointer holds only while the record starts with its NameRecord part.
// The names sit in one character block per table and name_offset counts from its start.
const char* NameOf(const NameTable& table, const void* record) {
  return table.names + static_cast<const NameRecord*>(record)->name_offset;
}

int32_t Len(const char* text) {
  return static_cast<int32_t>(std::strlen(text));
}

TEST(CssVocabulary, PropertyLookups) {
  struct Case {
    const char* name;
    // 94 and -1 are different answers: 94 is a record that was found but maps to no single stored
    // property, such as "background", while -1 stands for a null result.
    int property;  // CssPropertyId, 94 none, -1 not a property
    uint8_t kind;
  } cases[] = {
      {"background-attachment", 0, CSS_KIND_KEYWORD},
      {"BACKGROUND-Color", 1, CSS_KIND_COLOR},
      {"background-position", 3, CSS_KIND_PAIR},
      {"clip", 22, CSS_KIND_RECT},
      {"font-family", 32, CSS_KIND_TEXT},
      {"Width", 78, CSS_KIND_INTEGER},
      {"z-index", 82, CSS_KIND_INTEGER},
      {"-wap-input-required", 89, CSS_KIND_KEYWORD},
      {"background", 94, 0},
      {"page-break-before", 94, 0},  // known, stores nothing
      {"widows", 94, 0},
      {"reserved-39", -1, 0},  // unlisted ids are never found by name
      {"reserved-80", -1, 0},
      {"focus-bits", -1, 0},
      {"widt", -1, 0},
      {"", -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CssPropertyRecord* p = Css_LookupProperty(c.name, Len(c.name));
    // Null cases have to leave the loop here, because the checks below read the record.
    if (c.property < 0) {
      EXPECT_EQ(p, nullptr);
      continue;
    }
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->property, c.property);
    // The kind column is filler for the 94 rows, so it is compared only where a stored property
    // exists.
    if (c.property != 94) {
      EXPECT_EQ(p->kind, c.kind);
    }
  }
}

TEST(CssVocabulary, PropertyRecordsAreInIdOrder) {
  int named = 0;
  for (int32_t i = 0; i < kCssPropertyCount; ++i) {
    const CssPropertyRecord& p = kCssPropertyRecords[i];
    // The leading records are indexed by property id, which is what lets id 78 be found at
    // kCssPropertyRecords[78]. The records behind them carry CSS_PROPERTY_NONE.
    EXPECT_EQ(p.property, i < CSS_PROPERTY_COUNT ? i : CSS_PROPERTY_NONE) << i;
    const char* name = NameOf(kCssPropertyTable, &p);
    // Comparing addresses, not names, counts a record only when its own name leads back to that
    // very record. A duplicate or an unlisted name would lower the total.
    if (Css_LookupProperty(name, p.length) == &p) named++;
  }
  EXPECT_EQ(named, 109);
  EXPECT_EQ(Css_PropertyById(CSS_PROP_WIDTH), &kCssPropertyRecords[78]);
  EXPECT_EQ(Css_PropertyById(90), nullptr);
  EXPECT_EQ(Css_PropertyById(-1), nullptr);
}

TEST(CssVocabulary, InitialValuesAndImpact) {
  struct Case {
    int id;
    uint8_t keyword;
    uint8_t flags;
    uint32_t value;
    // Tells whether initial_value itself holds or the value comes from elsewhere. The outline
    // width has value 0 here with CSS_FROM_MEDIUM_BORDER; a store set up with a medium width of 5
    // then answers 5.
    uint8_t from;
  } cases[] = {
      {CSS_PROP_BACKGROUND_ATTACHMENT, CSS_KW_SCROLL, 0, 0, CSS_FROM_VALUE},
      {CSS_PROP_BACKGROUND_COLOR, CSS_CODE_VALUE, 0, 0xFF000000u, CSS_FROM_VALUE},
      {CSS_PROP_BORDER_TOP_STYLE, CSS_KW_NONE, 52, 0, CSS_FROM_VALUE},
      {CSS_PROP_BORDER_LEFT_WIDTH, CSS_CODE_VALUE, 38, 0, CSS_FROM_VALUE},
      {CSS_PROP_COLOR, CSS_CODE_VALUE, 1, 0, CSS_FROM_COLOR},
      {CSS_PROP_DISPLAY, CSS_KW_INLINE, 12, 0, CSS_FROM_VALUE},
      {CSS_PROP_FONT_SIZE, CSS_CODE_VALUE, 5, 0, CSS_FROM_FONT_SIZE},
      {CSS_PROP_RESERVED_39, CSS_KW_NORMAL, 5, 0, CSS_FROM_VALUE},
      {CSS_PROP_HEIGHT, CSS_KW_AUTO, 36, 0, CSS_FROM_VALUE},
      {CSS_PROP_OUTLINE_WIDTH, CSS_CODE_VALUE, 0, 0, CSS_FROM_MEDIUM_BORDER},
      {CSS_PROP_FOCUS_BITS, CSS_CODE_VALUE, 0, 0, CSS_FROM_VALUE},
      {CSS_PROP_WAP_MARQUEE_LOOP, CSS_CODE_VALUE, 0, 1, CSS_FROM_VALUE},
      {CSS_PROP_WAP_MARQUEE_DIR, CSS_KW_RTL, 0, 0, CSS_FROM_VALUE},
      {CSS_PROP_WAP_ACCESSKEY, CSS_CODE_VALUE, 6, 0, CSS_FROM_VALUE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // Css_PropertyById answers null from 90 up, so a new row needs the id of a stored property.
    const CssPropertyRecord* p = Css_PropertyById(c.id);
    EXPECT_EQ(p->initial_keyword, c.keyword);
    EXPECT_EQ(p->initial_flags, c.flags);
    EXPECT_EQ(p->initial_value, c.value);
    EXPECT_EQ(p->initial_from, c.from);
  }
}

TEST(CssVocabulary, KeywordCodes) {
  struct Case {
    const char* name;
    int code;  // -1 not found
    // Bit 1 marks the general keyword set and bit 2 the font set: "auto" has 1, "all" has 2 and
    // "bold" has 3 for both. The numbered dictionaries further down select by the same split.
    uint8_t usage;
  } cases[] = {
      {"bold", 6, 3},           {"700", 6, 3},
      {"BOLD", 6, 3},           {"Auto", 12, 1},
      {"inherit", 51, 1},       {"none", 82, 1},
      {"-wap-marquee", 146, 1}, {"160x240", 175, 1},
      {"italic", 57, 3},        {"ultra-expanded", 133, 3},
      {"underline", 176, 1},  // a word, but no plain keyword value
      {"transparent", 176, 1},  {"all", 176, 2},
      {"spell-out", 176, 1},    {"unused-10", -1, 0},
      {"autox", -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CssKeywordRecord* k = Css_LookupKeyword(c.name, Len(c.name));
    if (c.code < 0) {
      EXPECT_EQ(k, nullptr);
      continue;
    }
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->code, c.code);
    EXPECT_EQ(k->usage, c.usage);
  }
}

TEST(CssVocabulary, KeywordTableShape) {
  int named = 0;
  for (int32_t i = 0; i < kCssKeywordCount; ++i) {
    const CssKeywordRecord& k = kCssKeywordRecords[i];
    // Codes 0 to 175 double as indexes into the table. Later records repeat a code or carry 176,
    // so the rule stops there: "bold" and "700" are two records that share code 6.
    if (i < 176) {
      EXPECT_EQ(k.code, i);
    }
    if (Css_LookupKeyword(NameOf(kCssKeywordTable, &k), k.length) == &k) named++;
  }
  EXPECT_EQ(named, 223);
  // Between the numeric weights and the -wap- words the codes follow the
  // alphabet, so a mistyped list shows up here.
  std::string previous;
  // The range stops before 146 because a hyphen sorts ahead of the letters, so "-wap-marquee"
  // would break the order.
  for (int code = 9; code <= 145; ++code) {
    const CssKeywordRecord& k = kCssKeywordRecords[code];
    // Skipping leaves previous as it was, so the order is still checked across the gap. The strict
    // comparison below also catches a word listed twice.
    if (k.usage == 0) continue;  // a code without a word
    std::string name = NameOf(kCssKeywordTable, &k);
    EXPECT_LT(previous, name) << code;
    previous = name;
  }
}

TEST(CssVocabulary, AcceptedValues) {
  // Both lookup results go straight into the call, so the words used here should be known ones.
  // "none" is a keyword with code 82; its refusal for "width" therefore comes from the property's
  // own set.
  auto accepts = [](const char* property, const char* keyword) {
    return Css_PropertyAcceptsKeyword(Css_LookupProperty(property, Len(property)),
                                      Css_LookupKeyword(keyword, Len(keyword)));
  };
  EXPECT_TRUE(accepts("width", "auto"));
  EXPECT_FALSE(accepts("width", "none"));
  EXPECT_TRUE(accepts("text-decoration", "underline"));
  EXPECT_TRUE(accepts("font-weight", "700"));
  EXPECT_TRUE(accepts("display", "-wap-marquee"));
  EXPECT_FALSE(accepts("display", "inherit"));  // inherit is a flag, not in the sets
  const CssPropertyRecord* background = Css_LookupProperty("background", 10);
  EXPECT_TRUE(Css_PropertyAcceptsFunction(background, Css_LookupFunction("url", 3)));
  EXPECT_TRUE(Css_PropertyAcceptsFunction(background, Css_LookupFunction("RGB", 3)));
  EXPECT_FALSE(Css_PropertyAcceptsFunction(background, Css_LookupFunction("rect", 4)));
  // A shorthand maps to no stored property, yet its record still carries the value types it
  // accepts.
  EXPECT_EQ(background->accepts, CSS_ACC_LENGTH | CSS_ACC_PERCENT | CSS_ACC_COLOR);

  const CssPropertyRecord* cursor = Css_LookupProperty("cursor", 6);
  EXPECT_EQ(cursor->groups, CSS_GROUP_VISUAL | CSS_GROUP_INTERACTIVE);
  EXPECT_EQ(cursor->groups & (CSS_GROUP_AURAL | CSS_GROUP_PAGED), 0);  // dropped in such a view
  EXPECT_EQ(Css_LookupProperty("-wap-marquee-speed", 18)->flags,
            CSS_PF_NO_NEGATIVE | CSS_PF_NO_INHERIT);
  EXPECT_EQ(Css_LookupProperty("page", 4)->flags, CSS_PF_NO_INHERIT);
  EXPECT_EQ(Css_LookupProperty("color", 5)->flags, CSS_PF_FIRST_LINE | CSS_PF_FIRST_LETTER);
  EXPECT_EQ(Css_LookupProperty("margin-top", 10)->flags, CSS_PF_FIRST_LETTER);
}

TEST(CssVocabulary, OtherDictionaries) {
  EXPECT_EQ(Css_LookupUnit("hz", 2)->id, CSS_UNITNAME_HZ);
  EXPECT_EQ(Css_LookupUnit("KHZ", 3)->unit_class, CSS_UNITCLASS_FREQUENCY);
  EXPECT_EQ(Css_LookupUnit("pc", 2)->unit_class, CSS_UNITCLASS_LENGTH);
  EXPECT_EQ(Css_LookupUnit("grad", 4)->unit_class, CSS_UNITCLASS_ANGLE);
  EXPECT_EQ(Css_LookupUnit("s", 1)->unit_class, CSS_UNITCLASS_TIME);
  EXPECT_EQ(Css_LookupUnit("%", 1), nullptr);
  EXPECT_EQ(Css_LookupFunction("counter", 7)->kind, 12);
  EXPECT_EQ(Css_LookupPseudo("First-Line", 10)->id, 10);
  EXPECT_EQ(Css_LookupPseudo("first-line", 10)->kind, CSS_PSEUDO_ELEMENT);
  EXPECT_EQ(Css_LookupPseudo("left", 4)->kind, CSS_PSEUDO_PAGE);
  EXPECT_EQ(Css_LookupAtRule("MEDIA", 5)->id, CSS_AT_MEDIA);
  EXPECT_EQ(Css_LookupAtRule("font-face", 9)->id, 3);
  EXPECT_EQ(Doc_LookupMediaType("Handheld", 8)->groups, 487u);
  // Style sheets name media from the document vocabulary's one table.
  EXPECT_EQ(Css_LookupDictionaryWord(CSS_DICT_MEDIA_TYPES, "TV", 2), Doc_LookupMediaType("tv", 2));
  EXPECT_EQ(Doc_LookupMediaType("screen", 6)->id, uint16_t{CSS_MEDIA_SCREEN});
  EXPECT_EQ(Css_MediaGroupsOf(0), 0u);
  // The groups of all the media types in the mask are joined: 454 | 325 is 455, as the two share
  // 256, 64 and 4.
  EXPECT_EQ(Css_MediaGroupsOf(1u << CSS_MEDIA_SCREEN | 1u << CSS_MEDIA_PRINT), 454u | 325u);
  EXPECT_EQ(Css_MediaGroupsOf(1u << CSS_MEDIA_ALL), 511u);

  const CssSystemColorRecord* window = Css_LookupSystemColor("window", 6);
  ASSERT_NE(window, nullptr);
  // Without a host table the colour comes from the record. With one, the host's entry at the
  // colour's id wins, as the 0x123456 check shows.
  EXPECT_EQ(Css_SystemColorRgb(window, nullptr), 0xFFFFFFu);
  uint32_t host[28] = {};
  host[CSS_SYSCOLOR_WINDOW] = 0x123456;
  EXPECT_EQ(Css_SystemColorRgb(window, host), 0x123456u);
  EXPECT_EQ(Css_LookupSystemColor("InfoBackground", 14)->rgb, 0xFFFFE7u);
}

TEST(CssVocabulary, DictionaryWordsByNumber) {
  struct Case {
    int dictionary;
    const char* name;
    // Only presence is compared, since the record type differs from one dictionary to the next.
    // Numbers without a dictionary, such as 0 and 11, must answer null.
    bool found;
  } cases[] = {
      {CSS_DICT_PROPERTIES, "color", true},
      {CSS_DICT_KEYWORDS, "bold", true},
      {CSS_DICT_KEYWORDS, "all", false},  // font set only
      {CSS_DICT_FONT_KEYWORDS, "all", true},
      {CSS_DICT_FONT_KEYWORDS, "auto", false},
      {CSS_DICT_FONT_KEYWORDS, "small-caps", true},
      {CSS_DICT_FUNCTIONS, "url", true},
      {CSS_DICT_FUNCTIONS, "format", false},
      {CSS_DICT_FONT_FUNCTIONS, "format", true},
      {CSS_DICT_FONT_FUNCTIONS, "rgb", false},
      {CSS_DICT_SYSTEM_COLORS, "menutext", true},
      {CSS_DICT_PSEUDOS, "hover", true},
      {CSS_DICT_COLOR_NAMES, "red", false},  // the document's vocabulary
      {CSS_DICT_UNITS, "em", true},
      {CSS_DICT_ELEMENT_NAMES, "p", false},
      {CSS_DICT_AT_RULES, "import", true},
      {CSS_DICT_MEDIA_TYPES, "tv", true},
      {11, "em", false},
      {0, "color", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.dictionary) + " " + c.name);
    EXPECT_EQ(Css_LookupDictionaryWord(c.dictionary, c.name, Len(c.name)) != nullptr, c.found);
  }
}

TEST(CssVocabulary, RecordSizes) {
  for (int kind = 0; kind <= 12; ++kind) {
    // Sizes come in three steps. A rectangle needs the 8-byte head, 4 unit bytes and four 4-byte
    // sides, 28 in all, and takes 32; a pair needs 8 + 8 and takes 16.
    int expected = kind == 11 ? 32 : kind >= 7 && kind <= 10 ? 16 : 8;
    EXPECT_EQ(Css_RecordSize(kind), expected) << kind;
  }
}

}  // namespace
