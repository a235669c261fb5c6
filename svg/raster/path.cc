/*
 * Stores path-like data as commands in one growable array and their Fx8 values in another, each
 * command naming its run of values by first index and count. A writer notes the command count at
 * its start, appends at the end of both arrays and finally reports the commands added as a range.
 * Values always go to the last command, so two writers must not append to one path in turns. A
 * cursor holds both buffers locked from begin to end, and the path it walks must not grow
 * meanwhile. Copying, comparing, single-value access and the transform product are all built on
 * cursors.
 */
#include "svg/raster/path.h"

#include "base/bytes.h"
#include "base/mem.h"
#include "svg/raster/results.h"

namespace {

constexpr int32_t kGrowStep = 4096;  // bytes by which both arrays grow

// The buffer is reached through a second pointer because its block can move. Fetch the address
// anew after anything that may grow the array.
inline GeoPathCommand* Commands(GeoPath* path) {
  return static_cast<GeoPathCommand*>(*path->commands.buffer);
}

inline Fx8* Values(GeoPath* path) { return static_cast<Fx8*>(*path->values.buffer); }

// Counts only commands this writer added. With start 5 and count 5 it is false although command 4
// exists, which keeps a writer from extending the last command of an earlier range.
inline bool HasCommand(const GeoPathWriter* writer) {
  return writer->path->commands.count > writer->start;
}

// Needs at least one command in the path; on an empty array the index would be -1.
inline GeoPathCommand* LastCommand(GeoPathWriter* writer) {
  return &Commands(writer->path)[writer->path->commands.count - 1];
}

inline int Fail(GeoPathWriter* writer, int result) {
  writer->error = 1;
  return result;
}

// A range that lies inside the path's command array.
bool RangeInside(const GeoPath* path, const GeoPathRange* range) {
  // The negative tests turn away both special ranges, {-1, -1} and {0, -1}. The sum is taken in 64
  // bits so that a large first plus count cannot wrap round and pass.
  return range->first >= 0 && range->count >= 0 &&
         int64_t{range->first} + range->count <= path->commands.count;
}

// Drawing kinds accept whole repeats of their parameters, so 12 values complete a GEO_CURVETO as
// two segments while 8 do not. Transform kinds take fixed counts only.
bool CountCompletes(int kind, int32_t n) {
  switch (kind) {
    case GEO_MOVETO:
    case GEO_LINETO:
    case GEO_SMOOTH_QUADTO:
      return n >= 2 && n % 2 == 0;
    case GEO_CLOSEPATH:
      return n == 0;
    case GEO_HLINETO:
    case GEO_VLINETO:
      return n >= 1;
    case GEO_CURVETO:
      return n >= 6 && n % 6 == 0;
    case GEO_SMOOTH_CURVETO:
    case GEO_QUADTO:
      return n >= 4 && n % 4 == 0;
    case GEO_ARC:
      return n >= 7 && n % 7 == 0;
    case GEO_MATRIX:
      return n == 6;
    case GEO_TRANSLATE:
    case GEO_SCALE:
      return n == 1 || n == 2;
    case GEO_ROTATE:
      return n == 1 || n == 3;
    case GEO_SKEW_X:
    case GEO_SKEW_Y:
      return n == 1;
    case GEO_POINTS:
    case GEO_POINTS_OTHER:
      return n >= 0 && n % 2 == 0;
    case GEO_NUMBERS:
      return true;
    default:
      return false;
  }
}

// Copies between two different paths.
int CopyRangeBetween(GeoPath* source, const GeoPathRange* source_range, GeoPath* destination,
                     GeoPathRange* out_range, int with_values) {
  GeoPathWriter writer;
  // Begins before the range check so that out_range is set on every way out. A bad source range
  // still passes through the cursor and writer ends below, which keeps the locks paired and
  // reports {0, -1}.
  Geo_WriterBegin(&writer, destination, out_range);
  int result = SVG_DONE;
  if (!RangeInside(source, source_range)) result = Fail(&writer, SVG_MALFORMED);
  GeoPathCursor cursor;
  Geo_CursorBegin(&cursor, source, source_range);
  while (result == SVG_DONE && Geo_CursorNext(&cursor)) {
    // The first_value of this copy is not carried over: Geo_WriterAddCommand gives the new command
    // an index into the destination's own values.
    const GeoPathCommand command = *Geo_CursorCommand(&cursor);
    result = Geo_WriterAddCommand(&writer, command.kind, command.relative & 1);
    if (result != SVG_DONE) break;
    // Shape outlines keep more flags above the relative bit; a copy keeps them all.
    LastCommand(&writer)->relative = command.relative;
    if (!with_values) {
      result = Geo_WriterExtendValues(&writer, command.value_count);
      continue;
    }
    // The source arrays are locked and belong to another path, so their
    // addresses hold while the destination grows.
    const Fx8* values = Geo_CursorValues(&cursor);
    for (int32_t j = 0; j < command.value_count && result == SVG_DONE; ++j)
      result = Geo_WriterAddValue(&writer, values[j]);
  }
  Geo_CursorEnd(&cursor);
  Geo_WriterEnd(&writer);
  return result;
}

}  // namespace

int Geo_PathInit(GeoPath* path) {
  *path = GeoPath{};
  if (!Coll_GrowArrayInit(&path->commands, sizeof(GeoPathCommand), 0)) {
    Coll_GrowArrayFree(&path->commands);
    return 0;
  }
  if (!Coll_GrowArrayInit(&path->values, sizeof(Fx8), 0)) {
    Coll_GrowArrayFree(&path->commands);
    Coll_GrowArrayFree(&path->values);
    return 0;
  }
  Coll_GrowArraySetGranule(&path->commands, kGrowStep);
  Coll_GrowArraySetGranule(&path->values, kGrowStep);
  return 1;
}

void Geo_PathFree(GeoPath* path) {
  Coll_GrowArrayFree(&path->commands);
  Coll_GrowArrayFree(&path->values);
}

// The range pointer is kept until the writer ends, so it must stay valid that long; until then it
// reads {-1, -1}.
void Geo_WriterBegin(GeoPathWriter* writer, GeoPath* path, GeoPathRange* range) {
  writer->path = path;
  writer->start = path->commands.count;
  writer->range = range;
  writer->error = 0;
  *range = kGeoRangeNone;
}

void Geo_WriterEnd(GeoPathWriter* writer) {
  if (writer->error) {
    *writer->range = kGeoRangeFailed;
  } else {
    Geo_WriterEndRange(writer);
  }
}

// The count is a difference, so start 5 and 8 commands now give {5, 3}. Commands appended by
// anyone else since the start would be counted too.
void Geo_WriterEndRange(GeoPathWriter* writer) {
  *writer->range = GeoPathRange{writer->start, writer->path->commands.count - writer->start};
}

namespace {

// Makes room for n more elements, growing by half the array at least once
// past its high water: a document of many shapes fills its store in linear
// time, not by copying the whole store every few kilobytes. A failure here
// leaves the exact growth to the caller.
void Reserve(GrowArray* array, int32_t n) {
  const int32_t count = array->count;
  if (n <= 0 || int64_t{count} + n <= array->high_water) return;
  // Adds the larger of n and half the count: 1000 elements and n = 1 aim for 1500, n = 800 for
  // 1800.
  int64_t target = int64_t{count} + (n > count / 2 ? n : count / 2);
  // Gives up extra room beyond about 1 GiB, which also keeps the cast of target below within 32
  // bits.
  if (target * array->element_size > INT32_MAX / 2) return;
  // The count is raised only to obtain the room and then put back, so the caller's append still
  // starts at the old end.
  if (Coll_GrowArraySetCount(array, int32_t(target))) Coll_GrowArraySetCount(array, count);
}

}  // namespace

int Geo_WriterAddCommand(GeoPathWriter* writer, int kind, int relative) {
  // The first value index is the present end of the value array, where the next appended value
  // lands. A command without values therefore shares its index with the command after it.
  GeoPathCommand command = {static_cast<uint16_t>(kind), static_cast<uint16_t>(relative ? 1 : 0),
                            writer->path->values.count, 0};
  Reserve(&writer->path->commands, 1);
  if (Coll_GrowArrayAppend(&writer->path->commands, &command, 1) < 0)
    return Fail(writer, SVG_NO_MEMORY);
  return SVG_DONE;
}

int Geo_WriterAddValue(GeoPathWriter* writer, Fx8 value) {
  if (!HasCommand(writer)) return Fail(writer, SVG_MALFORMED);
  Reserve(&writer->path->values, 1);
  if (Coll_GrowArrayAppend(&writer->path->values, &value, 1) < 0)
    return Fail(writer, SVG_NO_MEMORY);
  // Raised only after the append succeeded, so the count never covers a value that was not stored.
  LastCommand(writer)->value_count += 1;
  return SVG_DONE;
}

// If y fails after x was stored, x stays in the command; the error flag then makes Geo_WriterEnd
// report the range as failed.
int Geo_WriterAddPoint(GeoPathWriter* writer, const GeoPoint* point) {
  int result = Geo_WriterAddValue(writer, point->x);
  return result != SVG_DONE ? result : Geo_WriterAddValue(writer, point->y);
}

int Geo_WriterAddPointInt(GeoPathWriter* writer, int32_t x, int32_t y) {
  GeoPoint point = {Fx_FromInt(x), Fx_FromInt(y)};
  return Geo_WriterAddPoint(writer, &point);
}

int Geo_PathLastCommandComplete(const GeoPathWriter* writer) {
  if (!HasCommand(writer)) return 1;
  GeoPathCommand command;
  Coll_GrowArrayGet(&writer->path->commands, writer->path->commands.count - 1, &command);
  return CountCompletes(command.kind, command.value_count);
}

// Works by moving the end of the value array, which is also the end of the last command's run. Old
// values keep their places, and a negative n drops values from the tail.
int Geo_WriterExtendValues(GeoPathWriter* writer, int32_t n) {
  if (!HasCommand(writer)) return Fail(writer, SVG_MALFORMED);
  GrowArray* values = &writer->path->values;
  const int32_t old_count = values->count;
  const int32_t command_count = LastCommand(writer)->value_count;
  // Stops a shrink from reaching into the previous command's values: with 6 values, n = -6 is
  // accepted and -7 is not.
  if (int64_t{command_count} + n < 0) return Fail(writer, SVG_MALFORMED);
  // Keeps the array's size in bytes within 32 bits, and with it the sums and the clearing length
  // below.
  if (int64_t{old_count} + n > INT32_MAX / int32_t{sizeof(Fx8)}) return Fail(writer, SVG_NO_MEMORY);
  Reserve(values, n);
  if (!Coll_GrowArraySetCount(values, old_count + n)) return Fail(writer, SVG_NO_MEMORY);
  // New values are zero rather than whatever the buffer held before.
  if (n > 0) Mem_Set(Values(writer->path) + old_count, 0, n * int32_t{sizeof(Fx8)});
  LastCommand(writer)->value_count = command_count + n;
  return SVG_DONE;
}

// Shrinking is extending by the negated n: 10 values shrunk by 4 leave 6.
int Geo_WriterShrinkValues(GeoPathWriter* writer, int32_t n) {
  return Geo_WriterExtendValues(writer, Fx_NegWrap(n));
}

void Geo_WriterLockValues(GeoPathWriter* writer, Fx8** out_address, int32_t* out_count) {
  Fx8* base = static_cast<Fx8*>(Mem_LockBuffer(writer->path->values.buffer));
  // The lock is already taken here, so Geo_WriterUnlockValues is due even when the answer is null
  // and 0.
  if (!HasCommand(writer)) {
    *out_address = nullptr;
    *out_count = 0;
    return;
  }
  const GeoPathCommand* last = LastCommand(writer);
  *out_address = base + last->first_value;
  *out_count = last->value_count;
}

void Geo_WriterUnlockValues(GeoPathWriter* writer) {
  Mem_UnlockBuffer(writer->path->values.buffer);
}

int Geo_WriterReserve(GeoPathWriter* writer, GeoValueWindow* window, int32_t n) {
  *window = GeoValueWindow{nullptr, 0, 0, 0};
  // A negative n would make the extension below cut values off instead of reserving them.
  if (n < 0) {
    Fail(writer, SVG_MALFORMED);
    return 0;
  }
  // Read before extending, since the count afterwards includes the reservation. A command of 2
  // values with 6 reserved has previous 2 and count 8, and the caller fills from address + 2.
  const int32_t previous = HasCommand(writer) ? LastCommand(writer)->value_count : 0;
  if (Geo_WriterExtendValues(writer, n) != SVG_DONE) return 0;
  int32_t count;
  // Locked only after the growth, which may move the buffer. The lock lasts until
  // Geo_WriterRelease, so nothing may be appended to the path while the window is open.
  Geo_WriterLockValues(writer, &window->address, &count);
  window->previous = previous;
  window->reserved = n;
  return 1;
}

int Geo_WriterRelease(GeoPathWriter* writer, GeoValueWindow* window) {
  // A null address means the window never opened or was already released, so neither the unlock
  // nor the shrink is repeated.
  if (window->address == nullptr) return SVG_DONE;
  // The unlock must come before the shrink, which resizes the array. With 6 reserved and 4 filled,
  // the last 2 values are given back.
  Geo_WriterUnlockValues(writer);
  window->address = nullptr;
  int32_t unused = window->reserved - window->filled;
  return unused > 0 ? Geo_WriterShrinkValues(writer, unused) : SVG_DONE;
}

// Locks both buffers even when the range is refused, so each begin needs its Geo_CursorEnd. The
// cursor starts one before the first command, and Geo_CursorNext must answer 1 before a command or
// value is read.
void Geo_CursorBegin(GeoPathCursor* cursor, GeoPath* path, const GeoPathRange* range) {
  cursor->path = path;
  cursor->range = *range;
  // A range outside the path walks nothing.
  if (!RangeInside(path, range)) cursor->range.count = 0;
  cursor->commands = static_cast<GeoPathCommand*>(Mem_LockBuffer(path->commands.buffer));
  cursor->values = static_cast<Fx8*>(Mem_LockBuffer(path->values.buffer));
  cursor->index = cursor->range.first - 1;
}

void Geo_CursorResume(GeoPathCursor* cursor, const GeoPathCursor* saved) {
  // Taken out first because Geo_CursorBegin resets the index, and cursor and saved may be the same
  // object. The resumed cursor takes locks of its own. One saved after its walk ended starts over,
  // its index being first - 1.
  const int32_t index = saved->index;
  Geo_CursorBegin(cursor, saved->path, &saved->range);
  cursor->index = index;
}

int Geo_CursorNext(GeoPathCursor* cursor) {
  const int32_t next = cursor->index + 1;
  // The null test keeps a finished cursor finished; the rewound index alone would let the walk
  // begin again. For {5, 3} the index runs 5, 6, 7 and then returns to 4, with the buffers still
  // locked.
  if (cursor->commands != nullptr && next >= cursor->range.first &&
      next < cursor->range.first + cursor->range.count) {
    cursor->index = next;
    return 1;
  }
  cursor->index = cursor->range.first - 1;
  cursor->commands = nullptr;
  cursor->values = nullptr;
  return 0;
}

// Unlocks through the path rather than the cursor's addresses, which are already null after a full
// walk. It thus serves both a finished walk and an early break.
void Geo_CursorEnd(GeoPathCursor* cursor) {
  Mem_UnlockBuffer(cursor->path->values.buffer);
  Mem_UnlockBuffer(cursor->path->commands.buffer);
  cursor->commands = nullptr;
  cursor->values = nullptr;
}

int Geo_PathCopyRange(GeoPath* source, const GeoPathRange* source_range, GeoPath* destination,
                      GeoPathRange* out_range, int with_values) {
  if (source != destination)
    return CopyRangeBetween(source, source_range, destination, out_range, with_values);
  // Appending to the path being read would grow arrays the cursor holds
  // locked: go through a temporary path.
  GeoPath temporary;
  if (!Geo_PathInit(&temporary)) {
    *out_range = kGeoRangeFailed;
    return SVG_NO_MEMORY;
  }
  GeoPathRange middle;
  int result = CopyRangeBetween(source, source_range, &temporary, &middle, with_values);
  // CopyRangeBetween reports out_range itself. When the first copy fails the destination is never
  // touched, so the failed range is set by hand.
  if (result == SVG_DONE) {
    result = CopyRangeBetween(&temporary, &middle, destination, out_range, with_values);
  } else {
    *out_range = kGeoRangeFailed;
  }
  Geo_PathFree(&temporary);
  return result;
}

// Overwrites values in place without growing anything. Each command is checked just before its
// move, so a mismatch leaves the earlier commands already copied. A longer destination is fine:
// with 3 source and 5 destination commands, the last 2 stay as they were.
int Geo_PathCopyValues(GeoPath* source, const GeoPathRange* source_range, GeoPath* destination,
                       const GeoPathRange* destination_range) {
  GeoPathCursor from, to;
  Geo_CursorBegin(&from, source, source_range);
  Geo_CursorBegin(&to, destination, destination_range);
  int result = SVG_DONE;
  while (Geo_CursorNext(&from)) {
    if (!Geo_CursorNext(&to)) {
      result = SVG_MALFORMED;
      break;
    }
    const GeoPathCommand* a = Geo_CursorCommand(&from);
    const GeoPathCommand* b = Geo_CursorCommand(&to);
    if (a->kind != b->kind || a->value_count != b->value_count) {
      result = SVG_MALFORMED;
      break;
    }
    // The same path may hold both ranges, even the same command.
    Mem_Move(Geo_CursorValues(&to), Geo_CursorValues(&from),
             a->value_count * int32_t{sizeof(Fx8)});
  }
  Geo_CursorEnd(&to);
  Geo_CursorEnd(&from);
  return result;
}

int Geo_PathRangesEqual(GeoPath* a, const GeoPathRange* range_a, GeoPath* b,
                        const GeoPathRange* range_b, int compare_values) {
  GeoPathCursor ca, cb;
  Geo_CursorBegin(&ca, a, range_a);
  Geo_CursorBegin(&cb, b, range_b);
  int equal = 1;
  for (;;) {
    // Both cursors step before the comparison, so ranges of different length differ when the
    // shorter one ends. A range outside its path walks nothing and so equals an empty one.
    int more_a = Geo_CursorNext(&ca);
    int more_b = Geo_CursorNext(&cb);
    if (more_a != more_b) {
      equal = 0;
      break;
    }
    if (!more_a) break;
    const GeoPathCommand* x = Geo_CursorCommand(&ca);
    const GeoPathCommand* y = Geo_CursorCommand(&cb);
    // The counts are compared before the values, so one byte length fits both runs. All flag bits
    // of relative take part, not just bit 0.
    if (x->kind != y->kind || x->relative != y->relative || x->value_count != y->value_count ||
        (compare_values && x->value_count > 0 &&
         Mem_Compare(Geo_CursorValues(&ca), Geo_CursorValues(&cb),
                     x->value_count * int32_t{sizeof(Fx8)}) != 0)) {
      equal = 0;
      break;
    }
  }
  Geo_CursorEnd(&cb);
  Geo_CursorEnd(&ca);
  return equal;
}

namespace {

// Stands the cursor on command i of the range, as i + 1 steps would: 1, or
// 0 when the range ends first.
int SeekCommand(GeoPathCursor* cursor, int32_t i) {
  // Jumps straight to the command. The count is already 0 for a range outside the path, so every i
  // fails there; with first 5, i = 2 gives index 7.
  if (i < 0 || i >= cursor->range.count || cursor->commands == nullptr) return 0;
  cursor->index = cursor->range.first + i;
  return 1;
}

}  // namespace

int Geo_PathGetValue(GeoPath* path, const GeoPathRange* range, int32_t i, int32_t j, Fx8* out) {
  GeoPathCursor cursor;
  Geo_CursorBegin(&cursor, path, range);
  int result = SVG_MALFORMED;
  // The order of the tests matters: the command may be read only once SeekCommand has placed the
  // cursor. On failure out is left unchanged.
  if (SeekCommand(&cursor, i) && j >= 0 && j < Geo_CursorCommand(&cursor)->value_count) {
    *out = Geo_CursorValues(&cursor)[j];
    result = SVG_DONE;
  }
  Geo_CursorEnd(&cursor);
  return result;
}

int Geo_PathSetValue(GeoPath* path, const GeoPathRange* range, int32_t i, int32_t j, Fx8 value) {
  GeoPathCursor cursor;
  Geo_CursorBegin(&cursor, path, range);
  int result = SVG_MALFORMED;
  if (SeekCommand(&cursor, i) && j >= 0 && j < Geo_CursorCommand(&cursor)->value_count) {
    // Writes straight into the locked array; neither the counts nor the other commands change.
    Geo_CursorValues(&cursor)[j] = value;
    result = SVG_DONE;
  }
  Geo_CursorEnd(&cursor);
  return result;
}

int Geo_MatrixFromTransformList(GeoPath* path, const GeoPathRange* range, GeoMatrix* out) {
  GeoMatrix matrix;
  // Starting from identity makes an empty range, or one outside the path, give the identity
  // matrix.
  Geo_MatrixIdentity(&matrix);
  GeoMatrixAccumulator accumulator;
  Geo_AccumInit(&accumulator, &matrix);
  GeoPathCursor cursor;
  Geo_CursorBegin(&cursor, path, range);
  while (Geo_CursorNext(&cursor)) {
    const GeoPathCommand* command = Geo_CursorCommand(&cursor);
    Geo_AccumApply(&accumulator, command->kind, Geo_CursorValues(&cursor), command->value_count);
  }
  Geo_CursorEnd(&cursor);
  // The accumulator was set up on the local matrix, so it is ended before the result is copied to
  // out.
  Geo_AccumTerm(&accumulator);
  *out = matrix;
  return SVG_DONE;
}
