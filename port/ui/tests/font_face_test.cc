// The font registry: which faces enter it, the Time_KS rule, promotion of the
// preferred face and the "serif" copies, teardown.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "port/ui/font_face.h"
#include "port/ui/port_host.h"

namespace {

// Plays the part of the platform's font enumeration: made-up faces go through
// Port_FontEnumCallback, and the tests then read back which names each charset's list holds and in
// what order. FontRegistryTest works on a registry of its own, while BuildTest runs the whole
// build on the shared one, with a replaced font source and preferred name. Order matters because
// promotion moves a record to the head of its list and aliases are added at the end. Teardown
// clears both registries and the replaced source, so no face carries over into the next test.
ENUMLOGFONTW Face(const std::u16string& name, uint8_t charset) {
  ENUMLOGFONTW font = {};
  for (size_t i = 0; i < name.size() && i + 1 < LF_FACESIZE; ++i) {
    font.elfLogFont.lfFaceName[i] = name[i];
  }
  font.elfLogFont.lfCharSet = charset;
  font.elfLogFont.lfHeight = -16;
  return font;
}

// A missing list gives an empty vector, just as an empty list would. Tests that need a list to be
// absent ask Port_FontList for null instead.
std::vector<std::u16string> Names(FontRegistry* registry, uint8_t charset) {
  std::vector<std::u16string> names;
  FontCharsetList* list = Port_FontList(registry, charset);
  for (int32_t i = 0; list && i < list->count; ++i) {
    names.push_back(list->records[i]->font.elfLogFont.lfFaceName);
  }
  return names;
}

class FontRegistryTest : public testing::Test {
 protected:
  void TearDown() override {
    Port_FreeFontRegistry(&registry_);
    Port_FreeFontRegistry(Port_FontRegistry());
    Port_SetFontSource(nullptr);
    Port_ResetHost();
  }
  // The callback answers 1 to go on with the enumeration, and it must do so for rejected faces
  // too, or one bitmap font would cut off the faces after it. The ascent of 13 is a marker that
  // later shows whether the metrics were copied.
  void Enumerate(const std::u16string& name, uint8_t charset, uint32_t type = TRUETYPE_FONTTYPE) {
    ENUMLOGFONTW font = Face(name, charset);
    NEWTEXTMETRICW metrics = {};
    metrics.tm.tmAscent = 13;
    metrics.tm.tmCharSet = charset;
    EXPECT_EQ(Port_FontEnumCallback(&font, &metrics, type, reinterpret_cast<LPARAM>(&registry_)),
              1);
  }
  FontRegistry registry_ = {};
};

TEST_F(FontRegistryTest, SkipsNonTrueTypeAndVerticalFaces) {
  Enumerate(u"Bitmap", 0, RASTER_FONTTYPE);
  Enumerate(u"@MS Gothic", 128);
  Enumerate(u"Tahoma", 0);
  EXPECT_EQ(registry_.count, 1);
  EXPECT_EQ(Names(&registry_, 0), std::vector<std::u16string>{u"Tahoma"});
  // A rejected face must not even create a list for its charset, hence null and not an empty list.
  EXPECT_EQ(Port_FontList(&registry_, 128), nullptr);
  ENUMLOGFONTW font = Face(u"Tahoma", 0);
  NEWTEXTMETRICW metrics = {};
  // Without a registry in the parameter the callback returns 0, which ends a GDI enumeration.
  EXPECT_EQ(Port_FontEnumCallback(&font, &metrics, TRUETYPE_FONTTYPE, 0), 0);
}

TEST_F(FontRegistryTest, RecordsAreCopiedByteForByte) {
  Enumerate(u"Tahoma", 0);
  const FontFaceRecord* record = registry_.first;
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->font.elfLogFont.lfHeight, -16);
  EXPECT_EQ(record->metrics.tm.tmAscent, 13);
}

TEST_F(FontRegistryTest, TimeKsFaceJoinsTheThreeEastAsianSetsAndHangulTwice) {
  Enumerate(u"Time_KS Gothic", 128);
  // One record each for 128 and 134 and two for 129 make 4. The copies carry the charset of the
  // list they join, not the 128 they were enumerated with.
  EXPECT_EQ(registry_.count, 4);
  EXPECT_EQ(Names(&registry_, 128).size(), 1u);
  EXPECT_EQ(Names(&registry_, 134).size(), 1u);
  EXPECT_EQ(Names(&registry_, 129),
            (std::vector<std::u16string>{u"Time_KS Gothic", u"Time_KS Gothic"}));
  EXPECT_EQ(Port_FontList(&registry_, 129)->records[0]->font.elfLogFont.lfCharSet, 129);
}

TEST_F(FontRegistryTest, PromoteMovesTheMatchOrElseTheLastRecordToTheHead) {
  Enumerate(u"A", 0);
  Enumerate(u"B", 0);
  Enumerate(u"C", 0);
  EXPECT_EQ(Port_PromoteFontFace(&registry_, 0, u"B"), 1);
  EXPECT_EQ(Names(&registry_, 0), (std::vector<std::u16string>{u"B", u"A", u"C"}));
  // A name that is not found still returns 1 and moves the last record, turning B, A, C into C, B,
  // A. The result is 0 when the charset has no list.
  EXPECT_EQ(Port_PromoteFontFace(&registry_, 0, u"Missing"), 1);
  EXPECT_EQ(Names(&registry_, 0), (std::vector<std::u16string>{u"C", u"B", u"A"}));
  EXPECT_EQ(Port_PromoteFontFace(&registry_, 1, u"A"), 0);
  // Names compare whole and with case.
  EXPECT_EQ(Port_PromoteFontFace(&registry_, 0, u"b"), 1);
  EXPECT_EQ(Names(&registry_, 0), (std::vector<std::u16string>{u"A", u"C", u"B"}));
}

TEST_F(FontRegistryTest, AliasCopiesTheMatchUnderTheNewName) {
  Enumerate(u"A", 0);
  EXPECT_EQ(Port_AddFontAlias(&registry_, 0, u"A", u"serif"), 1);
  EXPECT_EQ(Port_AddFontAlias(&registry_, 7, u"A", u"serif"), 1);  // no list: nothing
  EXPECT_EQ(Names(&registry_, 0), (std::vector<std::u16string>{u"A", u"serif"}));
  // Charset 7 has no list, so that call adds nothing despite returning 1; the count covers A and
  // its one copy.
  EXPECT_EQ(registry_.count, 2);
  EXPECT_EQ(registry_.last->metrics.tm.tmAscent, 13);
}

// The host takes plain function pointers, which cannot carry a test object, so the faces and the
// preferred name are static. Build must set them before Port_BuildFontRegistry calls back into
// Source and Preferred.
class BuildTest : public FontRegistryTest {
 protected:
  static int32_t Source(FontRegistry* registry) {
    for (const auto& [name, charset] : faces_) {
      ENUMLOGFONTW font = Face(name, charset);
      NEWTEXTMETRICW metrics = {};
      Port_FontEnumCallback(&font, &metrics, TRUETYPE_FONTTYPE, reinterpret_cast<LPARAM>(registry));
    }
    return registry->count;
  }
  static const char16_t* Preferred() { return preferred_; }
  void Build(std::vector<std::pair<std::u16string, uint8_t>> faces, const char16_t* preferred) {
    faces_ = std::move(faces);
    preferred_ = preferred;
    Port_SetFontSource(Source);
    Port_Host()->font_face = Preferred;
    Port_BuildFontRegistry();
  }
  static inline std::vector<std::pair<std::u16string, uint8_t>> faces_;
  static inline const char16_t* preferred_;
};

TEST_F(BuildTest, PreferredFaceLeadsEverySetItIsIn) {
  // B moves to the head in 0 and 204, and a serif copy is added at the end of both. Charset 77
  // keeps its face but gets no copy.
  Build({{u"A", 0}, {u"B", 0}, {u"B", 204}, {u"C", 204}, {u"B", 77}}, u"B");
  FontRegistry* r = Port_FontRegistry();
  EXPECT_EQ(Names(r, 0), (std::vector<std::u16string>{u"B", u"A", u"serif"}));
  EXPECT_EQ(Names(r, 204), (std::vector<std::u16string>{u"B", u"C", u"serif"}));
  EXPECT_EQ(Names(r, 77), std::vector<std::u16string>{u"B"});  // not a listed set
}

TEST_F(BuildTest, EmptyPreferenceWithoutCourierNewPromotesTheLastFace) {
  // With no preferred name and no Courier New to fall back on, the last face enumerated for
  // charset 0 leads it. The list for 161 gets no serif copy.
  Build({{u"A", 0}, {u"B", 0}, {u"C", 161}}, u"");
  FontRegistry* r = Port_FontRegistry();
  EXPECT_EQ(Names(r, 0), (std::vector<std::u16string>{u"B", u"A", u"serif"}));
  EXPECT_EQ(Names(r, 161), std::vector<std::u16string>{u"C"});
}

TEST_F(BuildTest, EmptyPreferenceFindsCourierNew) {
  Build({{u"Courier New", 0}, {u"B", 0}}, nullptr);
  EXPECT_EQ(Names(Port_FontRegistry(), 0),
            (std::vector<std::u16string>{u"Courier New", u"B", u"serif"}));
}

TEST_F(BuildTest, SerifAsThePreferredNameEnds) {
  // Each copy is itself named serif; the walk stops at the enumerated faces.
  Build({{u"serif", 0}, {u"A", 0}}, u"serif");
  EXPECT_EQ(Names(Port_FontRegistry(), 0), (std::vector<std::u16string>{u"serif", u"A", u"serif"}));
}

TEST_F(BuildTest, NoFacesLeavesTheRegistryEmpty) {
  Build({}, u"");
  EXPECT_EQ(Port_FontRegistry()->count, 0);
  EXPECT_EQ(Port_FontList(Port_FontRegistry(), 0), nullptr);
}

TEST(FontObjectTest, ReleaseDestroysOnlyFontsMadeOnDemand) {
  // Made with keep 1, so the release below leaves it alive; that is why its field can still be
  // read afterwards and why Port_DeleteFont has to end it.
  CQZ3Font* kept = Port_NewFont(1);
  CQZ3Font* made = Port_NewFont(0);
  ASSERT_TRUE(kept && made);
  made->owned_block = malloc(16);
  Port_ReleaseFontObject(made);  // freed with its block (ASan would see a leak)
  Port_ReleaseFontObject(kept);
  EXPECT_EQ(kept->keep, 1);
  Port_DeleteFont(kept);
}

}  // namespace
