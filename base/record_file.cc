// The packed record file: writer and reader.
#include "base/record_file.h"

#include <climits>
#include <cstring>

#include "base/charset.h"
#include "base/mem.h"

namespace {

constexpr int32_t kFileHeader = 16;   // bytes of the file header
constexpr int32_t kChunkHeader = 16;  // bytes of a chunk header
constexpr int32_t kRawChunk = 1024;   // most bytes of a raw chunk with its header
constexpr int32_t kBufferLimit = 4096;
constexpr int32_t kGranule = 1024;  // buffer growth step
constexpr uint8_t kMagic[12] = {0, 0, 0, 0, 'Q', 'Z', 'P', 'K', 'D', 'D', 'A', 'T'};

enum : uint32_t { KIND_DESCRIPTION = 0, KIND_VALUES = 1, KIND_RAW = 2 };
enum : uint32_t { CHUNK_FIRST = 1, CHUNK_LAST = 2, CHUNK_CANCELLED = 4 };

constexpr uint32_t Tag(uint32_t kind, uint32_t flags) {
  return kind << 16 | flags;
}

enum : uint32_t {
  WRITER_HEADER = 1,      // the file header is written
  WRITER_DESCRIBED = 2,   // the description chunk is complete
  WRITER_END = 4,         // no more records follow
  WRITER_DESCRIBING = 8,  // the description chunk is begun
  WRITER_OPEN = 16,       // a chunk is open
};

enum : uint32_t {
  READER_HEADER = 1,     // the file header is checked
  READER_DESCRIBED = 2,  // the description is read
  READER_ENDED = 4,      // the input has ended
  READER_VERIFIED = 8,   // the current chunk's checksum is checked
  READER_ENTERED = 16,   // the first chunk is entered
  READER_PENDING = 32,   // the next chunk header is still to be read
};

void Put32(uint8_t* at, uint32_t value) {
  at[0] = uint8_t(value);
  at[1] = uint8_t(value >> 8);
  at[2] = uint8_t(value >> 16);
  at[3] = uint8_t(value >> 24);
}

uint32_t Get32(const uint8_t* at) {
  return at[0] | at[1] << 8 | at[2] << 16 | uint32_t(at[3]) << 24;
}

// ---- Buffer ----

bool InitBuffer(ByteBuffer* buffer) {
  return Strm_InitByteBuffer(buffer, kGranule, STRM_BUFFER_MOVABLE) != 0;
}

void TermBuffer(ByteBuffer* buffer) {
  if (buffer->storage) Strm_TermByteBuffer(buffer);
  buffer->storage = nullptr;
}

MemHandle HandleOf(const ByteBuffer* buffer) {
  return static_cast<MemHandle>(buffer->storage);
}

// The buffer's address now; valid until the next allocation unless locked.
uint8_t* Bytes(const ByteBuffer* buffer) {
  return static_cast<uint8_t*>(*HandleOf(buffer));
}

// Makes room for needed bytes; a buffer far larger than that shrinks. False
// when the buffer cannot be resized (its contents are kept).
bool Fit(ByteBuffer* buffer, int64_t needed) {
  return needed <= INT32_MAX && Strm_FitBufferCapacity(&buffer->grow, int32_t(needed)) != 0;
}

// Grows the buffer when needed bytes do not fit; never shrinks it.
bool Room(ByteBuffer* buffer, int64_t needed) {
  return needed <= buffer->grow.capacity || Fit(buffer, needed);
}

// ---- Writer ----

PkdWriter* WriterOf(RecordSink* sink) {
  return static_cast<PkdWriter*>(sink->context);
}

// Copies bytes to the write position, growing the buffer; the checksum is
// the caller's. -6 when the buffer cannot grow.
int32_t Put(PkdWriter* w, const void* bytes, int32_t count) {
  if (count <= 0) return REC_OK;
  if (!Room(&w->buffer, int64_t(w->position) + count)) return REC_NO_MEMORY;
  memcpy(Bytes(&w->buffer) + w->position, bytes, size_t(count));
  w->position += count;
  w->length = w->position;
  w->committed = w->position;
  return REC_OK;
}

uint32_t OpenKind(const PkdWriter* w) {
  return Get32(Bytes(&w->buffer) + w->chunk) >> 16;
}

int32_t StartChunk(PkdWriter* w, uint32_t tag) {
  if (!(w->flags & WRITER_HEADER)) {
    if (w->total > 0 || w->length > 0) return REC_FAILED;
    uint8_t header[kFileHeader] = {};
    memcpy(header, kMagic, sizeof kMagic);
    Put32(header + 12, 1);
    if (int32_t result = Put(w, header, kFileHeader)) return result;
    w->flags |= WRITER_HEADER;
  }
  w->position = w->length = w->committed;
  int32_t at = w->committed;
  uint8_t header[kChunkHeader] = {};
  Put32(header, tag);
  Put32(header + 8, 1);
  if (int32_t result = Put(w, header, kChunkHeader)) return result;
  w->chunk = at;
  w->adler = 1;
  w->mark_position = w->position;
  w->mark_adler = 1;
  w->flags |= WRITER_OPEN;
  return REC_OK;
}

void EndChunk(PkdWriter* w, uint32_t flags) {
  if (!(w->flags & WRITER_OPEN)) return;
  uint8_t* header = Bytes(&w->buffer) + w->chunk;
  Put32(header, Get32(header) | flags);
  Put32(header + 4, uint32_t(w->committed - w->chunk - kChunkHeader));
  Put32(header + 8, w->adler);
  w->ready = w->position;
  w->flags &= ~WRITER_OPEN;
}

// Appends chunk data in up to two parts, both or neither: -1 with no open
// chunk; over the buffer limit -2 when completed chunks wait for output
// (flush and retry). An open chunk that alone passes the limit grows on:
// its header's length and checksum are known only at its end, so a large
// record is held whole rather than refused (-6 only when memory runs out).
int32_t Append(PkdWriter* w, const void* a, int32_t count_a, const void* b = nullptr,
               int32_t count_b = 0) {
  if (!(w->flags & WRITER_OPEN)) return REC_FAILED;
  if (w->length > kBufferLimit && w->ready > 0) return REC_AGAIN;
  if (!Room(&w->buffer, int64_t(w->position) + count_a + count_b)) return REC_NO_MEMORY;
  Put(w, a, count_a);
  Put(w, b, count_b);
  w->adler = Pkd_Adler32(w->adler, static_cast<const uint8_t*>(a), count_a);
  w->adler = Pkd_Adler32(w->adler, static_cast<const uint8_t*>(b), count_b);
  return REC_OK;
}

int32_t WriterSetDescription(RecordSink* sink, const StreamDescription* description) {
  PkdWriter* w = WriterOf(sink);
  Pkd_SetDescription(&w->description, description->name, -1, description->version,
                     description->second, description->third);
  return 1;
}

int32_t WriteDescription(PkdWriter* w) {
  if (!(w->flags & WRITER_DESCRIBING)) {
    if (int32_t result = StartChunk(w, Tag(KIND_DESCRIPTION, CHUNK_FIRST))) return result;
    w->flags |= WRITER_DESCRIBING;
  }
  const StreamDescription& d = w->description;
  uint32_t n = uint32_t(strlen(d.name));
  uint8_t words[16];
  Put32(words, d.version);
  Put32(words + 4, d.second);
  Put32(words + 8, d.third);
  Put32(words + 12, n);
  if (int32_t result = Append(w, words, 16, d.name, int32_t(n))) {
    w->position = w->length = w->committed = w->mark_position;
    w->adler = w->mark_adler;
    return result;
  }
  EndChunk(w, CHUNK_LAST);
  w->flags |= WRITER_DESCRIBED;
  return REC_OK;
}

int32_t WriterGroup(RecordSink* sink, int32_t op) {
  PkdWriter* w = WriterOf(sink);
  switch (op) {
    case REC_GROUP_BEGIN:
      if (w->flags & WRITER_OPEN && w->flags & WRITER_DESCRIBED) return REC_FAILED;
      if (!(w->flags & WRITER_DESCRIBED))
        if (int32_t result = WriteDescription(w)) return result;
      return StartChunk(w, Tag(KIND_VALUES, CHUNK_FIRST));
    case REC_GROUP_END:
      if (!(w->flags & WRITER_OPEN)) return REC_FAILED;
      if (OpenKind(w) == KIND_VALUES) {
        EndChunk(w, CHUNK_LAST);
      } else {
        // Raw data still open: close it and end the group with filler.
        EndChunk(w, CHUNK_LAST);
        if (int32_t result = StartChunk(w, Tag(KIND_VALUES, 0))) return result;
        const uint8_t filler[4] = {};
        if (int32_t result = Put(w, filler, 4)) return result;
        w->adler = Pkd_Adler32(w->adler, filler, 4);
        EndChunk(w, CHUNK_LAST);
      }
      return REC_OK;
    case REC_GROUP_CANCEL:
      if (!(w->flags & WRITER_OPEN)) return REC_OK;  // nothing open to cancel
      w->position = w->length = w->committed = w->chunk;
      w->flags &= ~WRITER_OPEN;
      if (int32_t result = StartChunk(w, Tag(KIND_VALUES, CHUNK_CANCELLED))) return result;
      EndChunk(w, 0);
      return REC_OK;
    default:
      return REC_FAILED;
  }
}

int32_t WriterMark(RecordSink* sink, int32_t op) {
  PkdWriter* w = WriterOf(sink);
  switch (op) {
    case REC_MARK_SET:
    case REC_MARK_COMMIT:
      w->mark_position = w->position;
      w->mark_adler = w->adler;
      return REC_OK;
    case REC_MARK_RESTORE:
      // Only inside the open chunk: chunks completed since the mark may be
      // on their way out already.
      if (!(w->flags & WRITER_OPEN) || w->mark_position < w->chunk + kChunkHeader ||
          w->mark_position > w->position)
        return REC_FAILED;
      w->position = w->length = w->committed = w->mark_position;
      w->adler = w->mark_adler;
      return REC_OK;
    default:
      return REC_FAILED;
  }
}

int32_t WriterWriteValue(RecordSink* sink, int32_t type, const RecordValue* value) {
  PkdWriter* w = WriterOf(sink);
  if (type < REC_INT || type > REC_TEXT) return REC_MALFORMED;
  uint8_t word[4];
  if (type == REC_INT || type == REC_BOOL) {
    Put32(word, type == REC_BOOL ? (value->value ? 1u : 0u) : uint32_t(value->value));
    return Append(w, word, 4);
  }
  if (value->length < 0 || (!value->bytes && value->length > 0)) return REC_FAILED;
  if (type == REC_BYTES || value->charset == CS_UTF8) {
    Put32(word, uint32_t(value->length));
    return Append(w, word, 4, value->bytes, value->length);
  }
  // Text in another charset goes in as UTF-8.
  CsText measure = {value->bytes, value->length};
  int32_t bound = Cs_Convert(nullptr, &measure, CS_UTF8, value->charset);
  if (bound < 0) return bound == CS_ERR_NO_MEMORY ? REC_NO_MEMORY : REC_FAILED;
  auto* utf8 = static_cast<uint8_t*>(Mem_Alloc(bound > 0 ? bound : 1));
  if (!utf8) return REC_NO_MEMORY;
  CsText source = {value->bytes, value->length};
  int32_t n = Cs_Convert(utf8, &source, CS_UTF8, value->charset);
  int32_t result;
  if (n < 0) {
    result = n == CS_ERR_NO_MEMORY ? REC_NO_MEMORY : REC_FAILED;
  } else {
    Put32(word, uint32_t(n));
    result = Append(w, word, 4, utf8, n);
  }
  Mem_Free(utf8);
  return result;
}

int32_t WriterWriteRaw(RecordSink* sink, const void* bytes, int32_t count, int32_t last,
                       int32_t* out_taken) {
  PkdWriter* w = WriterOf(sink);
  int32_t taken = 0;
  if (out_taken) *out_taken = 0;
  if (count <= 0 || !bytes || !(w->flags & WRITER_OPEN)) return REC_FAILED;
  if (OpenKind(w) != KIND_RAW) {
    EndChunk(w, 0);
    if (int32_t result = StartChunk(w, Tag(KIND_RAW, CHUNK_FIRST))) return result;
  }
  const auto* from = static_cast<const uint8_t*>(bytes);
  while (taken < count) {
    int32_t room = kRawChunk - (w->committed - w->chunk);
    if (room <= 0) {
      EndChunk(w, 0);
      if (int32_t result = StartChunk(w, Tag(KIND_RAW, 0))) return result;
      room = kRawChunk - kChunkHeader;
    }
    int32_t n = count - taken < room ? count - taken : room;
    if (int32_t result = Append(w, from + taken, n)) return result;
    taken += n;
    if (out_taken) *out_taken = taken;
    if (taken < count && w->length > kBufferLimit) return REC_AGAIN;
  }
  if (last) {
    EndChunk(w, CHUNK_LAST);
    if (int32_t result = StartChunk(w, Tag(KIND_VALUES, 0))) return result;
  }
  return REC_OK;
}

int32_t WriterSetEnd(RecordSink* sink) {
  WriterOf(sink)->flags |= WRITER_END;
  return REC_OK;
}

int32_t WriterFlush(RecordSink* sink) {
  PkdWriter* w = WriterOf(sink);
  while (w->ready > 0) {
    int32_t written = 0;
    // Locked for the call: an output that allocates must not move the bytes.
    auto* bytes = static_cast<uint8_t*>(Mem_LockBuffer(HandleOf(&w->buffer)));
    int32_t result = w->output(w->output_context, bytes, w->ready, &written);
    Mem_UnlockBuffer(HandleOf(&w->buffer));
    if (written < 0) written = 0;
    if (written > w->ready) written = w->ready;
    if (written > 0) {
      bytes = Bytes(&w->buffer);
      memmove(bytes, bytes + written, size_t(w->length - written));
      w->length -= written;
      w->position -= written;
      w->committed -= written;
      w->chunk -= written;
      w->ready -= written;
      w->mark_position -= written;
      w->total += written;
    }
    if (result != REC_OK) return result;
    if (written == 0) return REC_AGAIN;  // an output that took nothing: try later
  }
  return w->flags & WRITER_END ? REC_END : REC_OK;
}

// ---- Reader ----

PkdReader* ReaderOf(RecordSource* source) {
  return static_cast<PkdReader*>(source->context);
}

uint8_t* ReaderBytes(const PkdReader* r) {
  return r->locked ? r->locked : Bytes(&r->buffer);
}

int32_t CheckHeader(PkdReader* r) {
  if (r->flags & READER_HEADER) return REC_OK;
  if (r->length < kFileHeader) return REC_AGAIN;
  const uint8_t* bytes = ReaderBytes(r);
  if (memcmp(bytes, kMagic, sizeof kMagic) != 0 || bytes[12] != 1 || bytes[13] != 0)
    return REC_MALFORMED;
  r->flags |= READER_HEADER;
  r->position = r->chunk_end = kFileHeader;
  return REC_OK;
}

// Enters the chunk whose header starts at the current chunk's end.
int32_t Advance(PkdReader* r) {
  int32_t at = r->chunk_end;
  if (r->length - at < kChunkHeader) {
    if (!(r->flags & READER_ENDED)) {
      r->flags |= READER_PENDING;
      return REC_AGAIN;
    }
    // The end anywhere but between chunks is a file cut short.
    return r->length != at ? REC_MALFORMED : REC_END;
  }
  const uint8_t* header = ReaderBytes(r) + at;
  uint32_t length = Get32(header + 4);
  if (length > uint32_t(INT32_MAX - at - kChunkHeader)) return REC_MALFORMED;
  r->tag = Get32(header);
  r->sum = Get32(header + 8);
  r->chunk = at;
  r->position = r->mark = at + kChunkHeader;
  r->chunk_end = r->position + int32_t(length);
  r->flags = (r->flags & ~(READER_VERIFIED | READER_PENDING)) | READER_ENTERED;
  return REC_OK;
}

// Checks the current chunk's checksum once it is all in the buffer.
int32_t Verify(PkdReader* r) {
  if (r->flags & READER_VERIFIED) return REC_OK;
  if (r->chunk_end > r->length) return r->flags & READER_ENDED ? REC_MALFORMED : REC_AGAIN;
  int32_t start = r->chunk + kChunkHeader;
  if (Pkd_Adler32(1, ReaderBytes(r) + start, r->chunk_end - start) != r->sum) return REC_MALFORMED;
  r->flags |= READER_VERIFIED;
  return REC_OK;
}

// Reads a 32-bit word of the current chunk: -9 at its end, -8 when the
// chunk ends inside the word.
int32_t ReadWord(PkdReader* r, uint32_t* out) {
  if (int32_t result = Verify(r)) return result;
  int32_t rest = r->chunk_end - r->position;
  if (rest == 0) return REC_END;
  if (rest < 4) return REC_MALFORMED;
  *out = Get32(ReaderBytes(r) + r->position);
  r->position += 4;
  return REC_OK;
}

int32_t ReadDescription(PkdReader* r) {
  if (r->flags & READER_DESCRIBED) return REC_OK;
  if (int32_t result = CheckHeader(r)) return result;
  // A file must describe itself: its end before the description is a cut.
  if (!(r->flags & READER_ENTERED))
    if (int32_t result = Advance(r)) return result == REC_END ? REC_MALFORMED : result;
  uint32_t words[4];
  int32_t result = REC_OK;
  for (uint32_t& word : words)
    if ((result = ReadWord(r, &word)) != REC_OK) break;
  if (result == REC_OK &&
      (words[3] > uint32_t(kRecNameMax) || int32_t(words[3]) > r->chunk_end - r->position))
    result = REC_MALFORMED;
  if (result != REC_OK) {
    r->position = r->mark;
    return result == REC_END ? REC_MALFORMED : result;
  }
  Pkd_SetDescription(&r->description, reinterpret_cast<const char*>(ReaderBytes(r) + r->position),
                     int32_t(words[3]), words[0], words[1], words[2]);
  r->position += int32_t(words[3]);
  r->flags |= READER_DESCRIBED;
  return REC_OK;
}

int32_t ReaderGetDescription(RecordSource* source, StreamDescription* out) {
  PkdReader* r = ReaderOf(source);
  if (int32_t result = ReadDescription(r)) return result;
  Pkd_SetDescription(out, r->description.name, -1, r->description.version, r->description.second,
                     r->description.third);
  return REC_OK;
}

int32_t ReaderOpenGroup(RecordSource* source) {
  PkdReader* r = ReaderOf(source);
  if (int32_t result = ReadDescription(r)) return result;
  for (;;) {
    if (int32_t result = Advance(r)) return result;
    if (r->tag >> 16 == KIND_VALUES && r->tag & CHUNK_FIRST) break;
  }
  r->drop = r->chunk;
  return REC_OK;
}

int32_t ReaderBuffer(RecordSource* source, int32_t op) {
  PkdReader* r = ReaderOf(source);
  switch (op) {
    case REC_BUFFER_LOCK:
      if (!r->locked) r->locked = static_cast<uint8_t*>(Mem_LockBuffer(HandleOf(&r->buffer)));
      r->mark = r->position;
      return REC_OK;
    case REC_BUFFER_RESTORE:
      if (r->mark >= r->chunk + kChunkHeader && r->mark <= r->chunk_end) r->position = r->mark;
      [[fallthrough]];
    case REC_BUFFER_UNLOCK:
      if (r->locked) Mem_UnlockBuffer(HandleOf(&r->buffer));
      r->locked = nullptr;
      return REC_OK;
    default:
      return REC_FAILED;
  }
}

int32_t ReaderReadValue(RecordSource* source, int32_t type, RecordValue* out) {
  PkdReader* r = ReaderOf(source);
  if (type < REC_INT || type > REC_TEXT) return REC_MALFORMED;
  uint32_t word;
  if (int32_t result = ReadWord(r, &word)) return result;
  if (type == REC_INT || type == REC_BOOL) {
    out->value = type == REC_BOOL ? (word ? 1 : 0) : int32_t(word);
    return REC_OK;
  }
  if (word > uint32_t(r->chunk_end - r->position)) {
    r->position -= 4;
    return REC_MALFORMED;
  }
  out->bytes = ReaderBytes(r) + r->position;
  out->length = int32_t(word);
  out->charset = type == REC_TEXT ? CS_UTF8 : -1;
  r->position += int32_t(word);
  return REC_OK;
}

// True when the chunk after the current one is a group's first chunk
// (whose header is buffered).
bool NextIsGroup(const PkdReader* r) {
  if (r->length - r->chunk_end < kChunkHeader) return false;
  uint32_t tag = Get32(ReaderBytes(r) + r->chunk_end);
  return tag >> 16 == KIND_VALUES && tag & CHUNK_FIRST;
}

int32_t ReaderReadRaw(RecordSource* source, void* destination, int32_t count, int32_t* out_got) {
  PkdReader* r = ReaderOf(source);
  int32_t got = 0;
  if (out_got) *out_got = 0;
  if (count < 0 || (!destination && count > 0)) return REC_FAILED;
  if (r->flags & READER_PENDING)
    if (int32_t result = Advance(r)) return result;
  // Find the record's raw data: the next chunk that starts a run, past
  // values chunks of the same record; never step into the next record.
  while (r->tag >> 16 != KIND_RAW) {
    if (NextIsGroup(r)) return REC_END;
    if (int32_t result = Advance(r)) return result;
    uint32_t kind = r->tag >> 16;
    if (kind == KIND_RAW ? !(r->tag & CHUNK_FIRST) : kind != KIND_VALUES) return REC_MALFORMED;
  }
  auto* to = static_cast<uint8_t*>(destination);
  int32_t result = REC_OK;
  while (got < count) {
    if ((result = Verify(r)) != REC_OK) break;
    if (r->position == r->chunk_end) {
      r->drop = r->position;  // what was read goes at the next fill
      if (r->tag & CHUNK_LAST) {
        result = REC_END;
        break;
      }
      // The run goes on: its end before the last chunk is a cut.
      if ((result = Advance(r)) != REC_OK) {
        if (result == REC_END) result = REC_MALFORMED;
        break;
      }
      if (r->tag >> 16 != KIND_RAW) {
        result = REC_MALFORMED;
        break;
      }
      continue;
    }
    int32_t n = r->chunk_end - r->position;
    if (n > count - got) n = count - got;
    memcpy(to + got, ReaderBytes(r) + r->position, size_t(n));
    r->position += n;
    got += n;
    if (out_got) *out_got = got;
  }
  if (got > 0 && (result == REC_END || result == REC_AGAIN)) return REC_OK;
  return result;
}

int32_t ReaderFill(RecordSource* source) {
  PkdReader* r = ReaderOf(source);
  if (r->flags & READER_ENDED) return REC_END;
  if (r->locked) return REC_FAILED;  // the caller still holds pointers into the buffer
  // Drop what is behind us, but never what the caller may go back to.
  int32_t drop = r->drop;
  if (drop > r->mark) drop = r->mark;
  if (drop > r->position) drop = r->position;
  if (drop > 0) {
    uint8_t* bytes = Bytes(&r->buffer);
    memmove(bytes, bytes + drop, size_t(r->length - drop));
    r->length -= drop;
    r->chunk -= drop;
    r->position -= drop;
    r->chunk_end -= drop;
    r->mark -= drop;
    r->drop = 0;
  }
  int64_t want = kBufferLimit;
  if (int64_t(r->chunk_end) - r->length > want) want = int64_t(r->chunk_end) - r->length;
  if (!Fit(&r->buffer, r->length + want)) return REC_NO_MEMORY;
  int32_t arrived = 0;
  while (arrived < want) {
    int32_t got = 0;
    int32_t room = int32_t(want - arrived);
    auto* bytes = static_cast<uint8_t*>(Mem_LockBuffer(HandleOf(&r->buffer)));
    int32_t result = r->input(r->input_context, bytes + r->length, room, &got);
    Mem_UnlockBuffer(HandleOf(&r->buffer));
    if (got < 0) got = 0;
    if (got > room) got = room;
    r->length += got;
    r->total += got;
    arrived += got;
    if (result == REC_END) r->flags |= READER_ENDED;
    if (result != REC_OK) return result;
    if (got == 0) return arrived > 0 ? REC_OK : REC_AGAIN;  // nothing now: try later
  }
  return REC_OK;
}

}  // namespace

uint32_t Pkd_Adler32(uint32_t state, const uint8_t* bytes, int32_t count) {
  uint32_t a = state & 0xFFFF, b = state >> 16;
  while (count > 0) {
    int32_t n = count < 5552 ? count : 5552;  // no overflow before the reduction
    count -= n;
    while (n--) {
      a += *bytes++;
      b += a;
    }
    a %= 65521;
    b %= 65521;
  }
  return b << 16 | a;
}

int Pkd_IsPackedData(const uint8_t* bytes, int32_t count) {
  return bytes && count >= 16 && memcmp(bytes, kMagic, sizeof kMagic) == 0 ? 1 : 0;
}

int Pkd_InitWriter(PkdWriter* writer, PkdOutputFn output, void* context) {
  memset(writer, 0, sizeof *writer);
  Pkd_SetDescription(&writer->description, "", 0, 1, 0, 0);
  if (!output || !InitBuffer(&writer->buffer)) return 0;
  writer->output = output;
  writer->output_context = context;
  writer->adler = writer->mark_adler = 1;
  return 1;
}

void Pkd_TermWriter(PkdWriter* writer) {
  TermBuffer(&writer->buffer);
}

void Pkd_WriterFuncs(PkdWriter* writer, RecordSink* table) {
  *table = {writer,           WriterSetDescription, WriterGroup,  WriterMark,
            WriterWriteValue, WriterWriteRaw,       WriterSetEnd, WriterFlush};
}

int32_t Pkd_WriterTotal(const PkdWriter* writer) {
  return writer->total;
}

int Pkd_InitReader(PkdReader* reader, PkdInputFn input, void* context) {
  memset(reader, 0, sizeof *reader);
  Pkd_SetDescription(&reader->description, "", 0, 0, 0, 0);
  reader->chunk = -kChunkHeader;  // no chunk yet
  if (!input || !InitBuffer(&reader->buffer)) return 0;
  reader->input = input;
  reader->input_context = context;
  return 1;
}

void Pkd_TermReader(PkdReader* reader) {
  if (reader->locked) Mem_UnlockBuffer(HandleOf(&reader->buffer));
  reader->locked = nullptr;
  TermBuffer(&reader->buffer);
}

void Pkd_ReaderFuncs(PkdReader* reader, RecordSource* table) {
  *table = {reader,          ReaderGetDescription, ReaderOpenGroup, ReaderBuffer,
            ReaderReadValue, ReaderReadRaw,        ReaderFill};
}

int32_t Pkd_ReaderTotal(const PkdReader* reader) {
  return reader->total;
}
