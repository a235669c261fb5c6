// Drives one SVG attribute grammar (chosen at build time by
// SVG_FUZZ_GRAMMAR) over any bytes: no read outside the value, no hang, a
// result of 0, -8 or -6 only; a refused value leaves scalar outputs as they
// were, and a failed list leaves its range void ({0, -1}); clamp counts stay
// within the number of bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/mem.h"
#include "svg/grammar.h"
#include "svg/raster/path.h"
#include "svg/raster/results.h"

// The numbers start at 1 because an undefined name counts as 0 in #if. A build that forgets
// SVG_FUZZ_GRAMMAR thus matches no branch and stops at the #error.
#define SVG_FUZZ_PATH 1
#define SVG_FUZZ_TRANSFORM 2
#define SVG_FUZZ_COLOR 3
#define SVG_FUZZ_LENGTH 4
#define SVG_FUZZ_POINTS 5
#define SVG_FUZZ_VIEWBOX 6
#define SVG_FUZZ_STYLE 7

namespace {

void Require(bool ok) {
  if (!ok) std::abort();
}

bool Ready() {
  static bool ready = [] {
    MemRegion region = {nullptr, 16 * 1024 * 1024};
    return Mem_InitHeapOverRegions(&region, -1) != nullptr;
  }();
  return ready;
}

// Shared by every grammar, so a parser that starts returning another code has to be allowed here.
void RequireResult(int result) {
  Require(result == SVG_DONE || result == SVG_MALFORMED || result == SVG_NO_MEMORY);
}

// The style branch never calls this, hence the attribute. The bound means at most one clamp a
// byte: a 5-byte value may report 0 to 5.
[[maybe_unused]] void RequireClamps(int32_t clamps, size_t size) {
  Require(clamps >= 0 && static_cast<size_t>(clamps) <= size);
}

// A scalar parser: on failure every output byte is as it was.
template <typename T, typename Parse>
void Scalar(const char* text, int32_t length, Parse parse) {
  T value;
  // The fill pattern makes a partial write visible: if a parser stores one field and then refuses
  // the text, the comparison with the copy fails.
  std::memset(&value, 0xA5, sizeof value);
  T before = value;
  int32_t clamps = 0;
  int result = parse(text, length, &value, &clamps);
  RequireResult(result);
  RequireClamps(clamps, size_t(length));
  if (result != SVG_DONE) Require(std::memcmp(&value, &before, sizeof value) == 0);
}

// A list parser writing into a fresh path, optionally after a first command.
template <typename Parse>
void List(const char* text, int32_t length, int first_kind, Parse parse) {
  GeoPath path;
  if (!Geo_PathInit(&path)) return;
  GeoPathRange range;
  GeoPathWriter writer;
  Geo_WriterBegin(&writer, &path, &range);
  // A negative first_kind leaves the path empty, so the parser adds its own commands. Otherwise a
  // command is opened first and the parsed numbers follow it.
  if (first_kind >= 0) Geo_WriterAddCommand(&writer, first_kind, 0);
  int32_t clamps = 0;
  int result = parse(text, length, &writer, &clamps);
  // The writer is ended on failure too, and the range is looked at only afterwards.
  Geo_WriterEnd(&writer);
  RequireResult(result);
  RequireClamps(clamps, size_t(length));
  // A count of -1 tells a refused list from an accepted one that holds 0 commands.
  if (result != SVG_DONE) Require(range.first == 0 && range.count == -1);
  if (result == SVG_DONE) {
    // Every command of a parsed list is complete and inside the path.
    GeoPathCursor cursor;
    Geo_CursorBegin(&cursor, &path, &range);
    int32_t commands = 0;
    while (Geo_CursorNext(&cursor)) ++commands;
    Geo_CursorEnd(&cursor);
    // Walking the range again has to find as many commands as the writer counted, so a cursor that
    // stops early at a broken command is caught.
    Require(commands == range.count);
  }
  Geo_PathFree(&path);
}

void Fuzz(const char* text, int32_t length) {
#if SVG_FUZZ_GRAMMAR == SVG_FUZZ_PATH
  List(text, length, -1, Svg_ParsePathData);
  // The segment parser takes a command kind as well, so the lambda fixes it to arcs and gives List
  // the four arguments it passes.
  List(text, length, -1, [](const char* t, int32_t n, GeoPathWriter* w, int32_t* c) {
    return Svg_ParsePathSegment(t, n, GEO_ARC, w, c);
  });
#elif SVG_FUZZ_GRAMMAR == SVG_FUZZ_TRANSFORM
  List(text, length, -1, Svg_ParseTransformList);
  Scalar<GeoMatrix>(text, length, Svg_ParseTransformMatrix);
#elif SVG_FUZZ_GRAMMAR == SVG_FUZZ_COLOR
  Scalar<SvgColor>(text, length, Svg_ParseColor);
  // Runs the paint grammar with the last argument 0 and then 1. The output is refilled each time,
  // so the second run can't pass on what the first one left.
  for (int allowed = 0; allowed < 2; ++allowed) {
    SvgPaintDesc paint;
    std::memset(&paint, 0xA5, sizeof paint);
    const SvgPaintDesc before = paint;
    int result = Svg_ParsePaint(text, length, &paint, allowed);
    RequireResult(result);
    if (result != SVG_DONE) Require(std::memcmp(&paint, &before, sizeof paint) == 0);
    if (result == SVG_DONE && paint.has_reference) {
      // The reference points into the caller's text instead of owning a copy, so the whole span
      // must lie inside the value.
      Require(paint.reference >= text && paint.reference_length >= 0 &&
              paint.reference + paint.reference_length <= text + length);
    }
  }
#elif SVG_FUZZ_GRAMMAR == SVG_FUZZ_LENGTH
  Scalar<Fx8>(text, length, Svg_ParseNumber);
  Scalar<Fx16>(text, length, Svg_ParseNumber16);
  Scalar<SvgLength>(text, length, Svg_ParseLength);
  // Two different marker values, so a pair whose first length was stored before the second was
  // refused is noticed.
  Fx8 pair[2] = {17, 19};
  int32_t clamps = 0;
  int result = Svg_ParseLengthPair(text, length, &pair[0], &pair[1], &clamps);
  RequireResult(result);
  if (result != SVG_DONE) Require(pair[0] == 17 && pair[1] == 19);
  GrowArray numbers;
  if (Coll_GrowArrayInit(&numbers, sizeof(Fx8), 0)) {
    RequireResult(Svg_ParseNumberList(text, length, &numbers, &clamps));
    RequireClamps(clamps, size_t(length));
    Coll_GrowArrayFree(&numbers);
  }
#elif SVG_FUZZ_GRAMMAR == SVG_FUZZ_POINTS
  // The same text is parsed twice, once after a move-to and once after a numbers command, since
  // the open command may change how the list is taken.
  List(text, length, GEO_MOVETO, Svg_ParseLengthList);
  List(text, length, GEO_NUMBERS, Svg_ParseLengthList);
#elif SVG_FUZZ_GRAMMAR == SVG_FUZZ_VIEWBOX
  Fx8 box[4] = {1, 2, 3, 4};
  int32_t clamps = 0;
  int result = Svg_ParseViewBox(text, length, box, &clamps);
  RequireResult(result);
  if (result != SVG_DONE) Require(box[0] == 1 && box[1] == 2 && box[2] == 3 && box[3] == 4);
  List(text, length, -1, Svg_ParseViewBoxPath);
  // 77 lies outside both accepted ranges, flags up to 3 and align 1 to 10. It shows a write on
  // failure and also a field left unset on success.
  SvgAspectRatio aspect = {77, 77};
  result = Svg_ParseAspectRatio(text, length, &aspect);
  RequireResult(result);
  if (result != SVG_DONE) Require(aspect.flags == 77 && aspect.align == 77);
  if (result == SVG_DONE) Require(aspect.flags <= 3 && aspect.align >= 1 && aspect.align <= 10);
#elif SVG_FUZZ_GRAMMAR == SVG_FUZZ_STYLE
  // The callback captures nothing, so the limits of the text reach it through the context pointer.
  struct Bounds {
    const char* begin;
    const char* end;
  } bounds = {text, text + length};
  int result = Svg_ParseStyle(
      text, length,
      [](const char* name, int32_t name_length, const char* value, int32_t value_length,
         void* context) {
        const Bounds* b = static_cast<const Bounds*>(context);
        Require(name_length >= 0 && value_length >= 0);
        Require(name >= b->begin && name + name_length <= b->end);
        Require(value >= b->begin && value + value_length <= b->end);
        // Each declaration's value goes through the paint grammar too.
        SvgPaintDesc paint;
        RequireResult(Svg_ParsePaint(value, value_length, &paint, 1));
        // A one-letter name makes the callback report SVG_ABSENT. The parse must still end with
        // SVG_DONE, so one refused declaration may not fail the whole style.
        return name_length == 1 ? static_cast<int>(SVG_ABSENT) : 0;
      },
      &bounds);
  Require(result == SVG_DONE);
#else
#error SVG_FUZZ_GRAMMAR names no grammar
#endif
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An empty input is let through, so each grammar also sees a length of 0. The cap of 65536 keeps
  // the cast to int32_t exact.
  if (!Ready() || size > 1 << 16) return 0;
  Fuzz(reinterpret_cast<const char*>(data), static_cast<int32_t>(size));
  return 0;
}
