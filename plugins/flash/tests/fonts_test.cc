// Device fonts and text: the faces asked for, the fallbacks, the password
// bullet, and text drawn into the bitmap in its own 16-bit layout.

#include <gtest/gtest.h>

#include <cstring>

#include "device/ui/font.h"
#include "device/ui/gdi.h"
#include "plugins/flash/fonts.h"
#include "plugins/flash/host_services.h"
#include "plugins/flash/port_text.h"
#include "plugins/flash/tests/port_fixture.h"
#include "plugins/flash/tests/recording_field.h"
#include "port/ui/font_face.h"
#include "port/ui/plugin_table.h"

namespace {

// Checks device-font lookup, text measuring and 16-bit text drawing against a fake host whose font
// slots lead through a recorder to the port's own fonts. The fixture rewrites those slots, binds
// instance a's services and points two globals at its vectors, because the plain function pointers
// that fill them carry no context. Lookups, SetFormat and drawing through the port run inside
// Rec_InEntry for instance a, and a font attached in one entry stays on the renderer for later
// ones until Flash_DeleteFont. Drawing is judged by comparing copies of the bitmap taken before
// and after.
std::vector<std::string>* g_asked = nullptr;
std::vector<std::string>* g_debug = nullptr;
void Debug(const char* text) {
  if (g_debug != nullptr) g_debug->emplace_back(text);
}

// Notes the name and then lets the port make the font, so a test sees both the face that was asked
// for and the native font that came of it. The name arrives as an integer that holds a pointer to
// a C string.
CQZ3Font* AskFont(intptr_t ignored, const FontSlot* slot, int32_t size, intptr_t name,
                  const uint8_t* description) {
  if (g_asked != nullptr) g_asked->emplace_back(reinterpret_cast<const char*>(name));
  return Port_CreatePluginFont(ignored, slot, size, name, description);
}

// Each face is reached from two spellings of its name: both gothic names map to kGothicFace and
// both monospace names to kMonoFace. The bytes are spelled out as escapes so that the encoding of
// the source file cannot change them.
const char kGothicSjis[] = "_\x83\x53\x83\x56\x83\x62\x83\x4E";
const char kGothicUtf8[] = "_\xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF";
const char kMonoSjis[] = "_\x93\x99\x95\x9D";
const char kMonoUtf8[] = "_\xE7\xAD\x89\xE5\xB9\x85";
const char kGothicFace[] = "\x82\x6C\x82\x72\x20\x82\x6F\x83\x53\x83\x56\x83\x62\x83\x4E";
const char kMonoFace[] = "\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E";

// Reads the face name back out of the native font with GetObjectW. A missing font gives "(none)",
// so a comparison fails with a readable text instead of following a null pointer.
std::u16string FaceOf(const CQZ3Font* font) {
  LOGFONTW lf = {};
  if (font == nullptr || font->font == nullptr) return u"(none)";
  GetObjectW(font->font, sizeof lf, &lf);
  return std::u16string(lf.lfFaceName);
}

class Fonts : public PortFixture {
 protected:
  void SetUp() override {
    PortFixture::SetUp();
    // The slots are read out as one struct, two entries are replaced and the whole is copied back,
    // so the other platform calls stay as the fixture below set them.
    PluginPlatformOps ops = Port_PluginOps(&host_.platform);
    ops.create_font = AskFont;
    ops.release_font = Port_ReleasePluginFont;
    std::memcpy(host_.platform.slots, &ops, sizeof ops);
    // Drops whatever an earlier test left bound before instance a, whose player and entry the
    // tests use, becomes the current one.
    Flash_ResetHostServices();
    Flash_BindHostServices(&a_.npp);
    g_asked = &asked_;
    g_debug = &debug_;
    Flash_SetDebugSink(Debug);
  }
  // The globals point into this fixture's vectors, which die with it, so the sink is taken away
  // and both pointers are cleared before the base class tears down.
  void TearDown() override {
    Flash_SetDebugSink(nullptr);
    g_debug = nullptr;
    g_asked = nullptr;
    Flash_ResetHostServices();
    PortFixture::TearDown();
  }
  // A white bitmap of the depth on instance a's player.
  void MakeBitmap(PlatformBitmap* bitmap, int32_t depth, int32_t width, int32_t height) {
    PlatformPlayer* player = a_.data.player;
    // Flash_BitmapInit is given the player and no depth of its own, so the player's depth and
    // frame format must be set first: format 4 goes with 565 and 6 with 555.
    player->depth_code = depth;
    player->frame_format = depth == FLASH_DEPTH_565 ? 4 : 6;
    Flash_BitmapInit(bitmap, player, width, height);
    ASSERT_EQ(bitmap->allocated, 1);
    ASSERT_TRUE(Flash_BitmapLock(bitmap));
    std::memset(bitmap->locked, 0xFF, size_t(bitmap->stride) * size_t(height));
    // Filling with 0xFF makes each pixel 0xFFFF, which is white in 565 but has the unused top bit
    // set in 555. There each pixel is written again as 0x7FFF. The stride counts bytes, so half of
    // stride times height is the number of pixels.
    if (depth == FLASH_DEPTH_555)
      for (int32_t k = 0; k < bitmap->stride * height / 2; ++k)
        reinterpret_cast<uint16_t*>(bitmap->locked)[k] = 0x7FFF;
    Flash_BitmapUnlock(bitmap);
  }
  // Copies whole rows, padding included, while the bitmap is locked. Two copies compare equal only
  // if no byte of the buffer changed between them.
  std::vector<uint8_t> Pixels(PlatformBitmap* bitmap) {
    Flash_BitmapLock(bitmap);
    std::vector<uint8_t> out(bitmap->locked,
                             bitmap->locked + size_t(bitmap->stride) * size_t(bitmap->surface.height));
    Flash_BitmapUnlock(bitmap);
    return out;
  }
  // The names asked of the host and the debug texts, in order of arrival. The lookup test clears
  // both before each case so that it can count the requests of one lookup.
  std::vector<std::string> asked_, debug_;
};

TEST_F(Fonts, NamesMapToTheFacesTheSystemIsAskedFor) {
  struct Case {
    const char* name;
    const char* face;
  };
  // Case does not matter for "_typewriter", but the whole name must match: "_typewriters" passes
  // through unchanged, as do "_sans", "_serif", ordinary faces and the empty name.
  const Case cases[] = {
      {"_typewriter", "Courier New"}, {"_TYPEWRITER", "Courier New"}, {"_TypeWriter", "Courier New"},
      {kGothicSjis, kGothicFace},     {kGothicUtf8, kGothicFace},     {kMonoSjis, kMonoFace},
      {kMonoUtf8, kMonoFace},         {"_sans", "_sans"},             {"_serif", "_serif"},
      {"Arial", "Arial"},             {"_typewriters", "_typewriters"}, {"", ""},
  };
  for (const Case& c : cases) EXPECT_STREQ(Flash_MapFontName(c.name), c.face) << c.name;
  // A null name stays null and is not turned into an empty one.
  EXPECT_EQ(Flash_MapFontName(nullptr), nullptr);
}

TEST_F(Fonts, AFormatFindsItsFaceOrItsFallback) {
  struct Case {
    const char* what;
    const char* face;
    int32_t flags, fallback_kind, version;
    const char* asked;        // null: no font
    const char16_t* system;   // the face name of the native font
  };
  // Without a face the version decides what counts. At version 5 the Japanese flag alone picks the
  // gothic face, and without it kind 2 still gives "_serif". At version 6 the kind decides: 1
  // gives "_serif" and 2 the gothic face with or without the flag. Version 0 with kind 2 also
  // gives the gothic face. With no face and kind 0 at version 7 there is no font at all.
  const Case cases[] = {
      {"version 5, no face, Japanese flag", nullptr, FLASH_FORMAT_JAPANESE, 0, 5, kGothicFace,
       u"\uFF2D\uFF33 \uFF30\u30B4\u30B7\u30C3\u30AF"},
      {"version 5, no face", nullptr, 0, 2, 5, "_serif", u"_serif"},
      {"version 6, sans-or-serif field", "", 0, 1, 6, "_serif", u"_serif"},
      {"version 6, Japanese field", nullptr, FLASH_FORMAT_JAPANESE, 2, 6, kGothicFace,
       u"\uFF2D\uFF33 \uFF30\u30B4\u30B7\u30C3\u30AF"},
      {"version 0, Japanese field", nullptr, 0, 2, 0, kGothicFace,
       u"\uFF2D\uFF33 \uFF30\u30B4\u30B7\u30C3\u30AF"},
      {"version 5, typewriter", "_typewriter", 0, 0, 5, "Courier New", u"Courier New"},
      {"version 6, UTF-8 gothic", kGothicUtf8, 0, 0, 6, kGothicFace,
       u"\uFF2D\uFF33 \uFF30\u30B4\u30B7\u30C3\u30AF"},
      {"version 6, UTF-8 monospace", kMonoUtf8, 0, 0, 6, kMonoFace,
       u"\uFF2D\uFF33 \u30B4\u30B7\u30C3\u30AF"},
      {"version 7, no face, no kind", nullptr, 0, 0, 7, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    asked_.clear();
    debug_.clear();
    // The font starts as null, so a font found afterwards can only come from this lookup.
    FlashCoreTextFormat format = {240, c.flags, c.face, c.fallback_kind, nullptr};
    Rec_InEntry(&a_, [&] {
      Flash_FindFont(&format, c.version);
      if (c.asked == nullptr) {
        EXPECT_EQ(format.font, nullptr);
        EXPECT_TRUE(asked_.empty());
        // The sink receives the message's format text with its %s still in place, and a failed
        // lookup has not asked the host for anything.
        EXPECT_EQ(debug_, std::vector<std::string>{"Find font failed %s"});
        return;
      }
      ASSERT_NE(format.font, nullptr);
      // One lookup makes one request; a second would mean that the first name was tried and given
      // up.
      ASSERT_EQ(asked_.size(), 1u);
      EXPECT_EQ(asked_[0], c.asked);
      EXPECT_EQ(FaceOf(format.font->native), c.system);
      EXPECT_GT(format.font->ascent, 0);
      Flash_DeleteFont(format.font);
    });
  }
  // Size, weight and slant from the format: 300 twips bold italic.
  FlashCoreTextFormat format = {-300, FLASH_FORMAT_BOLD | FLASH_FORMAT_ITALIC, "_sans", 0, nullptr};
  Rec_InEntry(&a_, [&] {
    Flash_FindFont(&format, 6);
    ASSERT_NE(format.font, nullptr);
    LOGFONTW lf = {};
    GetObjectW(format.font->native->font, sizeof lf, &lf);
    EXPECT_EQ(lf.lfHeight, -15);
    EXPECT_EQ(lf.lfWeight, 700);
    EXPECT_EQ(lf.lfItalic, 1);
    // A second lookup replaces the font it attached.
    Flash_FindFont(&format, 6);
    // The second lookup has already dealt with the first font, so one delete is left to do.
    Flash_DeleteFont(format.font);
  });
}

TEST_F(Fonts, APasswordBulletIsMeasuredAndDrawnAsAKatakanaMiddleDot) {
  PlatformTextRenderer renderer;
  FlashCoreTextFormat format = {240, 0, "_sans", 0, nullptr};
  Rec_InEntry(&a_, [&] {
    renderer.SetFormat(format, 6);
    ASSERT_NE(renderer.format.font, nullptr);
    // MeasureRun writes the replacement into the caller's own buffer, so the run has to be a
    // writable array.
    char16_t one[1] = {u'\u2022'};
    const int32_t width = renderer.MeasureRun(one, 1, 6);
    EXPECT_EQ(one[0], u'\u30FB');
    const char16_t dot[1] = {u'\u30FB'};
    // Flash_MeasureText takes its length in bytes: one UTF-16 unit is 2, and the three letters
    // further down are 6.
    EXPECT_EQ(width, Flash_MeasureText(dot, 2, renderer.format.font->native));
    EXPECT_GT(width, 0);
    EXPECT_EQ(renderer.format.font->text, nullptr) << "the converted run is released after it";
    // The bullet is replaced only when it is the whole run. Two bullets in a row keep their code
    // units.
    char16_t two[2] = {u'\u2022', u'\u2022'};
    renderer.MeasureRun(two, 2, 6);
    EXPECT_EQ(two[0], u'\u2022');
    EXPECT_EQ(two[1], u'\u2022');
    // Before version 6 the run is measured in Shift_JIS.
    char16_t abc[3] = {u'a', u'b', u'c'};
    const char16_t same[3] = {u'a', u'b', u'c'};
    EXPECT_EQ(renderer.MeasureRun(abc, 3, 5), Flash_MeasureText(same, 6, renderer.format.font->native));
    // An empty run measures 0 even though the buffer holds letters.
    EXPECT_EQ(renderer.MeasureRun(abc, 0, 5), 0);
    Flash_DeleteFont(renderer.format.font);
  });
}

TEST_F(Fonts, TextIsDrawnInTheBitmapsOwn16BitLayout) {
  struct Case {
    int32_t depth;
    uint16_t red, white;
  };
  // Full red fills the top five colour bits: bits 10 to 14 in 555, which is 0x7C00, and bits 11 to
  // 15 in 565, which is 0xF800.
  const Case cases[] = {{FLASH_DEPTH_555, 0x7C00, 0x7FFF}, {FLASH_DEPTH_565, 0xF800, 0xFFFF}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    PlatformBitmap bitmap;
    MakeBitmap(&bitmap, c.depth, 64, 32);
    PlatformTextRenderer renderer;
    renderer.bitmap = &bitmap;
    FlashCoreTextFormat format = {400, FLASH_FORMAT_BOLD, "_sans", 0, nullptr};
    Rec_InEntry(&a_, [&] {
      renderer.SetFormat(format, 6);
      char16_t run[2] = {u'W', u'M'};
      // Without a clip nothing is drawn.
      renderer.DrawRun(2, 24, run, 2, 6, {255, 0, 0, 255});
    });
    const std::vector<uint8_t> before = Pixels(&bitmap);
    // Pixels are put together low byte first. White in 555 is stored as the bytes FF 7F and reads
    // back as 0x7FFF.
    for (size_t k = 0; k < before.size(); k += 2) ASSERT_EQ(before[k] | before[k + 1] << 8, c.white);
    Rec_InEntry(&a_, [&] {
      // A clip lists left, right, top and bottom in that order, so this one covers the whole 64 by
      // 32 bitmap. The font attached in the first entry is still on the renderer.
      renderer.ChangeClip({0, 64, 0, 32});
      char16_t run[2] = {u'W', u'M'};
      renderer.DrawRun(2, 24, run, 2, 6, {255, 0, 0, 255});
    });
    const std::vector<uint8_t> after = Pixels(&bitmap);
    int red = 0, other_layout = 0;
    // This is pure red as the other layout would store it. Finding it would mean that the text
    // went through a surface of the wrong 16-bit format.
    const uint16_t wrong = c.depth == FLASH_DEPTH_555 ? 0xF800 : 0x7C00;
    for (size_t k = 0; k < after.size(); k += 2) {
      const uint16_t p = uint16_t(after[k] | after[k + 1] << 8);
      red += p == c.red;
      other_layout += p == wrong;
    }
    // Only pure red is counted, not blended edge pixels, and the bound is low so that the test
    // does not depend on the exact glyph shapes.
    EXPECT_GT(red, 20);
    EXPECT_EQ(other_layout, 0);
    // A run whose box lies outside the clip leaves every pixel.
    Rec_InEntry(&a_, [&] {
      renderer.RestoreState(renderer.state);
      // The clip leaves columns 40 to 63 of rows 0 to 7. An X placed at 0,30 lies to the left of
      // it and below it.
      renderer.ChangeClip({40, 64, 0, 8});
      char16_t run[1] = {u'X'};
      renderer.DrawRun(0, 30, run, 1, 6, {0, 0, 255, 255});
      Flash_DeleteFont(renderer.format.font);
    });
    EXPECT_EQ(Pixels(&bitmap), after);
    Flash_BitmapTerm(&bitmap);
  }
}

TEST_F(Fonts, PlatformFontsNeverDraw) {
  PlatformBitmap bitmap;
  MakeBitmap(&bitmap, FLASH_DEPTH_565, 16, 16);
  const std::vector<uint8_t> before = Pixels(&bitmap);
  PlatformFonts fonts;
  // Init answers 0 and keeps its third argument as the value, but attaches no font. DrawString
  // then only reports itself to the debug sink.
  EXPECT_EQ(fonts.Init(0, 0, 42), 0);
  EXPECT_EQ(fonts.value, 42);
  EXPECT_EQ(fonts.font, nullptr);
  fonts.DrawString(&bitmap);
  EXPECT_EQ(Pixels(&bitmap), before);
  EXPECT_EQ(debug_, (std::vector<std::string>{"PlatformFonts::Init %s", "PlatformFonts::DrawString"}));
  Flash_BitmapTerm(&bitmap);
}

// The recording core's device-text list and display list: one run of
// "abc" in "_typewriter" through the port's renderer.
struct DeviceTextCore {
  int32_t entries = 0;
  std::vector<std::string> log;
  PlatformTextRenderer* renderer = nullptr;
};
// The core's device-text functions take no context pointer, so they find the test's record through
// this global. It must be set before the first call.
DeviceTextCore* g_text_core = nullptr;
int32_t DeviceTextCount(FlashCorePlayer*) { return g_text_core->entries; }
// Plays the part of the core's display list: take the state, narrow the clip, draw, and restore
// from the same state. The restore has to come last, because the test expects the renderer's clip
// to be back at kNoClip afterwards.
void RenderDisplayList(FlashCorePlayer*, FlashDrawState* state) {
  g_text_core->log.push_back("render active " + std::to_string(state->active) + " clip " +
                             std::to_string(state->clip.right) + "x" +
                             std::to_string(state->clip.bottom));
  PlatformTextRenderer* r = g_text_core->renderer;
  r->TakeState(*state);
  r->ChangeClip(state->clip);
  char16_t run[3] = {u'a', u'b', u'c'};
  r->DrawRun(1, 20, run, 3, 5, {0, 0, 0, 255});
  r->RestoreState(*state);
}
// This operation and FormatOpC mix a field of the format with the argument, so the answer shows
// that both arrived. Height -200 with argument 5 gives -195, and flags 3 with 5 give 15.
intptr_t FormatOpA(FlashCoreTextFormat* format, intptr_t argument) {
  return format->height + argument;
}
intptr_t FormatOpC(FlashCoreTextFormat* format, intptr_t argument) {
  return format->flags * argument;
}
// The middle operation is left null on purpose: the renderer has to answer 0 for an operation the
// core does not offer.
const FlashCoreDeviceTextFuncs kDeviceText = {
    DeviceTextCount, RenderDisplayList, {FormatOpA, nullptr, FormatOpC}};

TEST_F(Fonts, AFrameWithDeviceTextRendersItsRunsThroughThePort) {
  DeviceTextCore core;
  g_text_core = &core;
  Flash_AttachCoreDeviceText(&kDeviceText);
  FlashCorePlayer* player = a_.data.player;
  struct Case {
    int32_t entries, flag1, flag2, answer;
  };
  // A frame has device text only when the list has entries and at least one flag is set. No
  // entries with both flags gives 0, and so do two entries with neither.
  const Case cases[] = {{0, 1, 1, 0}, {2, 0, 0, 0}, {2, 1, 0, 1}, {1, 0, 1, 1}};
  for (const Case& c : cases) {
    core.entries = c.entries;
    EXPECT_EQ(Flash_FrameHasDeviceText(player, c.flag1, c.flag2), c.answer) << c.entries;
  }
  PlatformBitmap bitmap;
  MakeBitmap(&bitmap, FLASH_DEPTH_565, 48, 24);
  const std::vector<uint8_t> before = Pixels(&bitmap);
  PlatformTextRenderer renderer;
  core.renderer = &renderer;
  FlashCoreTextFormat format = {240, 0, "_typewriter", 0, nullptr};
  Rec_InEntry(&a_, [&] {
    // The format is set at version 5 because RenderDisplayList draws its run with version 5 as
    // well.
    renderer.SetFormat(format, 5);
    const int32_t placement[2] = {0, 0};
    Flash_RenderWithDeviceText(player, &bitmap, {0, 48, 0, 24}, placement);
    Flash_DeleteFont(renderer.format.font);
  });
  // One request in all: drawing uses the font that SetFormat attached and does not look it up
  // again.
  EXPECT_EQ(asked_, std::vector<std::string>{"Courier New"});
  EXPECT_EQ(core.log, std::vector<std::string>{"render active 1 clip 48x24"});
  EXPECT_NE(Pixels(&bitmap), before);
  EXPECT_EQ(renderer.clip.left, PlatformTextRenderer::kNoClip);  // the saved clip came back
  Flash_BitmapTerm(&bitmap);
  // The table goes before the global it reads, since DeviceTextCount follows g_text_core without a
  // check.
  Flash_AttachCoreDeviceText(nullptr);
  g_text_core = nullptr;
}

TEST_F(Fonts, MetricsOfAFont) {
  int32_t m[5];
  // A null font still gives usable numbers: a positive first value, a third that is the sum of the
  // first two, a fourth of 1 and an odd fifth.
  Flash_GetFontMetrics(nullptr, m);
  EXPECT_GT(m[0], 0);
  EXPECT_EQ(m[2], m[0] + m[1]);
  EXPECT_EQ(m[3], 1);
  EXPECT_EQ(m[4] % 2, 1);
  const char16_t none[1] = {u'a'};
  // Either a missing font or missing text makes the width 0, whatever length is passed.
  EXPECT_EQ(Flash_MeasureText(none, 1, nullptr), 0);
  EXPECT_EQ(Flash_MeasureText(nullptr, 4, nullptr), 0);
}

int g_releases = 0;
// Counts the release and still carries it out, so the native font does not leak.
void CountRelease(CQZ3Font* font) {
  ++g_releases;
  Port_ReleasePluginFont(font);
}

TEST_F(Fonts, ANewFormatReplacesOnlyTheFontTheRendererAttached) {
  // The current slots are read first, so AskFont stays in place and only the release entry
  // changes.
  PluginPlatformOps ops = Port_PluginOps(&host_.platform);
  ops.release_font = CountRelease;
  std::memcpy(host_.platform.slots, &ops, sizeof ops);
  g_releases = 0;
  PlatformTextRenderer renderer;
  Rec_InEntry(&a_, [&] {
    FlashCoreTextFormat core_format = {240, 0, "_sans", 0, nullptr};
    renderer.SetFormat(core_format, 6);
    PlatformFont* first = renderer.format.font;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(g_releases, 0);
    // The core's format still names the first font: the renderer's own
    // copy is what it replaces, once.
    core_format.font = first;
    core_format.face = "_serif";
    // The core's format and the renderer's copy both name the first font here. Releasing it for
    // each of them would free it twice, and the count would be 2.
    renderer.SetFormat(core_format, 6);
    EXPECT_EQ(g_releases, 1);
    EXPECT_NE(renderer.format.font, nullptr);
    // Outside device-font mode the attached font stays.
    PlatformFont* second = renderer.format.font;
    // With mode 0 the new height is taken over, so FormatHeight answers 100, but no font is looked
    // up and none is released.
    renderer.mode = 0;
    renderer.SetFormat({100, 0, "_typewriter", 0, nullptr}, 6);
    EXPECT_EQ(renderer.format.font, second);
    EXPECT_EQ(renderer.FormatHeight(), 100);
    EXPECT_EQ(g_releases, 1);
    Flash_DeleteFont(renderer.format.font);
  });
}

TEST_F(Fonts, TheRenderersOtherOperations) {
  Flash_AttachCoreDeviceText(&kDeviceText);
  PlatformBitmap bitmap;
  MakeBitmap(&bitmap, FLASH_DEPTH_565, 16, 8);
  PlatformTextRenderer renderer;
  renderer.bitmap = &bitmap;
  // The nines show that the zeros below were really written and were not there before.
  int32_t none[3] = {9, 9, 9};
  renderer.FontMetrics(none);
  EXPECT_EQ(none[0] | none[1] | none[2], 0) << "no font: zeros";
  Rec_InEntry(&a_, [&] {
    renderer.SetFormat({-200, 3, "_sans", 0, nullptr}, 6);
    int32_t m[3];
    renderer.FontMetrics(m);
    int32_t native[5];
    Flash_GetFontMetrics(renderer.format.font->native, native);
    EXPECT_EQ(m[0], native[0]);
    EXPECT_EQ(m[1], native[1]);
    // The third value is the whole-number half of the sum of two native metrics, rounded down.
    EXPECT_EQ(m[2], (native[3] + native[4]) / 2);
    Flash_DeleteFont(renderer.format.font);
    // The deleted font is taken off the renderer so that nothing later reaches it. Height and
    // flags stay in the format, and the checks below rely on them.
    renderer.format.font = nullptr;
  });
  EXPECT_EQ(renderer.FormatHeight(), -200);
  struct OpCase {
    intptr_t (PlatformTextRenderer::*op)(intptr_t);
    intptr_t answer;
  };
  // Height -200 plus 5 is -195, the missing middle operation answers 0, and flags 3 times 5 is 15.
  const OpCase ops[] = {{&PlatformTextRenderer::FormatOp0, -195},
                        {&PlatformTextRenderer::FormatOp1, 0},
                        {&PlatformTextRenderer::FormatOp2, 15}};
  for (const OpCase& c : ops) EXPECT_EQ((renderer.*c.op)(5), c.answer);
  // A glyph mask of two rows hanging off the right edge: only what lies on
  // the bitmap changes.
  const uint8_t mask[2] = {0xA0, 0xFF};
  // The box covers columns 14 to 21 of two rows, one mask byte per row with the top bit leftmost.
  // 0xA0 is 10100000: column 14 is set, 15 is clear, and 16 is set but lies off the 16-pixel
  // bitmap. 0xFF sets the whole second row, of which only columns 14 and 15 exist.
  renderer.DrawGlyphMask({14, 22, 0, 2}, mask, 0, 0, {0, 0, 0, 255});
  const std::vector<uint8_t> after = Pixels(&bitmap);
  // Reads one pixel from the copy, low byte first, with the row found through the stride in bytes.
  auto at = [&](int x, int y) {
    return uint16_t(after[size_t(y * bitmap.stride + x * 2)] |
                    after[size_t(y * bitmap.stride + x * 2 + 1)] << 8);
  };
  EXPECT_EQ(at(14, 0), 0);
  EXPECT_EQ(at(15, 0), 0xFFFF);
  EXPECT_EQ(at(14, 1), 0);
  EXPECT_EQ(at(15, 1), 0);
  // The pixel just left of the box stays white, so the mask did not start too early.
  EXPECT_EQ(at(13, 1), 0xFFFF);
  Flash_BitmapTerm(&bitmap);
  Flash_AttachCoreDeviceText(nullptr);
}

}  // namespace
