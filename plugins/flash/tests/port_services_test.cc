// The port's clock, dates and text encodings, its threads, and the
// off-screen bitmap with its invalidation.

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "plugins/flash/bitmap.h"
#include "plugins/flash/port_text.h"
#include "plugins/flash/tests/port_fixture.h"
#include "plugins/flash/threads.h"
#include "port/clock.h"

namespace {

using Strings = std::vector<std::string>;

// ---- A test clock ----

struct TestClock {
  // A read of the tick count returns the value before step is added. With a step of 0 time moves
  // only when the test moves it.
  uint32_t ticks = 0;
  int64_t seconds = 0;
  uint32_t step = 0;  // ms the tick count moves at each read
};
TestClock* g_clock = nullptr;

// The source's functions capture nothing and reach the clock through g_clock, so the clock must
// live for as long as the port reads from it.
void UseClock(TestClock* clock) {
  g_clock = clock;
  PortClockSource source = {};
  source.ticks = [](void*) {
    const uint32_t now = g_clock->ticks;
    g_clock->ticks += g_clock->step;
    return now;
  };
  source.now = [](void*) { return g_clock->seconds; };
  Port_SetClockSource(&source);
}

// Sets the time zone for one scope and puts back what was there. The old value is copied because
// setenv may invalidate the pointer from getenv, and had_ tells a variable that was unset from one
// that was empty. The C library takes up a change of TZ with tzset, hence the call at both ends.
class ZoneScope {
 public:
  explicit ZoneScope(const char* zone) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ZoneScope() {
    if (had_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

// Runs f inside an armed entry with a pool set, as the core calls the port.
template <typename F>
void InEntry(F f) {
  FlashPoolSet set;
  Flash_PoolSetInit(&set);
  FlashCallContext* c = Flash_GetCallContext();
  c->pool_set = &set;
  ++c->depth;
  // If the port leaves by the jump, f is cut short and control comes back here with a nonzero
  // value, so the clean-up below runs either way.
  if (setjmp(c->jump) == 0) f();
  --c->depth;
  // The context lets go of the set before it is released, so it does not keep a pointer to a dead
  // set.
  c->pool_set = nullptr;
  Flash_PoolSetRelease(&set);
}

TEST(FlashClock, TheWallClockRebasesAcrossUtcMidnightAndNeverGoesBack) {
  ZoneScope zone("UTC0");
  TestClock clock;
  clock.seconds = 20000LL * 86400 - 2;  // two seconds before midnight of day 20000
  // 0xFFFFF000 is 4096 ms short of the wrap, so the second step of 2500 ms crosses it, in the same
  // step as midnight.
  clock.ticks = 0xFFFFF000u;            // the engine clock wraps on the way
  UseClock(&clock);
  Flash_RebaseClock();
  const double base = 20000.0 * 86400000.0 - 2000.0;
  double last = 0;
  std::vector<double> seen;
  for (int k = 0; k < 6; ++k) {
    clock.ticks += 2500;  // the engine clock runs 2.5 s a step, the date 1 s
    clock.seconds += 1;
    // At step 2 the date stands at base + 2000, behind the 2500 already answered, so 2500 is
    // repeated. Step 3 adds 2500 to the new base of 2000 and gives 4500, and from there each step
    // adds 2500.
    const double t = Flash_GetTimeMs();
    EXPECT_GE(t, last) << k;
    last = t;
    seen.push_back(t - base);
  }
  // Same day: from the engine clock. At midnight the date sets it back to
  // 2000, which is not answered: the clock holds at 2500 and goes on.
  EXPECT_EQ(seen, (std::vector<double>{2500, 2500, 4500, 7000, 9500, 12000}));
  // The clock started on day 19999, two seconds before midnight, so 20000 shows that the base was
  // taken again on the new day.
  EXPECT_EQ(Flash_GetCallContext()->clock_base.days, 20000);
  Port_SetClockSource(nullptr);
}

TEST(FlashClock, ZoneLocaleAndDaylight) {
  ZoneScope zone("JST-9");
  // TZ counts hours west of Greenwich, so JST-9 lies nine hours east. The bias is in minutes with
  // the same sign, -540, and the offset is in milliseconds with the opposite one: 9 * 3600000 =
  // 32400000. The zone names no summer time, so the daylight offset is 0.
  EXPECT_EQ(Port_GetTimeZoneBias(), -540);
  EXPECT_EQ(Flash_GetZoneOffset(), 32400000.0);
  EXPECT_EQ(Flash_GetDaylightOffset(), 0.0);
  EXPECT_STREQ(Flash_GetLocaleName(), "ja");
  EXPECT_EQ(Flash_IsDoubleByteCodePage(1252), 1);
}

TEST(FlashText, LeadBytesOfShiftJis) {
  const struct {
    uint8_t byte;
    int lead;
  } cases[] = {{0x41, 0}, {0x7F, 0}, {0x80, 1}, {0x81, 1}, {0x9F, 1}, {0xA0, 0},
               {0xA5, 0}, {0xDF, 0}, {0xE0, 1}, {0xFC, 1}, {0xFF, 1}};
  // The cases sit on the edges of two ranges, 0x80 to 0x9F and 0xE0 to 0xFF. The bytes from 0xA0
  // to 0xDF between them stand alone.
  for (const auto& c : cases) EXPECT_EQ(Flash_IsLeadByte(c.byte), c.lead) << int(c.byte);
}

TEST(FlashText, Windows1252AgreesWithIconvAndKeepsTheUndefinedBytes) {
  iconv_t cd = iconv_open("UTF-8", "CP1252");
  ASSERT_NE(cd, iconv_t(-1));
  InEntry([&] {
    // Starts at 1, because a zero byte would end the text.
    for (int b = 1; b < 256; ++b) {
      char in[2] = {char(b), 0};
      char* got = Flash_NativeToUtf8(in, FLASH_TEXT_WINDOWS_1252);
      char out[8] = {};
      char* src = in;
      // Only the one byte is converted, without its terminator, so that the result holds nothing
      // but the character.
      size_t src_left = 1;
      char* dst = out;
      size_t dst_left = sizeof out;
      std::string expected;
      if (iconv(cd, &src, &src_left, &dst, &dst_left) == size_t(-1)) {
        // Undefined in the code page: the C1 control of the same value.
        expected = {char(0xC2), char(b)};
        // Puts the descriptor back into its initial state after the failure, so the next byte is
        // converted afresh.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
      } else {
        // iconv moves dst past what it wrote, so the distance from out is the length of the
        // character, which can be up to three bytes in this code page.
        expected.assign(out, size_t(dst - out));
      }
      EXPECT_EQ(std::string(got), expected) << b;
    }
  });
  iconv_close(cd);
}

TEST(FlashText, ConversionsGiveNewTextsNeverNull) {
  InEntry([] {
    const struct {
      const char* text;
      int32_t kind;  // NativeToUtf8 kind, or -1 / -2: Utf8ToNative Shift_JIS / Latin-1
      std::string expected;
    } cases[] = {
        {"\x80", 3, "\xE2\x82\xAC"},
        {"\xE9", 3, "\xC3\xA9"},
        {"abc", 3, "abc"},
        {"\x93\xFA\x96\x7B", 4, "\xE6\x97\xA5\xE6\x9C\xAC"},
        {"\x93\xFA", 6, "\xE6\x97\xA5"},
        {"abc", 7, ""},
        {"", 4, ""},
        {"\xE6\x97\xA5\xE6\x9C\xAC", -1, "\x93\xFA\x96\x7B"},
        {"caf\xC3\xA9", -2, "caf\xE9"},
    };
    for (const auto& c : cases) {
      char* got = c.kind >= 0 ? Flash_NativeToUtf8(c.text, c.kind)
                              : Flash_Utf8ToNative(c.text, c.kind == -2 ? 1 : 0);
      ASSERT_NE(got, nullptr);
      EXPECT_EQ(std::string(got), c.expected) << c.text << " " << c.kind;
    }
    // Nothing representable: an empty text, not a null.
    char* none = Flash_Utf8ToNative("\xF0\x9F\x98\x80", 1);
    ASSERT_NE(none, nullptr);
    // The bound admits one substitute byte as well as an empty text.
    EXPECT_LE(std::string(none).size(), 1u);
  });
}

// ---- Threads ----

Strings* g_debug = nullptr;
void Listen(const char* text) { g_debug->push_back(text); }

TEST(FlashThreads, StartedWithThreadsOffNeverRuns) {
  Strings log;
  g_debug = &log;
  Flash_SetDebugSink(Listen);
  // The context outlives a single test, so it is reset before threads_off is set and again at the
  // end; otherwise later threads would find them switched off.
  Flash_ResetCallContext();
  Flash_GetCallContext()->threads_off = 1;
  {
    TSafeThread thread;
    thread.Start([](void*) -> void* { ADD_FAILURE() << "ran"; return nullptr; }, nullptr);
    EXPECT_EQ(thread.IsRunning(), 0);
    EXPECT_EQ(thread.Stop(2000), 1);
  }
  // Stop reports twice: once for the call above and once when the thread object goes at the end of
  // the scope. That is why the log is compared only after the scope closes.
  EXPECT_EQ(log, (Strings{"TSafeThread::Start", "Warning: pthread_create shut off in Communicator",
                          "TSafeThread::Stop done", "TSafeThread::Stop done"}));
  EXPECT_EQ(Flash_GetCallContext()->thread_request, 0u);
  Flash_ResetCallContext();
  Flash_SetDebugSink(nullptr);
}

TEST(FlashThreads, AStartedThreadStopsByItsTimeoutAcrossTheTickWrap) {
  Strings log;
  g_debug = &log;
  Flash_SetDebugSink(Listen);
  Flash_ResetCallContext();
  // The second start is 64 ms before the tick count wraps, so a wait of 120 ms runs across it.
  // Comparing absolute times would go wrong there; the difference of unsigned counts does not.
  for (uint32_t start : {1000u, 0xFFFFFFC0u}) {
    TestClock clock;
    clock.ticks = start;
    // Each read moves the clock by 1 ms, so the wait ends by its own reading, without real time
    // passing.
    clock.step = 1;
    UseClock(&clock);
    log.clear();
    {
      TSafeThread thread;
      thread.Start([](void*) -> void* { ADD_FAILURE() << "ran"; return nullptr; }, nullptr);
      // The body fails the test if it ever runs, so this 1 tells that the thread counts as
      // started, not that its body was executed.
      EXPECT_EQ(thread.IsRunning(), 1);
      const uint32_t before = clock.ticks;
      EXPECT_EQ(thread.Stop(2000), 0);
      // 2000 sixtieths of a second: 120 ms of engine time.
      EXPECT_EQ(clock.ticks - before, 121u) << start;
    }
    EXPECT_EQ(log.back(), "TSafeThread::Stop timeout");
  }
  Port_SetClockSource(nullptr);
  Flash_SetDebugSink(nullptr);
}

// ---- The bitmap ----

using BitmapFixture = PortFixture;

// 101 pixels of two bytes make 202 bytes, rounded up to 204. Depth and format are set first
// because the bitmap takes its layout from them, and the stride is copied out before the bitmap
// goes.
int32_t StrideBody(NPP, PlatformPlayer* player, void*) {
  player->depth_code = FLASH_DEPTH_565;
  player->frame_format = 4;
  PlatformBitmap bitmap;
  Flash_BitmapInit(&bitmap, player, 101, 3);
  const int32_t stride = bitmap.stride;
  Flash_BitmapTerm(&bitmap);
  return stride;
}

TEST_F(BitmapFixture, SixteenBitRowsRoundToFourBytes) {
  int32_t stride = 0;
  ASSERT_EQ(Enter(&a_, StrideBody, nullptr, &stride), FLASH_ENTRY_DONE);
  EXPECT_EQ(stride, 204);
}

int32_t LockBody(NPP, PlatformPlayer* player, void*) {
  PlatformBitmap bitmap;
  Flash_BitmapInit(&bitmap, player, 0, 0);  // nothing allocated yet
  const int32_t locked = Flash_BitmapLock(&bitmap);
  Flash_BitmapTerm(&bitmap);
  return locked;
}

TEST_F(BitmapFixture, LockBeforeAnyResizeFails) {
  int32_t locked = -1;
  ASSERT_EQ(Enter(&a_, LockBody, nullptr, &locked), FLASH_ENTRY_DONE);
  EXPECT_EQ(locked, 0);
}

struct MaskCase {
  int32_t depth;
  int32_t format;
  uint32_t expected;  // first pixel after a white fill; 0 = untouched
};

// The bitmap is cleared first so that untouched pixels read as 0. The mask has one byte a row with
// the leftmost pixel in the top bit: 0xA0 is 10100000, pixels 0 and 2. Pixels 0 to 2 of row 0 and
// pixel 0 of row 1 are then read back.
int32_t MaskBody(NPP, PlatformPlayer* player, void* argument) {
  const auto* c = static_cast<const MaskCase*>(argument);
  player->depth_code = c->depth;
  player->frame_format = c->format;
  PlatformBitmap bitmap;
  Flash_BitmapInit(&bitmap, player, 8, 2);
  Flash_BitmapLock(&bitmap);
  std::memset(bitmap.locked, 0, size_t(bitmap.surface.stride) * 2);
  Flash_BitmapUnlock(&bitmap);
  const FlashMaskRect rect = {0, 8, 0, 2};
  const uint8_t mask[2] = {0xA0, 0x80};  // row 0: pixels 0 and 2; row 1: pixel 0
  Flash_DrawMask(&bitmap, 255, 255, 255, &rect, mask, 0, 0);
  Flash_BitmapLock(&bitmap);
  // Zeroed, so that a two-byte pixel copied into its slot leaves the upper half 0 and compares as
  // a plain number.
  uint32_t pixels[4] = {};
  const int bytes = c->depth == FLASH_DEPTH_32 ? 4 : 2;
  for (int k = 0; k < 3; ++k) std::memcpy(&pixels[k], bitmap.locked + k * bytes, size_t(bytes));
  std::memcpy(&pixels[3], bitmap.locked + bitmap.surface.stride, size_t(bytes));
  Flash_BitmapUnlock(&bitmap);
  Flash_BitmapTerm(&bitmap);
  // Pixel 1 lies between two set bits and must stay 0, while the other two must equal the first.
  // If nothing is drawn they are all 0 and the pattern still holds, which is how the 24-bit case
  // gets its 0.
  const bool pattern = pixels[1] == 0 && pixels[2] == pixels[0] && pixels[3] == pixels[0];
  return pattern ? int32_t(pixels[0]) : -1;
}

TEST_F(BitmapFixture, AWhiteMaskAtEachDepth) {
  const MaskCase cases[] = {
      {FLASH_DEPTH_565, 4, 0xFFFF},
      {FLASH_DEPTH_555, 6, 0x7FFF},
      {FLASH_DEPTH_32, 1, 0xFFFFFF},
      {FLASH_DEPTH_24, 1, 0},  // three-byte pixels: nothing is drawn
  };
  for (const MaskCase& c : cases) {
    int32_t first = -2;
    ASSERT_EQ(Enter(&a_, MaskBody, const_cast<MaskCase*>(&c), &first), FLASH_ENTRY_DONE);
    // A broken pattern returns -1, which becomes 0xFFFFFFFF here and matches none of the cases.
    // White fills all 16 bits at 565 but only 15 at 555, hence 0x7FFF.
    EXPECT_EQ(uint32_t(first), c.expected) << c.depth;
  }
}

// The arguments are left, top, width and height. The first two calls have no width or no height
// and must be dropped; only the 7 by 8 area may get through.
int32_t InvalidateBody(NPP, PlatformPlayer* player, void*) {
  Flash_InvalidateRect(player, 5, 6, 0, 10);
  Flash_InvalidateRect(player, 5, 6, 10, 0);
  Flash_InvalidateRect(player, 5, 6, 7, 8);
  return 0;
}

TEST_F(BitmapFixture, InvalidationReachesTheWindowOnlyWithAnArea) {
  // Without a window even the rectangle with an area is dropped, and the call still returns
  // normally.
  ASSERT_EQ(Enter(&b_, InvalidateBody), FLASH_ENTRY_DONE);
  EXPECT_TRUE(host_.log.empty());  // no window yet
  Window(&b_, 50, 50);
  ASSERT_EQ(Enter(&b_, InvalidateBody), FLASH_ENTRY_DONE);
  EXPECT_EQ(host_.log, (Strings{"invalidate 1 5,6 7x8", "update 1"}));
}

}  // namespace
