/*
 * Finds web addresses, telephone numbers and mail addresses in buffered text, and runs several
 * such detectors side by side as one filter. A detector answers STRM_TOKEN for a match, STRM_USED
 * for text to pass as plain, and STRM_NEED_MORE when a candidate touches the end of input that is
 * not final. The multiplexer gives each registered detector its own read position over a growing
 * region, settles overlaps by priority, then emits matches and the plain gaps between them in text
 * order. Matchers have to be registered before the multiplexer filter is created, since it builds
 * its detectors then.
 */
#include "base/text_detect.h"

#include <cstring>

#include "base/bytes.h"
#include "base/charset.h"
#include "base/cs_japanese.h"
#include "base/mem.h"
#include "base/text_scan.h"

namespace {

constexpr int32_t kNoLimit = 0x7FFFFFFF;

// One character of the text: its signed length, and its ASCII value (-1
// none); in a Japanese charset a full-width form counts by its narrow form.
int32_t ReadAscii(int32_t charset, const uint8_t* p, int32_t n, int* ascii) {
  *ascii = -1;
  if (n < 1) return 0;
  CharInfo c;
  int32_t length = Cs_ReadChar(&c, p, n, charset);
  if (length == 0) return 0;
  // A negative result still tells how far to step: callers that go on add its absolute value and
  // let the character match nothing.
  if (c.length < 0) return -length;
  if (c.klass == CS_CLASS_ASCII) {
    *ascii = c.bytes[0];
  } else if ((charset == CS_SHIFT_JIS || charset == CS_EUC_JP) && c.length >= 2) {
    uint8_t narrow[8];
    CsText text = {p, c.length};
    // Only a conversion to exactly one printable byte counts, so a full-width "0" is seen as "0".
    // The length returned stays that of the wide form.
    if (Cs_JpToHalfWidth(narrow, &text, charset) == 1 && narrow[0] >= 0x20 && narrow[0] < 0x7F)
      *ascii = narrow[0];
  }
  return length;
}

inline int32_t Abs(int32_t v) {
  return v < 0 ? -v : v;
}

// Common detector instance: the class, then the token.
struct Detector {
  // The callbacks cast their Filter pointer to Detector, so this member has to stay first.
  Filter base;        // the class
  FilterToken token;  // the current token
};

FilterToken* DetectorOutput(Filter* filter) {
  return &reinterpret_cast<Detector*>(filter)->token;
}

// The process functions read this mode back from the token as the charset of the text. It is
// written after the reset so that it holds whatever the reset leaves there.
void DetectorSetMode(Filter* filter, int32_t mode) {
  FilterToken* token = DetectorOutput(filter);
  Strm_ResetToken(token);
  token->mode = mode;
}

void SetToken(Filter* filter, int32_t kind, const uint8_t* data, int32_t length) {
  FilterToken* token = DetectorOutput(filter);
  token->kind = kind;
  token->data = data;
  token->length = length;
}

// The plain ending of a detector step: the read position up to `scan`.
int Plain(Filter* filter, PipeSource* source, int32_t scan) {
  ByteWindow* w = Strm_SourceWindow(source);
  // With the read position at 10 and `scan` at 14, four bytes go out, and what starts at 14 is
  // looked at again on the next call.
  if (scan > w->read) {
    SetToken(filter, 0, w->data + w->read, scan - w->read);
    return STRM_USED;
  }
  // Nothing can be released before `scan`. Input that is not final waits for more bytes; final
  // input is passed whole, since nothing can complete a match in it any more.
  if (!source->final_flag || w->end <= w->read) return STRM_NEED_MORE;
  SetToken(filter, 0, w->data + w->read, w->end - w->read);
  return STRM_USED;
}

// Web addresses --------------------------------------------------------------------

bool IsTerminator(int32_t charset, const uint8_t* p, int32_t n, int32_t* length) {
  CharInfo c;
  *length = Cs_ReadChar(&c, p, n, charset);
  // An unreadable character counts as one byte, so that a loop stepping by this length does not
  // stall.
  if (*length == 0) *length = 1;
  return c.length < 1 || c.klass != CS_CLASS_ASCII || Str_CharHasClass(c.bytes[0], 0x204);
}

// Looks for an "h", tests the prefix there and extends to the next terminator. The token may begin
// after the read position; the multiplexer later turns the skipped text into a plain range.
int UrlProcess(Filter* filter, PipeSource* source) {
  const auto* cls = reinterpret_cast<const UrlDetectorClass*>(filter->filter_class);
  ByteWindow* w = Strm_SourceWindow(source);
  int32_t charset = DetectorOutput(filter)->mode;
  const uint8_t* d = w->data;
  int32_t scan = w->read, end = w->end;
  while (scan < end) {
    int ascii;
    int32_t length = ReadAscii(charset, d + scan, end - scan, &ascii);
    if (length == 0) break;
    if (ascii != 'h' && ascii != 'H') {
      scan += Abs(length);
      continue;
    }
    if (end - scan < 8) break;
    auto starts = [&](const char* prefix) {
      return Str_SpanStartsWithCStrNoCase(reinterpret_cast<const char*>(d + scan), end - scan,
                                          prefix);
    };
    if (!starts("http://") && !starts("https://")) {
      scan += length;
      continue;
    }
    int32_t stop = scan;
    bool found = false;
    while (stop < end) {
      int32_t k;
      if (IsTerminator(charset, d + stop, end - stop, &k)) {
        found = true;
        break;
      }
      stop += k;
    }
    if (!found && !source->final_flag) {
      // Releasing the earlier text first leaves only the unfinished address to be kept in the
      // window.
      if (scan > w->read) return Plain(filter, source, scan);
      return STRM_NEED_MORE;  // the address may go on
    }
    // An address over the limit goes out as plain together with the text before it, so it is not
    // searched again. Zero or a negative limit means none.
    if (cls->max_length > 0 && stop - scan > cls->max_length) return Plain(filter, source, stop);
    SetToken(filter, 0, d + scan, stop - scan);
    return STRM_TOKEN;
  }
  return Plain(filter, source, scan);
}

// Telephone numbers ----------------------------------------------------------------

int PhoneDigit(uint8_t c) {
  return Str_IsDigit(c) || c == '#' || c == '*';
}
int PhoneSeparator(uint8_t c) {
  return c == '(' || c == ')' || c == '-' || c == '.';
}
int PhoneLead(uint8_t c) {
  return c == '+' || c == '0' || c == '#' || c == '*';
}
// This is wider than letters: "+" and a space pass too. PhoneProcess therefore also requires the
// character to be in `initials`.
int PhoneLetter(uint8_t c) {
  return !PhoneDigit(c) && !PhoneSeparator(c);
}

struct PhoneMatch {
  int32_t status;  // STRM_* when decided here, -1 to go on
  int32_t end;     // where the scheme ends
};

// Whether a registered scheme starts at `at`; NEED_MORE when the text ends
// before a ":" could show.
PhoneMatch MatchScheme(const PhoneDetectorClass* cls, int32_t charset, const uint8_t* d, int32_t at,
                       int32_t end, int final_flag) {
  // At most 16 characters are collected, the ":" included. Registered names carry their ":" as
  // well, so "tel:" is compared as four characters.
  char name[17];
  int32_t k = 0, pos = at;
  bool full_width = cls->flags & 1;
  while (pos < end && pos - at <= 17) {
    int ascii;
    // Without the flag each byte is one character and bytes from 0x80 up rule a scheme out. With
    // it, full-width letters count by their narrow form while `pos` moves by their real length.
    int32_t length = full_width ? ReadAscii(charset, d + pos, end - pos, &ascii)
                                : (ascii = d[pos] < 0x80 ? d[pos] : -1, 1);
    if (length <= 0 || ascii < 0 || k >= 16) return {-1, at};
    name[k++] = char(ascii);
    pos += length;
    if (ascii == ':') {
      for (int32_t i = 0; i < cls->scheme_count; ++i)
        if (Str_SpanEqualsCStrNoCase(name, k, cls->schemes[i].name)) return {-1, pos};
      return {-1, at};
    }
  }
  if (pos >= end && !final_flag) return {STRM_NEED_MORE, at};
  return {-1, at};
}

// A candidate starts at a scheme or at a lead character, is extended as far as digits and single
// separators reach, and is only then measured against the digit limits of its kind.
int PhoneProcess(Filter* filter, PipeSource* source) {
  const auto* cls = reinterpret_cast<const PhoneDetectorClass*>(filter->filter_class);
  ByteWindow* w = Strm_SourceWindow(source);
  int32_t charset = DetectorOutput(filter)->mode;
  const uint8_t* d = w->data;
  int32_t scan = w->read, end = w->end;
  int final_flag = source->final_flag;
  while (scan < end) {
    int ascii;
    int32_t length = ReadAscii(charset, d + scan, end - scan, &ascii);
    if (length == 0) break;
    // strchr also finds the closing null of the string, so a zero character has to be excluded
    // first.
    bool initial = ascii > 0 && std::strchr(cls->initials, ascii) != nullptr;
    if (length < 0 || ascii < 0 || (!initial && !cls->lead(uint8_t(ascii)))) {
      scan += Abs(length);
      continue;
    }
    int32_t start = scan, kind, pos = scan + length, digits = 0;
    if (initial && cls->letter(uint8_t(ascii))) {
      PhoneMatch m = MatchScheme(cls, charset, d, scan, end, final_flag);
      if (m.status == STRM_NEED_MORE)
        return scan > w->read ? Plain(filter, source, scan) : STRM_NEED_MORE;
      // An initial that opens no scheme is passed as one ordinary character, so in "Ttel:" the
      // scheme is still found at the second letter.
      if (m.end == scan) {
        scan += length;
        continue;
      }
      kind = PHONE_SCHEME;
      pos = m.end;
      int32_t k = ReadAscii(charset, d + pos, end - pos, &ascii);
      if (k > 0 && ascii >= 0 && cls->lead(uint8_t(ascii))) {  // "+" after the scheme is part of it
        // "+" counts as one digit, as it does for a number without a scheme: "tel:+12345" ends
        // with a count of 6.
        digits += cls->digit(uint8_t(ascii)) || ascii == '+';
        pos += k;
      }
    } else {
      kind = ascii == '+' ? PHONE_INTERNATIONAL : ascii == '0' ? PHONE_NATIONAL : PHONE_SERVICE;
      digits = 1;  // the lead: a digit, or "+" counting as one
    }
    // Extend: digit runs whole, a separator only before a digit.
    bool open_end = false;
    while (pos < end) {
      int32_t k = ReadAscii(charset, d + pos, end - pos, &ascii);
      if (k <= 0 || ascii < 0) {
        open_end = k == 0;
        break;
      }
      if (cls->digit(uint8_t(ascii))) {
        ++digits;
        pos += k;
        continue;
      }
      if (!cls->separator(uint8_t(ascii))) break;
      // Looking one character ahead keeps trailing punctuation out: "0123-4567." ends before the
      // "." and "01--2" ends after "01". A separator that is last in the window sets open_end,
      // because a digit may still follow.
      int next;
      int32_t k2 = ReadAscii(charset, d + pos + k, end - pos - k, &next);
      if (k2 == 0 && pos + k >= end) {
        open_end = true;
        break;
      }
      if (k2 <= 0 || next < 0 || !cls->digit(uint8_t(next))) break;
      pos += k;
    }
    if ((pos >= end || open_end) && !final_flag)
      return start > w->read ? Plain(filter, source, start) : STRM_NEED_MORE;  // it may go on
    // Separators do not count: "+1-800-555-0100" has 12 digits here, the "+" among them.
    if (digits <= cls->max_digits[kind] && digits >= cls->min_digits[kind]) {
      SetToken(filter, 0, d + start, pos - start);
      return STRM_TOKEN;
    }
    // A rejected run is passed whole, so its inner digits are not tried as a fresh start. `pos`
    // lies beyond the read position, so this makes progress.
    return Plain(filter, source, pos);
  }
  return Plain(filter, source, scan);
}

// The multiplexer ------------------------------------------------------------------

struct MuxDetector {
  int32_t id;        // registration id
  int32_t position;  // read position in the window's data
  int32_t priority;  // of its matches
  Filter* filter;    // the detector object
};

struct MuxRange {
  int32_t kind;      // detector id or the plain kind
  int32_t priority;  // of a match
  int32_t start;     // offset in the window's data
  int32_t length;    // bytes
};

// A growable array of ranges (fixed heap block).
struct RangeList {
  MuxRange* items;   // Mem_Alloc'd
  int32_t count;     // in use
  int32_t capacity;  // allocated
};

// Inserts before index `at`, which must lie between 0 and the count. Capacity goes 8, 16, 32 and
// so on; when allocation fails the list keeps its content. `r` must not refer to an element of the
// same list, since growing frees the old block and inserting shifts it.
int Push(RangeList* list, int32_t at, const MuxRange& r) {
  if (list->count == list->capacity) {
    int32_t capacity = list->capacity ? list->capacity * 2 : 8;
    auto* items = static_cast<MuxRange*>(Mem_Alloc(capacity * int32_t(sizeof(MuxRange))));
    if (!items) return 0;
    if (list->count) std::memcpy(items, list->items, size_t(list->count) * sizeof(MuxRange));
    Mem_Free(list->items);
    list->items = items;
    list->capacity = capacity;
  }
  std::memmove(list->items + at + 1, list->items + at, size_t(list->count - at) * sizeof(MuxRange));
  list->items[at] = r;
  ++list->count;
  return 1;
}

void Erase(RangeList* list, int32_t at) {
  std::memmove(list->items + at, list->items + at + 1,
               size_t(list->count - at - 1) * sizeof(MuxRange));
  --list->count;
}

// The phases go round: run, merge, emit, then run again. The phase is kept in the filter, so a
// call resumes where the last one returned.
enum : int32_t { kEmit = 0, kRun = 1, kMerge = 2 };

// Matches go from `pending` to `output` and leave through `token`. `pending` is sorted by start
// and free of overlaps; `output` is extended from `merged_to` without gaps.
struct KeyValueFilter {
  Filter base;              // the class
  MuxDetector* detectors;   // Mem_Alloc'd, one per registration
  int32_t detector_count;   // entries
  RangeList pending;        // matches not yet merged, by start
  RangeList output;         // ranges ready to emit
  int32_t output_next;      // next output range to emit
  FilterToken token;        // the current token
  int32_t phase;            // kEmit, kRun, kMerge
  int32_t budget;           // of one call, ms (kNoLimit: until a token)
  int32_t detector_budget;  // of one detector, ms
  int32_t next_detector;    // the detector to continue with
  int32_t used_up;          // detectors that used up the region
  int32_t safe_end;         // lowest detector position (kNoLimit between rounds)
  int32_t region_end;       // -1 until the first call
  int32_t merged_to;        // end of the last range moved to the output
  int32_t finished;         // the last round ran every detector to the final end
};

const KeyValueFilterClass* MuxClass(const Filter* filter) {
  return reinterpret_cast<const KeyValueFilterClass*>(filter->filter_class);
}

// Records a match by the overlap rule: higher priority wins; on equal
// priority the earlier start, then the one recorded first.
int Record(KeyValueFilter* f, const MuxRange& n) {
  // The ends are inclusive, so ranges that merely touch do not overlap: 0..4 and 5..9 both stay.
  int32_t ns = n.start, ne = n.start + n.length - 1;
  int32_t i = 0;
  while (i < f->pending.count) {
    const MuxRange& e = f->pending.items[i];
    int32_t es = e.start, ee = e.start + e.length - 1;
    if (ne < es) return Push(&f->pending, i, n);
    if (ns < es) {  // starts before and overlaps or contains it
      // On a tie the earlier start wins: a new 10..19 evicts a recorded 15..24 of equal priority.
      if (n.priority < e.priority) return 1;
      Erase(&f->pending, i);
      // Erase has moved the next range into slot i, so i is not advanced; the new match may
      // overlap that one too.
      continue;
    }
    if (ns <= ee) {  // starts where it starts, or inside it
      // Here a tie keeps the recorded range: after 10..19, a new 12..25 of equal priority is
      // dropped.
      if (n.priority <= e.priority) return 1;
      Erase(&f->pending, i);
      continue;
    }
    ++i;
  }
  return Push(&f->pending, f->pending.count, n);
}

void MuxTerm(Filter* filter) {
  auto* f = reinterpret_cast<KeyValueFilter*>(filter);
  // The count covers only detectors that were really created, so MuxInit can call this on a
  // half-built filter.
  for (int32_t i = 0; i < f->detector_count; ++i) Strm_DeleteFilter(f->detectors[i].filter);
  Mem_Free(f->detectors);
  Mem_Free(f->pending.items);
  Mem_Free(f->output.items);
  f->detectors = nullptr;
  f->detector_count = 0;
  f->pending = {};
  f->output = {};
}

int MuxInit(Filter* filter, const FilterClass*) {
  auto* f = reinterpret_cast<KeyValueFilter*>(filter);
  const KeyValueFilterClass* cls = MuxClass(filter);
  f->detectors = nullptr;
  f->detector_count = 0;
  f->pending = {};
  f->output = {};
  f->output_next = 0;
  Strm_ResetToken(&f->token);
  f->phase = kRun;
  f->budget = kNoLimit;
  f->detector_budget = kNoLimit;
  f->next_detector = 0;
  f->used_up = 0;
  f->safe_end = kNoLimit;
  f->region_end = -1;
  f->merged_to = 0;
  f->finished = 0;
  // Registrations become detector objects here, once. A matcher added to the class later, or given
  // another priority, does not change this filter.
  if (cls->registration_count > 0) {
    f->detectors = static_cast<MuxDetector*>(
        Mem_AllocZeroed(cls->registration_count * int32_t(sizeof(MuxDetector))));
    if (!f->detectors) return 0;
  }
  for (int32_t i = 0; i < cls->registration_count; ++i) {
    const MatcherRegistration& r = cls->registrations[i];
    Filter* detector = Strm_NewFilter(r.detector);
    if (!detector) {
      MuxTerm(filter);
      return 0;
    }
    f->detectors[f->detector_count++] = {r.id, 0, r.priority, detector};
  }
  return 1;
}

FilterToken* MuxOutput(Filter* filter) {
  return &reinterpret_cast<KeyValueFilter*>(filter)->token;
}

void MuxSetMode(Filter* filter, int32_t mode) {
  FilterToken* token = MuxOutput(filter);
  Strm_ResetToken(token);
  token->mode = mode;
}

// Runs every detector over the region once. Answers STRM_ERROR or 0; *moved
// tells whether any position moved or a match came.
int RunDetectors(KeyValueFilter* f, PipeSource* source, bool* moved) {
  const KeyValueFilterClass* cls = MuxClass(&f->base);
  ByteWindow* w = Strm_SourceWindow(source);
  // The region is final only when it reaches the window's end and the source is final. Otherwise a
  // detector would take a mere region border for the end of the text and cut a match there.
  bool final_region = f->region_end >= w->end && source->final_flag;
  f->used_up = 0;
  f->safe_end = kNoLimit;
  *moved = false;
  for (int32_t i = 0; i < f->detector_count; ++i) {
    MuxDetector& det = f->detectors[i];
    if (det.position < w->read) det.position = w->read;
    // Each detector gets a private window over the same bytes, so its reading does not move the
    // shared read position, and it sees nothing beyond region_end.
    ByteWindow region = {w->data, w->size, det.position, f->region_end};
    if (region.read > region.end) region.read = region.end;
    PipeSource sub;
    Strm_InitSourceOnWindow(&sub, &region, source->mode, final_region);
    int32_t tokens = 0;
    bool used_up = false;
    while (!used_up) {
      if (region.read >= region.end && final_region) {
        used_up = true;
        break;
      }
      Strm_FilterSetMode(det.filter, source->mode);
      int status = Strm_FilterProcess(det.filter, &sub);
      const FilterToken* t = Strm_FilterOutput(det.filter);
      // Tokens point into the shared bytes, so subtracting w->data gives an offset: data at offset
      // 40 with 12 bytes ends at 52.
      int32_t token_end = t && t->data ? int32_t(t->data - w->data) + t->length : region.read;
      if (status == STRM_TOKEN) {
        if (!t || !t->data || t->length < 1 || token_end > region.end) return STRM_ERROR;
        if (!Record(f, {det.id, det.priority, int32_t(t->data - w->data), t->length}))
          return STRM_ERROR;
        region.read = token_end;
        *moved = true;
        // The cap lets the other detectors catch up. The detector leaves with `used_up` unset,
        // which keeps the region from growing until it has worked through the rest.
        if (++tokens >= cls->tokens_per_round) break;
      } else if (status == STRM_USED) {
        int32_t next = token_end;
        if (next <= region.read) {
          // STRM_USED without progress is turned into a step of one character, so the detector
          // cannot loop in place. A negative length is stepped over by its size; a zero length
          // waits for more text, or skips to the end in a final region.
          int32_t k = Cs_CharLength(w->data + region.read, region.end - region.read, source->mode);
          next = k > 0          ? region.read + k
                 : k < 0        ? region.read - k
                 : final_region ? region.end
                                : region.read;
        }
        if (next > region.end) next = region.end;
        if (next == region.read) {
          used_up = true;
          break;
        }
        region.read = next;
        *moved = true;
      } else if (status == STRM_NEED_MORE) {
        used_up = true;
      } else {
        return STRM_ERROR;
      }
    }
    det.position = region.read;
    if (used_up) ++f->used_up;
    // Detectors go on from their positions, so the lowest one bounds the text where new matches
    // can still appear.
    if (det.position < f->safe_end) f->safe_end = det.position;
  }
  f->finished = final_region && f->used_up == f->detector_count;
  return 0;
}

// Moves pending matches that no detector can still overlap to the output,
// with plain ranges for the gaps.
int Merge(KeyValueFilter* f, PipeSource* source) {
  const KeyValueFilterClass* cls = MuxClass(&f->base);
  ByteWindow* w = Strm_SourceWindow(source);
  bool all_done = f->finished;
  int32_t safe = all_done ? w->end : f->safe_end;
  if (f->merged_to < w->read) f->merged_to = w->read;
  while (f->pending.count > 0) {
    // Copied, because the Erase below overwrites slot 0.
    MuxRange r = f->pending.items[0];
    // A match reaching past the bound waits, since a slower detector may still bring one of higher
    // priority: with the bound at 60, a match over 50..70 stays pending.
    if (r.start + r.length > safe) break;
    Erase(&f->pending, 0);
    if (r.start < f->merged_to) continue;
    // With merged_to at 0 and a match of 10 bytes at 20, a plain range of 20 bytes goes first,
    // then the match, and merged_to becomes 30.
    if (r.start > f->merged_to && !Push(&f->output, f->output.count,
                                        {cls->plain_kind, 0, f->merged_to, r.start - f->merged_to}))
      return 0;
    if (!Push(&f->output, f->output.count, r)) return 0;
    f->merged_to = r.start + r.length;
  }
  // Text after the last match goes out only when the detectors are done, because a match could
  // still begin in it.
  if (all_done && f->pending.count == 0 && f->merged_to < w->end) {
    if (!Push(&f->output, f->output.count,
              {cls->plain_kind, 0, f->merged_to, w->end - f->merged_to}))
      return 0;
    f->merged_to = w->end;
  }
  return 1;
}

// Hands out one range per call and works through further rounds only when the output list is
// empty.
int MuxProcess(Filter* filter, PipeSource* source) {
  auto* f = reinterpret_cast<KeyValueFilter*>(filter);
  const KeyValueFilterClass* cls = MuxClass(filter);
  ByteWindow* w = Strm_SourceWindow(source);
  if (f->detector_count == 0) {
    if (w->end <= w->read) return STRM_NEED_MORE;
    f->token.kind = cls->plain_kind;
    f->token.data = w->data + w->read;
    f->token.length = w->end - w->read;
    return STRM_TOKEN;
  }
  if (f->region_end < 0) {
    f->region_end = w->read + cls->region_step < w->end ? w->read + cls->region_step : w->end;
    f->merged_to = w->read;
  }
  if (f->region_end > w->end) f->region_end = w->end;
  for (;;) {
    if (f->phase == kEmit) {
      if (f->output_next < f->output.count) {
        const MuxRange& r = f->output.items[f->output_next++];
        // Ranges follow one another from the read position without gaps, so
        // the pump, consuming through each token's end, lands on the next.
        if (r.start < w->read || r.start + r.length > w->end) return STRM_ERROR;
        f->token.kind = r.kind;
        f->token.data = w->data + r.start;
        f->token.length = r.length;
        return STRM_TOKEN;
      }
      f->output.count = 0;
      f->output_next = 0;
      f->phase = kRun;
    }
    if (f->phase == kRun) {
      bool moved;
      if (RunDetectors(f, source, &moved) != 0) return STRM_ERROR;
      bool grew = false;
      // The region is widened only when no detector has work left in it: with a step of 500 and
      // 1200 bytes from offset 0, it ends at 500, 1000 and then 1200.
      if (f->used_up == f->detector_count && f->region_end < w->end) {
        f->region_end =
            f->region_end + cls->region_step < w->end ? f->region_end + cls->region_step : w->end;
        grew = true;
      }
      f->phase = kMerge;
      // Nothing moved and the region cannot grow, so another round would only repeat this one.
      // What can be merged is emitted, or more input is asked for; without this exit the loop
      // would not end.
      if (!moved && !grew) {
        if (!Merge(f, source)) return STRM_ERROR;
        f->phase = kEmit;
        if (f->output.count == 0) return STRM_NEED_MORE;
        continue;
      }
    }
    if (f->phase == kMerge) {
      if (!Merge(f, source)) return STRM_ERROR;
      f->phase = kEmit;
    }
  }
}

}  // namespace

// Has to run before Strm_RegisterMatcher, which copies and then frees the list it finds in the
// class.
int Strm_InitKeyValueFilter(KeyValueFilterClass* cls) {
  Strm_InitFilterClass(&cls->base, int32_t(sizeof(KeyValueFilter)), MuxOutput, MuxProcess,
                       MuxSetMode, MuxInit, MuxTerm);
  cls->plain_kind = 0;
  cls->tokens_per_round = 5;
  cls->region_step = 500;
  cls->registrations = nullptr;
  cls->registration_count = 0;
  return 1;
}

// Only detector classes marked as owned are freed. Strm_RegisterMatcher adds entries with that
// mark at 0, so their classes stay with the caller.
void Strm_TermKeyValueFilter(KeyValueFilterClass* cls) {
  for (int32_t i = 0; i < cls->registration_count; ++i)
    if (cls->registrations[i].owned)
      Mem_Free(const_cast<FilterClass*>(cls->registrations[i].detector));
  Mem_Free(cls->registrations);
  cls->registrations = nullptr;
  cls->registration_count = 0;
}

// A known id has its detector and priority replaced in place; a new id is appended. The detector
// class is kept by pointer, so it must live as long as filters are created from it. When memory
// runs out the answer is 0 and the old list stays.
int Strm_RegisterMatcher(KeyValueFilterClass* cls, int32_t id, const FilterClass* detector,
                         int32_t priority) {
  for (int32_t i = 0; i < cls->registration_count; ++i) {
    if (cls->registrations[i].id != id) continue;
    cls->registrations[i].detector = detector;
    cls->registrations[i].priority = priority;
    return 1;
  }
  int32_t n = cls->registration_count;
  auto* list =
      static_cast<MatcherRegistration*>(Mem_Alloc((n + 1) * int32_t(sizeof(MatcherRegistration))));
  if (!list) return 0;
  if (n) std::memcpy(list, cls->registrations, size_t(n) * sizeof(MatcherRegistration));
  list[n] = {id, detector, priority, 0};
  Mem_Free(cls->registrations);
  cls->registrations = list;
  cls->registration_count = n + 1;
  return 1;
}

void Strm_InitUrlDetector(UrlDetectorClass* cls) {
  Strm_InitFilterClass(&cls->base, int32_t(sizeof(Detector)), DetectorOutput, UrlProcess,
                       DetectorSetMode, nullptr, nullptr);
  cls->max_length = -1;
}

void Strm_InitPhoneDetector(PhoneDetectorClass* cls) {
  Strm_InitFilterClass(&cls->base, int32_t(sizeof(Detector)), DetectorOutput, PhoneProcess,
                       DetectorSetMode, nullptr, nullptr);
  cls->flags = 0;
  cls->digit = PhoneDigit;
  cls->separator = PhoneSeparator;
  cls->lead = PhoneLead;
  cls->letter = PhoneLetter;
  cls->scheme_count = 0;
  // Each pair is the highest and lowest digit count of one kind, in the order of the kind values.
  const int32_t limits[4][2] = {{26, 10}, {26, 10}, {26, 5}, {26, 3}};
  for (int i = 0; i < 4; ++i) {
    cls->max_digits[i] = limits[i][0];
    cls->min_digits[i] = limits[i][1];
  }
  // Strm_PhoneAddScheme appends to this string and to the scheme list, so both have to be empty
  // before the call below.
  cls->initials[0] = 0;
  Strm_PhoneAddScheme(cls, "tel:");
}

// The name must include its ":", as MatchScheme compares up to and including it. Null, empty or
// more than 16 characters answers 0, as does a ninth scheme; a name already present in either case
// answers 1.
int Strm_PhoneAddScheme(PhoneDetectorClass* cls, const char* scheme) {
  int32_t n = scheme ? Str_Length(scheme) : 0;
  if (n < 1 || n > 16) return 0;
  for (int32_t i = 0; i < cls->scheme_count; ++i)
    if (Str_CompareNoCase(cls->schemes[i].name, scheme) == 0) return 1;
  if (cls->scheme_count >= 8) return 0;
  PhoneScheme& s = cls->schemes[cls->scheme_count++];
  std::memcpy(s.name, scheme, size_t(n));
  s.name[n] = 0;
  s.length = n;
  int32_t k = Str_Length(cls->initials);
  char lower = char(kStrLowerCase[uint8_t(scheme[0])]),
       upper = char(kStrUpperCase[uint8_t(scheme[0])]);
  const char both[2] = {lower, upper};
  for (char c : both) {
    // "tel:" adds "t" and "T"; an initial already present is not repeated. Eight schemes in two
    // cases give at most 16 entries.
    if (std::strchr(cls->initials, c) || k >= 16) continue;
    cls->initials[k++] = c;
    cls->initials[k] = 0;
  }
  return 1;
}

// Mail addresses ---------------------------------------------------------------

namespace {

// Shared by the mail detectors. While it is null, ScanAddresses answers -1 and a plain "name@host"
// is not reported.
MailAddressScanFn g_scan_addresses = nullptr;  // the resource-loading side's, once installed

inline bool MailStop(uint8_t b) {  // ends a parameter name or value
  return b < 0x21 || b >= 0x7F;
}

// Scans an address list at `at`: the end of what was taken, -1 for none
// (no scanner, or nothing scanned), -2 when more input is needed. *early is
// set when the scanner stopped inside the list.
int32_t ScanAddresses(const uint8_t* d, int32_t at, int32_t end, int final_flag, bool* early) {
  *early = false;
  if (!g_scan_addresses) return -1;
  TextScan scan = {reinterpret_cast<const char*>(d + at), end - at, nullptr, 0};
  int r = g_scan_addresses(&scan, final_flag, 12);
  // Result 1 asks for more input, 2 means an early stop with the taken part given by the token
  // length, and 0 means finished, with `rest` marking the end. A `rest` that has not moved counts
  // as none.
  if (r == 1) return -2;
  if (r == 2) {
    *early = true;
    return at + (scan.token_length > 0 ? scan.token_length : 0);
  }
  if (r != 0) return -1;
  int32_t stop = int32_t(reinterpret_cast<const uint8_t*>(scan.rest) - d);
  return stop > at ? stop : -1;
}

// The index carries meaning for MailProcess: 0 to 3 take address lists, 4 and 5 take text, and 6
// is an unknown name. "cc=" gives 2.
int32_t ParameterName(const uint8_t* d, int32_t at, int32_t end) {
  static const char* const kNames[] = {"to", "from", "cc", "bcc", "body", "subject"};
  int32_t stop = at;
  while (stop < end && !MailStop(d[stop]) && d[stop] != '=' && d[stop] != '&') ++stop;
  for (int32_t i = 0; i < 6; ++i)
    if (Str_SpanEqualsCStrNoCase(reinterpret_cast<const char*>(d + at), stop - at, kNames[i]))
      return i;
  return 6;
}

// Isolates a word, looks in it for the start of a link, then reads addresses and parameters from
// there. A part that touches the end of input that is not final is put off until more arrives.
int MailProcess(Filter* filter, PipeSource* source) {
  const auto* cls = reinterpret_cast<const MailDetectorClass*>(filter->filter_class);
  ByteWindow* w = Strm_SourceWindow(source);
  int32_t charset = DetectorOutput(filter)->mode;
  const uint8_t* d = w->data;
  int32_t read = w->read, end = w->end;
  int final_flag = source->final_flag;
  // Leading terminators are plain.
  int32_t scan = read;
  while (scan < end) {
    int32_t k;
    if (!IsTerminator(charset, d + scan, end - scan, &k)) break;
    scan += k;
  }
  // Terminators go out in a step of their own, so below this the word starts at the read position,
  // and `start > read` means the link begins inside the word.
  if (scan > read || scan >= end) return Plain(filter, source, scan);
  // The word up to the next terminator.
  int32_t word_end = scan;
  while (word_end < end) {
    int32_t k;
    if (IsTerminator(charset, d + word_end, end - word_end, &k)) break;
    word_end += k;
  }
  if (word_end >= end && !final_flag) return STRM_NEED_MORE;  // the word may go on
  if (cls->max_length > 0 && word_end - scan > cls->max_length)
    return Plain(filter, source, word_end);
  int32_t start = -1, pos = -1;
  bool params = false, addresses = false;
  // Whichever comes first decides. In "seemailto:a@b" the ":" at 9 comes before the "@", so the
  // link starts at 3 and its address at 10; in "a@b" the whole word is taken from its start.
  for (int32_t i = scan; i < word_end && start < 0; ++i) {
    if (d[i] == '@') {
      start = scan;
      pos = scan;
      addresses = true;
    } else if (d[i] == ':' && i - scan >= 6 &&
               Str_SpanEqualsCStrNoCase(reinterpret_cast<const char*>(d + i - 6), 6, "mailto")) {
      start = i - 6;
      pos = i + 1;
      // In "mailto:?to=..." the parameters follow at once, so there is no address list to scan
      // first.
      params = pos < end && d[pos] == '?';
      addresses = !params;
    }
  }
  if (start < 0) return Plain(filter, source, word_end);
  if (addresses) {
    bool early;
    int32_t stop = ScanAddresses(d, pos, end, final_flag, &early);
    if (stop == -2) return start > read ? Plain(filter, source, start) : STRM_NEED_MORE;
    if (stop < 0) return Plain(filter, source, word_end);
    if (early && stop - pos >= 7 &&
        Str_SpanEqualsCStrNoCase(reinterpret_cast<const char*>(d + stop - 7), 7, "mailto:"))
      stop -= 7;  // a new link starts there
    pos = stop;
    params = !early && pos < end && d[pos] == '?';
  }
  int32_t link_end = pos;
  while (params) {
    int32_t at = pos + 1;  // after "?" or "&"
    int32_t name = ParameterName(d, at, end);
    int32_t name_end = at;
    while (name_end < end && !MailStop(d[name_end]) && d[name_end] != '=' && d[name_end] != '&')
      ++name_end;
    // The name reaches the window's end and may be longer than what is seen, so it cannot be
    // judged yet.
    if (name_end >= end && !final_flag)
      return start > read ? Plain(filter, source, start) : STRM_NEED_MORE;
    if (name == 6 && !(cls->flags & 1)) break;
    int32_t value_end = name_end;
    if (value_end < end && d[value_end] == '=') {
      ++value_end;
      if (name <= 3) {
        bool early;
        int32_t stop = ScanAddresses(d, value_end, end, final_flag, &early);
        if (stop == -2) return start > read ? Plain(filter, source, start) : STRM_NEED_MORE;
        // When no address is found, the value stays empty and the link ends right after the "=".
        if (stop > value_end) value_end = stop;
      } else {
        while (value_end < end && !MailStop(d[value_end]) && d[value_end] != '&') ++value_end;
        if (value_end >= end && !final_flag)
          return start > read ? Plain(filter, source, start) : STRM_NEED_MORE;
      }
    }
    link_end = value_end;
    pos = value_end;
    params = pos < end && d[pos] == '&';
  }
  if (link_end <= start) return Plain(filter, source, word_end);
  SetToken(filter, 0, d + start, link_end - start);
  return STRM_TOKEN;
}

}  // namespace

void Strm_SetMailAddressScanner(MailAddressScanFn scan) {
  g_scan_addresses = scan;
}

// With flag bit 0 left clear, a link ends before the first parameter whose name is not in
// ParameterName's list; setting it accepts such names.
void Strm_InitMailDetector(MailDetectorClass* cls) {
  Strm_InitFilterClass(&cls->base, int32_t(sizeof(Detector)), DetectorOutput, MailProcess,
                       DetectorSetMode, nullptr, nullptr);
  cls->max_length = -1;
  cls->flags = 0;
}
