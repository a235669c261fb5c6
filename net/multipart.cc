// The multipart splitter: a filter over the bytes of one MIME entity.
#include "net/mime_scan.h"

#include "base/mem.h"

namespace {

// Cuts one MIME entity into events, at most one per call, by running a state machine over the
// source's current window. A header step puts a boundary on a stack as soon as a field names it;
// when the header block ends, that boundary becomes the current one and the body is scanned for
// its delimiter lines. After a closing delimiter the epilogue follows, and the enclosing boundary,
// if there is one, takes over again. State, stack and last event stay in the filter record between
// calls, while event spans point into the source window and are good only as long as those bytes
// stay put.
constexpr int32_t kHeapGrowth = 16;        // boundary slots added to the heap array at a time
// Keeps both 16-bit fields in range: the heap array last grows at 31988 boundaries, to 32000
// slots, which is still below 32767.
constexpr int32_t kMaxBoundaries = 32000;  // deepest nesting kept (the count is 16-bit)
constexpr int kPassesPerCall = 8;          // state changes one call may make without an event

// The cast relies on the Filter being the first member of MultipartFilter.
MultipartFilter* Self(Filter* filter) {
  return reinterpret_cast<MultipartFilter*>(filter);
}

// Indexes 0 to 3 are in the record and index 4 is heap[0]. The caller must have made room for the
// index first.
StrAtom* Slot(MultipartFilter* m, int32_t index) {
  return index < kMimeInlineBoundaries ? &m->inline_stack[index]
                                       : &m->heap[index - kMimeInlineBoundaries];
}

// Gives null when the stack is not that deep, so callers can compare the result without checking
// the count. No reference is added.
StrAtom Top(MultipartFilter* m, int32_t from_top = 0) {
  int32_t index = m->count - 1 - from_top;
  return index >= 0 ? *Slot(m, index) : nullptr;
}

// The new atom gets its reference before the old one is released, so setting the same atom again
// cannot drop its last reference.
void SetCurrent(MultipartFilter* m, StrAtom atom) {
  if (atom) Str_AtomAddRef(atom);
  if (m->current) Str_AtomRelease(m->current);
  m->current = atom;
}

// Gives up the stack's reference only. If the popped boundary is still current, the reference held
// by current keeps it alive until SetCurrent replaces it.
void PopBoundary(MultipartFilter* m) {
  if (m->count < 1) return;
  StrAtom* slot = Slot(m, m->count - 1);
  Str_AtomRelease(*slot);
  *slot = nullptr;
  --m->count;
}

// Wipes the kind, the spans and the consumed range, but carries the mode over, because that was
// set from outside and must outlast single events.
void ClearEvent(MultipartFilter* m) {
  int32_t mode = m->event.token.mode;
  m->event = {};
  Strm_ResetToken(&m->event.token);
  m->event.token.mode = mode;
}

FilterToken* SplitterOutput(Filter* filter) {
  return &Self(filter)->event.token;
}

void SplitterSetMode(Filter* filter, int32_t mode) {
  MultipartFilter* m = Self(filter);
  ClearEvent(m);
  m->event.token.mode = mode;
}

int SplitterInit(Filter* filter, const FilterClass* filter_class) {
  MultipartFilter* m = Self(filter);
  const auto* cls = reinterpret_cast<const MultipartFilterClass*>(filter_class);
  m->options = cls->options;
  m->state = MIME_STATE_TOP_HEADERS;
  // Assigned directly and not through SetCurrent, which would try to release whatever the fresh
  // record happens to hold here.
  m->current = nullptr;
  m->count = 0;
  m->heap_capacity = 0;
  for (StrAtom& a : m->inline_stack) a = nullptr;
  m->heap = nullptr;
  // ClearEvent reads the token's mode in order to keep it, so the token is reset before that call.
  Strm_ResetToken(&m->event.token);
  ClearEvent(m);
  return 1;
}

void SplitterTerm(Filter* filter) {
  MultipartFilter* m = Self(filter);
  // Both kinds of reference are dropped here: first the one held by current, then those of the
  // stack. The heap array has to outlive the pops, since the fifth and later boundaries are read
  // from it.
  SetCurrent(m, nullptr);
  while (m->count > 0) PopBoundary(m);
  Mem_Free(m->heap);
  m->heap = nullptr;
  m->heap_capacity = 0;
}

// Fills the event's token: all input from the call's first byte to `end`.
int Deliver(MultipartFilter* m, const char* base, const char* end, int answer) {
  // The token can cover more than the event's spans. If a call passes an empty line of 2 bytes and
  // then gives 10 bytes of data, span1 is 10 long and the token 12.
  m->event.token.data = reinterpret_cast<const uint8_t*>(base);
  m->event.token.length = int32_t(end - base);
  return answer;
}

// A text event (preamble, data, epilogue) of the first `length` bytes.
void TextEvent(MultipartFilter* m, MimeScan* s, int32_t kind, int32_t length) {
  m->event.token.kind = kind;
  m->event.span1 = {s->text.rest, length};
  s->text.rest += length;
  s->text.rest_length -= length;
}

// Text up to the next delimiter line of `boundary`, or the delimiter line
// itself when it comes first. FOUND with the event, MORE, or MALFORMED when
// nothing is left of final input.
int ScanPartBody(MultipartFilter* m, MimeScan* s, int final_flag, StrAtom boundary,
                 int32_t text_kind, bool bare_start) {
  int32_t n = s->text.rest_length;
  if (n <= 0) return final_flag ? MIME_SCAN_MALFORMED : MIME_SCAN_MORE;
  // The line break before the body was used up with the header block, so the first delimiter may
  // stand at the very first byte without one. MORE is handed on too, because the bytes could still
  // turn into a delimiter line.
  if (bare_start) {
    int r = Mime_MatchBoundaryLine(s, final_flag, boundary, m->options, &m->event, 1);
    if (r != MIME_SCAN_MALFORMED) return r;
  }
  const char* p = s->text.rest;
  for (int32_t i = 0; i < n; ++i) {
    if (p[i] != '\r' && p[i] != '\n') continue;
    // The match runs on copies of the scan and the event, so a line break that starts no delimiter
    // line leaves both untouched and the search goes on behind it.
    MimeScan at = *s;
    at.text.rest += i;
    at.text.rest_length -= i;
    MimeEvent probe = m->event;
    int r = Mime_MatchBoundaryLine(&at, final_flag, boundary, m->options, &probe, 0);
    if (r == MIME_SCAN_MALFORMED) continue;
    // This also covers a delimiter line that is cut off by the end of the window. With boundary
    // "bound" and input "abc", CR LF, "--bo", the three bytes "abc" are given now and the rest
    // waits until more input decides it.
    if (i > 0) {  // the text before it first; the delimiter comes with the next call
      TextEvent(m, s, text_kind, i);
      return MIME_SCAN_FOUND;
    }
    if (r == MIME_SCAN_MORE) return r;
    m->event = probe;
    *s = at;
    return MIME_SCAN_FOUND;
  }
  TextEvent(m, s, text_kind, n);
  return MIME_SCAN_FOUND;
}

// The state after a delimiter event.
void AfterDelimiter(MultipartFilter* m) {
  if (m->event.token.kind == MIME_EVENT_DELIMITER)
    m->state = MIME_STATE_AFTER_DELIMITER;
  else if (m->count >= 2 && m->current == Top(m))
    m->state = MIME_STATE_NESTED_EPILOGUE_START;
  else
    m->state = MIME_STATE_EPILOGUE;
}

// One header field of the top-level entity or of a part.
int HeaderStep(MultipartFilter* m, MimeScan* s, int final_flag, const char* base, bool* passed) {
  const bool top = m->state == MIME_STATE_TOP_HEADERS;
  const int32_t done = top ? MIME_STATE_TOP_HEADERS_DONE : MIME_STATE_PART_HEADERS_DONE;
  *passed = false;
  if (s->text.rest_length <= 0) {
    if (!final_flag) return MIME_SPLIT_MORE;
    m->state = done;  // the input ended the header block
    *passed = true;
    return MIME_SPLIT_EVENT;
  }
  int le = Mime_LineEnd(s, final_flag, m->options & MIME_OPT_STRICT_LINES);
  if (le == MIME_LINE_MORE) return MIME_SPLIT_MORE;
  if (le > 0) {  // an empty line: no (more) fields
    s->text.rest += le;
    s->text.rest_length -= le;
    m->state = done;
    *passed = true;
    return MIME_SPLIT_EVENT;
  }
  if (le == MIME_LINE_LONE) {  // a lone line end under strict line ends
    s->text.rest += 1;
    s->text.rest_length -= 1;
    ClearEvent(m);
    return Deliver(m, base, s->text.rest, MIME_SPLIT_USED);
  }
  int r = Mime_ReadHeaderField(s, final_flag, m->options, &m->event);
  if (r == MIME_SCAN_MORE) return MIME_SPLIT_MORE;
  // The scan has already moved over the malformed lines, so they are reported as used input. The
  // state stays the same and the next call tries the field after them.
  if (r != MIME_SCAN_FOUND) {
    ClearEvent(m);
    return Deliver(m, base, s->text.rest, MIME_SPLIT_USED);
  }
  const auto* cls = reinterpret_cast<const MultipartFilterClass*>(m->base.filter_class);
  MimeHeaderHookFn hook = cls->header_hook ? cls->header_hook : Mime_FindBoundaryParam;
  MimeSpan boundary = {nullptr, 0};
  // The boundary goes on the stack now, but current changes only when the header block is done.
  // Until then the difference between the two marks the entity as multipart.
  if (hook(m, &m->event, &boundary) && !Mime_PushBoundary(m, boundary.data, boundary.length))
    return MIME_SPLIT_NO_MEMORY;
  if (m->event.token.kind == MIME_EVENT_LAST_FIELD) {
    // The empty line is consumed together with the last field, so the body starts at the next
    // byte. For "A: b", CR LF, CR LF the token is 8 bytes long and span1 only 6.
    int after = Mime_LineEnd(s, final_flag, m->options & MIME_OPT_STRICT_LINES);
    if (after > 0) {  // the empty line ends the block
      s->text.rest += after;
      s->text.rest_length -= after;
    }
    m->state = done;
  }
  return Deliver(m, base, s->text.rest, MIME_SPLIT_EVENT);
}

}  // namespace

void Mime_InitMultipartClass(MultipartFilterClass* filter_class) {
  Strm_InitFilterClass(&filter_class->base, int32_t(sizeof(MultipartFilter)), SplitterOutput,
                       Mime_SplitterProcess, SplitterSetMode, SplitterInit, SplitterTerm);
  // The options are copied when a filter is initialised, so set them before that. The hook is read
  // from the class at each header field, so the class must outlive its filters.
  filter_class->options = 0;
  filter_class->header_hook = nullptr;
}

FilterToken* Mime_SplitterOutput(Filter* filter) {
  return SplitterOutput(filter);
}

namespace {

int Run(MultipartFilter* m, MimeScan& s, int final_flag, const char* base) {
  // The longest chain without an event takes four passes: the line break after a delimiter, an
  // empty header block, its done state, and the body scan, which returns.
  for (int pass = 0; pass < kPassesPerCall; ++pass) {
    int r;
    switch (m->state) {
      case MIME_STATE_TOP_HEADERS:
      case MIME_STATE_PART_HEADERS: {
        bool passed;
        r = HeaderStep(m, &s, final_flag, base, &passed);
        if (passed) continue;
        return r;
      }
      case MIME_STATE_TOP_HEADERS_DONE:
        if (m->count > 0) {
          SetCurrent(m, Top(m));
          m->state = MIME_STATE_PREAMBLE_START;
        } else {
          m->state = MIME_STATE_SINGLE;
        }
        continue;
      case MIME_STATE_PART_HEADERS_DONE:
        // Atoms are interned, so comparing pointers compares the boundary text. A top that differs
        // from current was pushed by this part's own header fields.
        if (m->count > 0 && Top(m) != m->current) {  // the part is itself multipart
          SetCurrent(m, Top(m));
          m->state = MIME_STATE_PREAMBLE_START;
        } else {
          m->state = MIME_STATE_DATA_START;
        }
        continue;
      case MIME_STATE_SINGLE:
      case MIME_STATE_EPILOGUE:
        if (s.text.rest_length <= 0) return final_flag ? MIME_SPLIT_USED : MIME_SPLIT_MORE;
        TextEvent(m, &s, m->state == MIME_STATE_SINGLE ? MIME_EVENT_DATA : MIME_EVENT_EPILOGUE,
                  s.text.rest_length);
        return Deliver(m, base, s.text.rest, MIME_SPLIT_EVENT);
      case MIME_STATE_PREAMBLE_START:
      case MIME_STATE_PREAMBLE:
      case MIME_STATE_DATA_START:
      case MIME_STATE_DATA: {
        const bool preamble =
            m->state == MIME_STATE_PREAMBLE_START || m->state == MIME_STATE_PREAMBLE;
        // Once some preamble has been given, rest no longer stands at the start of the body and a
        // delimiter needs its line break again.
        const bool bare = m->state == MIME_STATE_PREAMBLE_START;  // at the body's first byte
        r = ScanPartBody(m, &s, final_flag, m->current,
                         preamble ? MIME_EVENT_PREAMBLE : MIME_EVENT_DATA, bare);
        if (r == MIME_SCAN_MORE) return MIME_SPLIT_MORE;
        if (r != MIME_SCAN_FOUND) return MIME_SPLIT_USED;  // nothing left of final input
        if (m->event.token.kind == MIME_EVENT_PREAMBLE)
          m->state = MIME_STATE_PREAMBLE;
        else if (m->event.token.kind == MIME_EVENT_DATA)
          m->state = MIME_STATE_DATA;
        else
          AfterDelimiter(m);
        return Deliver(m, base, s.text.rest, MIME_SPLIT_EVENT);
      }
      case MIME_STATE_AFTER_DELIMITER: {
        // The line break left behind by the last delimiter may also be the one that opens the
        // next, as in "--b", CR LF, "--b". So the match comes before the break is consumed, and on
        // MORE the break stays for another try.
        r = Mime_MatchBoundaryLine(&s, final_flag, m->current, m->options, &m->event, 0);
        if (r == MIME_SCAN_MORE) return MIME_SPLIT_MORE;
        if (r == MIME_SCAN_FOUND) {  // another delimiter line directly after this one
          AfterDelimiter(m);
          return Deliver(m, base, s.text.rest, MIME_SPLIT_EVENT);
        }
        ClearEvent(m);
        int le = Mime_LineEnd(&s, final_flag, m->options & MIME_OPT_STRICT_LINES);
        if (le == MIME_LINE_MORE) return MIME_SPLIT_MORE;
        if (le > 0) {
          s.text.rest += le;
          s.text.rest_length -= le;
        }
        m->state = MIME_STATE_PART_HEADERS;
        continue;
      }
      case MIME_STATE_NESTED_EPILOGUE_START:
      case MIME_STATE_NESTED_EPILOGUE: {
        // The inner boundary is still on top here and still current, although its multipart is
        // closed; the search is for the one below it.
        r = ScanPartBody(m, &s, final_flag, Top(m, 1), MIME_EVENT_EPILOGUE, false);
        if (r == MIME_SCAN_MORE) return MIME_SPLIT_MORE;
        if (r != MIME_SCAN_FOUND) return MIME_SPLIT_USED;  // nothing left of final input
        if (m->event.token.kind == MIME_EVENT_EPILOGUE) {
          m->state = MIME_STATE_NESTED_EPILOGUE;
        } else {  // the enclosing multipart goes on
          // Pop, then switch, then choose the state. With A and B stacked, "--A--" leaves one
          // boundary and leads to the final epilogue; choosing the state before the pop would see
          // two and start a nested epilogue again.
          PopBoundary(m);
          SetCurrent(m, Top(m));
          AfterDelimiter(m);
        }
        return Deliver(m, base, s.text.rest, MIME_SPLIT_EVENT);
      }
      default:
        return MIME_SPLIT_FAILED;
    }
  }
  return MIME_SPLIT_FAILED;
}

}  // namespace

int Mime_SplitterProcess(Filter* filter, PipeSource* source) {
  MultipartFilter* m = Self(filter);
  ByteWindow* w = Strm_SourceWindow(source);
  const int final_flag = source->final_flag;
  ClearEvent(m);
  // A source without data gets an empty string as its base, so the pointer arithmetic and
  // comparisons below need no null case.
  const char* base = w->data ? reinterpret_cast<const char*>(w->data) + w->read : "";
  const int32_t n = w->data ? w->end - w->read : 0;
  MimeScan s = {{base, n, base, 0}, base, 0};
  int r = Run(m, s, final_flag, base);
  // Input that a state change used (an empty line, the line break after a
  // delimiter) is consumed even when no event follows it in this call.
  if (r != MIME_SPLIT_EVENT && r != MIME_SPLIT_NO_MEMORY && !m->event.token.data &&
      s.text.rest > base) {
    // The state has already moved past these bytes, so leaving them in the window would have them
    // read again under the new state. An empty line that ends the headers with nothing behind it
    // is thus given as 2 used bytes.
    ClearEvent(m);
    return Deliver(m, base, s.text.rest, MIME_SPLIT_USED);
  }
  return r;
}

int Mime_PushBoundary(MultipartFilter* filter, const char* text, int32_t length) {
  MultipartFilter* m = filter;
  if (length < 1 || !text) return 1;
  // While a part's headers are read, a top other than current means the part has already named its
  // boundary. With A current and B pushed, a further C is ignored and counts as success.
  if (m->current && m->current != Top(m)) return 1;
  if (m->count >= kMaxBoundaries) return 0;
  if (m->count >= kMimeInlineBoundaries + m->heap_capacity) {
    int32_t capacity = m->heap_capacity + kHeapGrowth;
    auto* grown = static_cast<StrAtom*>(
        Mem_Realloc(m->heap, int32_t(capacity * int32_t(sizeof(StrAtom)))));
    // On failure the old array and its capacity are still in place, so the stack stays valid. The
    // atom is made only after this, so there is no reference to give back.
    if (!grown) return 0;
    m->heap = grown;
    m->heap_capacity = int16_t(capacity);
  }
  StrAtom atom = Str_AtomFromBytes(text, length);
  if (!atom) return 0;
  *Slot(m, m->count) = atom;
  ++m->count;
  return 1;
}

void Mime_SkipTopHeaders(MultipartFilter* filter) {
  // For a caller that has handled the top-level headers itself. A boundary must be pushed before
  // the next process call, which decides by the stack whether the body is multipart or plain data.
  if (filter->state == MIME_STATE_TOP_HEADERS) filter->state = MIME_STATE_TOP_HEADERS_DONE;
}

int32_t Mime_BoundaryDepth(const MultipartFilter* filter) {
  auto* m = const_cast<MultipartFilter*>(filter);
  if (!m->current) return 0;
  if (m->current == Top(m)) return m->count;
  // A nested part's boundary is pushed but its header block is not finished, so that level does
  // not count yet: with A and B stacked and A current the depth is 1.
  if (m->current == Top(m, 1)) return m->count - 1;
  return -1;
}
