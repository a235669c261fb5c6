// Command lists: the one storage form of path data, point lists, transform
// lists, number lists, the rasteriser's outlines and animated values.
//
// Does not: take locks (one thread), roll back a failed write (values
// appended before a failure stay; the range reports as failed), or keep an
// address across an append: the two arrays are movable heap buffers, so
// addresses are good only while a cursor, a value window or
// Geo_WriterLockValues holds them locked.
//
// A GeoPath holds commands (a kind, a relative flag and a run of Fx8 values)
// in two growable arrays that grow by 4096 bytes. A command's values are
// contiguous and follow those of the command before it. Several ranges of
// commands may share one path, each described by a GeoPathRange. A writer
// appends one range; a cursor walks one.
//
// Results: 0 done, -6 out of memory (SVG_NO_MEMORY), -8 malformed or
// mismatched (SVG_MALFORMED); every writer failure also sets its sticky error
// flag, so that Geo_WriterEnd reports the range {0, -1}.
#pragma once

#include <cstdint>

#include "base/arrays.h"
#include "svg/raster/fixed.h"
#include "svg/raster/geometry.h"

// Command kinds, with the value counts that complete them.
enum GeoPathKind : uint16_t {
  GEO_MOVETO = 0,               // M m, and point lists: at least 2, even
  GEO_CLOSEPATH = 1,            // Z z: 0
  GEO_LINETO = 2,               // L l: at least 2, even
  GEO_HLINETO = 3,              // H h: at least 1
  GEO_VLINETO = 4,              // V v: at least 1
  GEO_CURVETO = 5,              // C c: a positive multiple of 6
  GEO_SMOOTH_CURVETO = 6,       // S s: a positive multiple of 4
  GEO_QUADTO = 7,               // Q q: a positive multiple of 4
  GEO_SMOOTH_QUADTO = 8,        // T t: at least 2, even
  GEO_ARC = 9,                  // A a: a positive multiple of 7
  GEO_MATRIX = 10,              // matrix(a b c d e f): exactly 6
  GEO_TRANSLATE = 11,           // 1 or 2
  GEO_SCALE = 12,               // 1 or 2
  GEO_ROTATE = 13,              // angle, or angle cx cy: 1 or 3
  GEO_SKEW_X = 14,              // 1
  GEO_SKEW_Y = 15,              // 1
  GEO_POINTS = 16,              // a run of points (the rasteriser's outlines): even, 0 allowed
  GEO_POINTS_OTHER = 17,        // a second kind of point run: even, 0 allowed
  GEO_NUMBERS = 18,             // a plain number list: any count
  GEO_NOT_A_COMMAND = 19,       // a letter that is no path command: never complete
};

struct GeoPathCommand {
  uint16_t kind;         // GeoPathKind
  uint16_t relative;     // bit 0: the path letter was lower case; shape outlines add flags above it
  int32_t first_value;   // index of its first value in the value array
  int32_t value_count;   // number of values
};
static_assert(sizeof(GeoPathCommand) == 12, "commands are stored as 12 bytes");

struct GeoPath {
  GrowArray commands;  // GeoPathCommand elements
  GrowArray values;    // Fx8 elements
};

// {-1, -1}: no range yet; {0, -1}: a range whose writing failed.
struct GeoPathRange {
  int32_t first;  // index of the first command
  int32_t count;  // number of commands
};

inline constexpr GeoPathRange kGeoRangeNone = {-1, -1};
inline constexpr GeoPathRange kGeoRangeFailed = {0, -1};

struct GeoPathWriter {
  GeoPath* path;        // the path appended to
  int32_t start;        // command count when the writer began
  GeoPathRange* range;  // where the writer reports its range
  int32_t error;        // sticky: 1 once an append failed
};

// A window of reserved values of the last command, filled through address.
struct GeoValueWindow {
  Fx8* address;      // the last command's first value; the value array is locked; null when none
  int32_t previous;  // values that command had before the reservation
  int32_t filled;    // values the caller has written since (at address + previous + filled)
  int32_t reserved;  // values reserved
};

struct GeoPathCursor {
  GeoPath* path;             // the path walked
  GeoPathRange range;        // the range walked
  GeoPathCommand* commands;  // locked command array; null after the end
  Fx8* values;               // locked value array; null after the end
  int32_t index;             // current command, first - 1 before the first
};

// Paths.
int Geo_PathInit(GeoPath* path);  // 1, or 0 with nothing allocated
void Geo_PathFree(GeoPath* path);
inline int32_t Geo_PathCommandCount(const GeoPath* path) { return path->commands.count; }
inline int32_t Geo_PathValueCount(const GeoPath* path) { return path->values.count; }

// Writing.
void Geo_WriterBegin(GeoPathWriter* writer, GeoPath* path, GeoPathRange* range);
void Geo_WriterEnd(GeoPathWriter* writer);       // {start, added}, or {0, -1} after an error
void Geo_WriterEndRange(GeoPathWriter* writer);  // {start, added} whatever the error flag
int Geo_WriterAddCommand(GeoPathWriter* writer, int kind, int relative);
int Geo_WriterAddValue(GeoPathWriter* writer, Fx8 value);  // -8 before any command
int Geo_WriterAddPoint(GeoPathWriter* writer, const GeoPoint* point);
int Geo_WriterAddPointInt(GeoPathWriter* writer, int32_t x, int32_t y);
// 1 when the writer has added no command yet or its last command's value
// count completes its kind, else 0.
int Geo_PathLastCommandComplete(const GeoPathWriter* writer);
// Adds n values to the last command (new values are 0); n may be negative
// down to the command's own count.
int Geo_WriterExtendValues(GeoPathWriter* writer, int32_t n);
int Geo_WriterShrinkValues(GeoPathWriter* writer, int32_t n);
// Locks the value array: the last command's first value and its count
// (null and 0 when the writer has added no command).
void Geo_WriterLockValues(GeoPathWriter* writer, Fx8** out_address, int32_t* out_count);
void Geo_WriterUnlockValues(GeoPathWriter* writer);
// Extends the last command by n values and opens a window on them: 1, or 0
// with a null address and the error flag.
int Geo_WriterReserve(GeoPathWriter* writer, GeoValueWindow* window, int32_t n);
// Unlocks and gives back the reserved values not filled; the shrink's result.
int Geo_WriterRelease(GeoPathWriter* writer, GeoValueWindow* window);

// Walking. A range that does not lie inside the path walks nothing.
void Geo_CursorBegin(GeoPathCursor* cursor, GeoPath* path, const GeoPathRange* range);
void Geo_CursorResume(GeoPathCursor* cursor, const GeoPathCursor* saved);
// Steps to the next command: 1 while inside the range; at the end 0, the
// index back at first - 1 and both addresses cleared.
int Geo_CursorNext(GeoPathCursor* cursor);
void Geo_CursorEnd(GeoPathCursor* cursor);
// The current command and its values (valid while the cursor stands on one).
inline const GeoPathCommand* Geo_CursorCommand(const GeoPathCursor* cursor) {
  return &cursor->commands[cursor->index];
}
inline Fx8* Geo_CursorValues(const GeoPathCursor* cursor) {
  return cursor->values + cursor->commands[cursor->index].first_value;
}

// Whole ranges.
// Appends a copy of the source range's commands (with_values: and values;
// else as many values, all 0); also into the source's own path.
int Geo_PathCopyRange(GeoPath* source, const GeoPathRange* source_range, GeoPath* destination,
                      GeoPathRange* out_range, int with_values);
// Copies values command by command; kinds and counts must match (relative
// flags need not); 0 when the source range ends, -8 on a mismatch or when
// the destination range ends first.
int Geo_PathCopyValues(GeoPath* source, const GeoPathRange* source_range, GeoPath* destination,
                       const GeoPathRange* destination_range);
// 1 when both ranges have the same commands (kind, relative flag, count and,
// with compare_values, values).
int Geo_PathRangesEqual(GeoPath* a, const GeoPathRange* range_a, GeoPath* b,
                        const GeoPathRange* range_b, int compare_values);
// Value j of command i of the range: 0, or -8 when either is out of range.
int Geo_PathGetValue(GeoPath* path, const GeoPathRange* range, int32_t i, int32_t j, Fx8* out);
int Geo_PathSetValue(GeoPath* path, const GeoPathRange* range, int32_t i, int32_t j, Fx8 value);
// The product of the range's transform commands, left to right. 0.
int Geo_MatrixFromTransformList(GeoPath* path, const GeoPathRange* range, GeoMatrix* out);
