/*
 * Collects a request body, either as field records or as raw bytes, and encodes it piece by piece
 * into an output buffer of fixed size. Each field is expanded into a numbered list of segments,
 * and the encoder's cursor (state, record position, segment, offset in the segment) lets the
 * output stop when the buffer is full and resume at the same unit. Measuring runs the same loop
 * without a destination and moves the same cursor, so it rewinds before and after. The encoder
 * holds a reference to the body and reads its data in place. Callers alternate between encoding a
 * piece and consuming it until the result is no longer -2.
 */
#include "net/post_body.h"

#include "base/bytes.h"
#include "base/random.h"

namespace {

constexpr char kBoundaryAlphabet[] =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
// Leaves out the literal's closing NUL, so that it is never drawn into a boundary.
constexpr int32_t kBoundaryAlphabetSize = 62;
constexpr char kOctetStream[] = "application/octet-stream";

// Encoder states.
enum : int32_t {
  ENC_FIELDS = 0,   // producing the field records
  ENC_CLOSING = 1,  // the closing delimiter of a multipart body
  ENC_RAW = 2,      // copying raw bytes
  ENC_DONE = 3,     // everything produced
  ENC_FAILED = 4,   // an encoding this encoder does not know
};

// How a segment's bytes are written.
enum : int32_t {
  SEG_COPY = 0,         // as they are
  SEG_URL = 1,          // form URL-encoding
  SEG_HEADER_NAME = 2,  // a quoted name in a multipart header
  SEG_FILE = 3,         // the contents of the file at the path
};

struct Span {
  const char* data;
  int32_t length;
};

struct Segment {
  int32_t how;  // SEG_*
  Span text;    // the bytes, or the path (NUL-terminated) for SEG_FILE
};

// One decoded record. The spans point into the body's locked buffer and own nothing, so they may
// be used only while Produce holds the lock.
struct Field {
  bool file;  // a file field
  Span name;
  Span value;      // value field
  Span file_name;  // file field
  Span type;
  Span path;     // NUL-terminated, NUL not counted
  int32_t next;  // offset of the following record
};

// Lengths are stored high byte first and handled byte by byte, so records need no alignment. The
// bytes 00 00 01 02 read as 258. WriteU32 must keep the same order.
uint32_t ReadU32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

void WriteU32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

// A length-prefixed span at *at; false when it runs past the end.
bool ReadSpan(const uint8_t* d, int32_t n, int32_t* at, Span* out) {
  if (n - *at < 4) return false;
  uint32_t length = ReadU32(d + *at);
  *at += 4;
  // The comparison is unsigned, so a stored length of 0x80000000 or more is refused here instead
  // of turning negative in the cast below. The 4-byte test above keeps n - *at from being
  // negative.
  if (length > uint32_t(n - *at)) return false;
  *out = {reinterpret_cast<const char*>(d + *at), int32_t(length)};
  *at += int32_t(length);
  return true;
}

bool ReadField(const uint8_t* d, int32_t n, int32_t at, Field* f) {
  *f = {};
  if (!ReadSpan(d, n, &at, &f->name) || at >= n) return false;
  uint8_t marker = d[at++];
  if (marker == POST_FIELD_VALUE) {
    if (!ReadSpan(d, n, &at, &f->value)) return false;
  } else if (marker == POST_FIELD_FILE) {
    f->file = true;
    if (!ReadSpan(d, n, &at, &f->file_name) || !ReadSpan(d, n, &at, &f->type) ||
        !ReadSpan(d, n, &at, &f->path))
      return false;
    // The stored length counts the NUL that AppendRecord adds. Without it, length 0 means no path,
    // while the text can still be passed to the file functions as a C string.
    if (f->path.length > 0) --f->path.length;  // the closing NUL
  } else {
    return false;
  }
  f->next = at;
  return true;
}

Span Lit(const char* text) {
  return {text, Str_Length(text)};
}

// Segment `index` of a field under the body's encoding; false past the last.
bool FieldSegment(const BodyEncoder* e, const Field& f, int32_t index, Segment* s) {
  // field_index counts only fields that gave output, so a skipped record ahead of the first
  // written field does not cause a leading "&".
  const bool first = e->field_index == 0;
  switch (e->body->encoding) {
    case POST_URL_ENCODED: {
      // The first field gets an empty segment in place of "&", which keeps the indexes the same
      // for every field. Fields a=1 and b=2 give "a=1&b=2".
      const Segment list[] = {{SEG_COPY, first ? Span{"", 0} : Lit("&")},
                              {SEG_URL, f.name},
                              {SEG_COPY, Lit("=")},
                              {SEG_URL, f.value}};
      if (f.file || index >= 4) return false;
      *s = list[index];
      return true;
    }
    case POST_TEXT_PLAIN: {
      const Segment list[] = {
          {SEG_COPY, f.name}, {SEG_COPY, Lit("=")}, {SEG_COPY, f.value}, {SEG_COPY, Lit("\r\n")}};
      if (f.file || index >= 4) return false;
      *s = list[index];
      return true;
    }
    case POST_MULTIPART: {
      Span boundary = {static_cast<const char*>(*e->boundary), Str_BufLength(e->boundary)};
      const Span type = f.type.length > 0 ? f.type : Lit(kOctetStream);
      // Each part ends with CRLF so that the next "--" delimiter, or the closing one, starts on a
      // line of its own. The indexes are the encoder's resume points, so the order and the limits
      // tested below must change together.
      const Segment value_list[] = {{SEG_COPY, Lit("--")},
                                    {SEG_COPY, boundary},
                                    {SEG_COPY, Lit("\r\nContent-Disposition: form-data; name=\"")},
                                    {SEG_HEADER_NAME, f.name},
                                    {SEG_COPY, Lit("\"\r\n\r\n")},
                                    {SEG_COPY, f.value},
                                    {SEG_COPY, Lit("\r\n")}};
      const Segment file_list[] = {{SEG_COPY, Lit("--")},
                                   {SEG_COPY, boundary},
                                   {SEG_COPY, Lit("\r\nContent-Disposition: form-data; name=\"")},
                                   {SEG_HEADER_NAME, f.name},
                                   {SEG_COPY, Lit("\"; filename=\"")},
                                   {SEG_HEADER_NAME, f.file_name},
                                   {SEG_COPY, Lit("\"\r\nContent-Type: ")},
                                   {SEG_COPY, type},
                                   {SEG_COPY, Lit("\r\n\r\n")},
                                   {SEG_FILE, f.path},
                                   {SEG_COPY, Lit("\r\n")}};
      if (f.file) {
        if (index >= 11) return false;
        *s = file_list[index];
      } else {
        if (index >= 7) return false;
        *s = value_list[index];
      }
      return true;
    }
    case POST_ONE_PART:
      // The body is the bare value or file of one field, with no name or delimiter around it.
      if (!first || index >= 1) return false;
      *s = f.file ? Segment{SEG_FILE, f.path} : Segment{SEG_COPY, f.value};
      return true;
    default:
      return false;
  }
}

inline bool UrlSafe(uint8_t b) {
  return Str_IsAlnum(b) || b == '*' || b == '-' || b == '.' || b == '_';
}

// Output of one escaped unit at text[i]: its bytes in out (up to 6) and the
// input bytes it takes.
int32_t EscapeUnit(int32_t how, const char* text, int32_t n, int32_t i, char out[6],
                   int32_t* taken) {
  static const char kHex[] = "0123456789ABCDEF";
  uint8_t b = uint8_t(text[i]);
  *taken = 1;
  if (how == SEG_HEADER_NAME) {
    // These three bytes would end the quoted name or the header line, so they are written as %22,
    // %0D and %0A. Other bytes pass unchanged, including "%" itself.
    if (b == '"' || b == '\r' || b == '\n') {
      out[0] = '%';
      out[1] = kHex[b >> 4];
      out[2] = kHex[b & 15];
      return 3;
    }
    out[0] = char(b);
    return 1;
  }
  if (UrlSafe(b)) {
    out[0] = char(b);
    return 1;
  }
  if (b == ' ') {
    out[0] = '+';
    return 1;
  }
  // CR LF, a lone CR and a lone LF all become one %0D%0A. Only the pair takes two input bytes, so
  // "a\r\nb" gives "a%0D%0Ab" and not two line breaks.
  if (b == '\r' || b == '\n') {
    if (b == '\r' && i + 1 < n && text[i + 1] == '\n') *taken = 2;
    Mem_Copy(out, "%0D%0A", 6);
    return 6;
  }
  // A literal "+" ends up here as %2B, which keeps it apart from the "+" that stands for a space.
  out[0] = '%';
  out[1] = kHex[b >> 4];
  out[2] = kHex[b & 15];
  return 3;
}

// Resetting the handle makes repeated calls harmless. The end of a file segment, a rewind and the
// freeing of the encoder all come through here.
void CloseFile(BodyEncoder* e) {
  if (e->file != PORT_INVALID_FILE) Port_FileClose(e->file);
  e->file = PORT_INVALID_FILE;
}

// Size of the file at the path, 0 when it cannot be opened.
int64_t FileSize(Span path) {
  PortFile file = Port_FileOpen(path.data, PORT_FILE_READ);
  if (file == PORT_INVALID_FILE) return 0;
  uint32_t end = Port_FileSeek(file, 0, PORT_SEEK_END);
  Port_FileClose(file);
  // The end position is the size. All ones is taken as a failed seek and counts as 0, like a file
  // that cannot be opened.
  return end == 0xFFFFFFFFu ? 0 : int64_t(end);
}

// Produces the rest of segment s from e->item_length on into dst (room
// bytes; dst null measures). True when the segment is complete.
bool ProduceSegment(BodyEncoder* e, const Segment& s, uint8_t* dst, int32_t room,
                    int64_t* produced) {
  int32_t used = 0;
  bool complete = false;
  switch (s.how) {
    case SEG_COPY: {
      int32_t left = s.text.length - e->item_length;
      // When measuring, room is ignored and the whole remainder is counted. Otherwise the part
      // that fits is copied and item_length remembers where to go on.
      int32_t n = dst ? (left < room ? left : room) : left;
      if (dst) Mem_Copy(dst, s.text.data + e->item_length, n);
      e->item_length += n;
      used = n;
      complete = e->item_length >= s.text.length;
      break;
    }
    case SEG_URL:
    case SEG_HEADER_NAME: {
      char unit[6];
      while (e->item_length < s.text.length) {
        int32_t taken;
        int32_t size = EscapeUnit(s.how, s.text.data, s.text.length, e->item_length, unit, &taken);
        if (dst) {
          // An escaped unit is never split between pieces. With 2 bytes left, a "%2B" waits whole
          // for the next call, because item_length has not moved past its input byte.
          if (used + size > room) break;
          Mem_Copy(dst + used, unit, size);
        }
        used += size;
        e->item_length += taken;
      }
      complete = e->item_length >= s.text.length;
      break;
    }
    case SEG_FILE: {
      // A file field without a path still gets its headers, with empty contents.
      if (s.text.length < 1) {
        complete = true;
        break;
      }
      // Measuring asks for the size through a separate handle and leaves e->file alone. The file
      // may have changed by the time it is read.
      if (!dst) {
        *produced += FileSize(s.text);
        return true;
      }
      if (e->file == PORT_INVALID_FILE) {
        if (e->item_length > 0) return true;  // read to its end already
        e->file = Port_FileOpen(s.text.data, PORT_FILE_READ);
        // For a file, item_length is not an offset but a mark that opening was tried. The read
        // position lives in the open handle, which stays in the encoder between pieces.
        e->item_length = 1;
        if (e->file == PORT_INVALID_FILE) return true;  // an unreadable file gives nothing
      }
      // A file that exactly fills the room leaves the segment incomplete. The next call then reads
      // 0 bytes, closes the file and completes it. A read error ends the contents in the same way.
      while (used < room) {
        int32_t got = Port_FileRead(e->file, dst + used, room - used);
        if (got <= 0) {
          CloseFile(e);
          complete = true;
          break;
        }
        used += got;
      }
      break;
    }
  }
  *produced += used;
  return complete;
}

void NextSegment(BodyEncoder* e) {
  ++e->segment;
  e->item_length = 0;
}

// Runs the encoding into dst (room bytes; null measures everything). 0 done,
// -2 the room is full, -1 failure.
int Produce(BodyEncoder* e, uint8_t* dst, int32_t room, int64_t* produced) {
  PostBody* body = e->body;
  // The lock lasts for the whole run because field spans and raw segments point into the buffer.
  // Each exit from the loop is a break, so the unlock below is reached.
  const uint8_t* d = body->data ? static_cast<const uint8_t*>(Mem_LockBuffer(body->data)) : nullptr;
  const int32_t n = d ? body->length : 0;
  int result = 0;
  int64_t start = *produced;
  // produced is the caller's running total, so the room and the write position are taken relative
  // to its value on entry.
  auto room_left = [&]() -> int32_t { return room - int32_t(*produced - start); };
  auto at = [&]() -> uint8_t* { return dst ? dst + (*produced - start) : nullptr; };
  for (;;) {
    // Checked before each step, so a segment starts with at least one byte of room. If the room
    // runs out on the last segment, the caller can get -2 with all bytes written, then 0 with none
    // added.
    if (dst && room_left() <= 0 && e->state != ENC_DONE && e->state != ENC_FAILED) {
      result = -2;
      break;
    }
    if (e->state == ENC_FAILED) {
      result = -1;
      break;
    }
    if (e->state == ENC_DONE) break;
    if (e->state == ENC_RAW) {
      Segment s = {SEG_COPY, {reinterpret_cast<const char*>(d), n}};
      if (!ProduceSegment(e, s, at(), room_left(), produced)) {
        result = -2;
        break;
      }
      e->state = ENC_DONE;
      continue;
    }
    if (e->state == ENC_CLOSING) {
      Span boundary = {static_cast<const char*>(*e->boundary), Str_BufLength(e->boundary)};
      const Segment list[] = {
          {SEG_COPY, Lit("--")}, {SEG_COPY, boundary}, {SEG_COPY, Lit("--\r\n")}};
      // After the three segments, which for boundary B give "--B--" and CRLF, the body is
      // complete.
      if (e->segment >= 3) {
        e->state = ENC_DONE;
        continue;
      }
      if (!ProduceSegment(e, list[e->segment], at(), room_left(), produced)) {
        result = -2;
        break;
      }
      NextSegment(e);
      continue;
    }
    // ENC_FIELDS
    Field f;
    // A record that cannot be read ends the fields just as the end of the data does. The closing
    // delimiter follows only if some field was written, so a multipart body without fields encodes
    // to nothing.
    if (e->position >= n || !ReadField(d, n, e->position, &f)) {
      e->state = (body->encoding == POST_MULTIPART && e->field_index > 0) ? ENC_CLOSING : ENC_DONE;
      e->segment = 0;
      e->item_length = 0;
      continue;
    }
    Segment s;
    if (!FieldSegment(e, f, e->segment, &s)) {
      // False at segment 0 means that the encoding skips this record, and false later means that
      // its segments are finished. Only the second case counts as a written field.
      bool produced_any = e->segment > 0;
      e->position = f.next;
      e->segment = 0;
      e->item_length = 0;
      if (produced_any) ++e->field_index;
      if (body->encoding == POST_ONE_PART && produced_any) e->position = n;  // the first field only
      continue;
    }
    // The segment number stays as it is here, so the next call continues this segment from
    // item_length.
    if (!ProduceSegment(e, s, at(), room_left(), produced)) {
      result = -2;  // the room cannot take the segment's next unit
      break;
    }
    NextSegment(e);
  }
  if (d) Mem_UnlockBuffer(body->data);
  return result;
}

int32_t InitialState(const PostBody* body) {
  // Raw bytes travel as they stand, also under a type no encoding names
  // (a plug-in's body with its own Content-Type line, or none).
  if (body->kind & POST_KIND_RAW) return ENC_RAW;
  // Fields can only be written in a known layout. The failed state makes Produce answer -1, and
  // the length query with it.
  if (body->encoding != POST_URL_ENCODED && body->encoding != POST_TEXT_PLAIN &&
      body->encoding != POST_MULTIPART && body->encoding != POST_ONE_PART)
    return ENC_FAILED;
  return ENC_FIELDS;
}

// Appends bytes to the body's data; -6 when it cannot grow.
int Append(PostBody* body, const uint8_t* bytes, int32_t n) {
  if (n < 1) return 0;
  // Compares by subtraction, so that the sum below cannot overflow.
  if (n > INT32_MAX - body->length) return -6;
  int32_t need = body->length + n;
  if (!body->data) {
    body->data = Mem_NewBuffer(need);
    if (!body->data) return -6;
  } else if (Mem_BufferSize(body->data) < need) {
    int32_t grow = need + need / 2 < need ? need : need + need / 2;
    // Asking for half as much again spares a resize on each small append: a need of 100 asks for
    // 150. If that is refused, the exact need is tried before giving up.
    if (!Mem_ResizeBuffer(body->data, grow) && !Mem_ResizeBuffer(body->data, need)) return -6;
  }
  auto* p = static_cast<uint8_t*>(Mem_LockBuffer(body->data));
  Mem_Copy(p + body->length, bytes, n);
  Mem_UnlockBuffer(body->data);
  // Raised only once the bytes are in place. Both failure exits come earlier and leave the old
  // length standing.
  body->length = need;
  return 0;
}

// Appends one field record: the name, the marker, then each item as a
// 4-byte length and its bytes (the last one with a closing NUL that its
// length counts, when asked). Built in a scratch block and appended at once,
// so that a failure leaves the body as it was.
int AppendRecord(PostBody* body, Span name, uint8_t marker, const Span* items, int count,
                 bool closing_nul) {
  // Added up in 64 bits, with negative lengths counted as 0, so large inputs cannot wrap. Name "a"
  // with value "12" takes 4 + 1 + 1 + 4 + 2 = 12 bytes.
  int64_t size = 4 + int64_t(name.length > 0 ? name.length : 0) + 1 + (closing_nul ? 1 : 0);
  for (int i = 0; i < count; ++i) size += 4 + (items[i].length > 0 ? items[i].length : 0);
  if (size > INT32_MAX / 2) return -6;
  auto* scratch = static_cast<uint8_t*>(Mem_Alloc(int32_t(size)));
  if (!scratch) return -6;
  int32_t n = 0;
  auto put = [&](Span s, int32_t extra) {
    int32_t length = s.length > 0 ? s.length : 0;
    WriteU32(scratch + n, uint32_t(length + extra));
    n += 4;
    if (length > 0) Mem_Copy(scratch + n, s.data, length);
    n += length;
  };
  put(name, 0);
  scratch[n++] = marker;
  // The last item's length includes the NUL, whose byte is written after the loop. Path "/t" is
  // stored with length 3 and an absent path with length 1, which ReadField turns back into 2 and
  // 0.
  for (int i = 0; i < count; ++i) put(items[i], closing_nul && i == count - 1 ? 1 : 0);
  if (closing_nul) scratch[n++] = 0;
  int result = Append(body, scratch, n);
  Mem_Free(scratch);
  return result;
}

}  // namespace

PostBody* Http_NewPostBody(uint32_t kind, uint32_t encoding) {
  auto* body = static_cast<PostBody*>(Mem_AllocZeroed(int32_t(sizeof(PostBody))));
  if (!body) return nullptr;
  body->kind = kind;
  body->encoding = encoding;
  // The first reference belongs to the caller, who gives it up with Http_ReleasePostBody.
  body->ref_count = 1;
  return body;
}

PostBody* Http_RetainPostBody(PostBody* body) {
  if (body) ++body->ref_count;
  return body;
}

void Http_ReleasePostBody(PostBody* body) {
  if (!body || --body->ref_count > 0) return;
  if (body->data) Mem_FreeBuffer(body->data);
  Mem_Free(body);
}

int Http_PostBodyEqual(const PostBody* a, const PostBody* b) {
  if (a == b) return 1;
  // A body that names a file equals only itself, since the buffer holds the path and not the
  // contents. Testing a is enough, because the kinds must match below.
  if (!a || !b || (a->kind & POST_KIND_FILE)) return 0;
  if (a->kind != b->kind || a->encoding != b->encoding || a->length != b->length) return 0;
  // Empty bodies may have no buffer at all, so they are settled before the locks.
  if (a->length < 1) return 1;
  const void* pa = Mem_LockBuffer(a->data);
  const void* pb = Mem_LockBuffer(b->data);
  int equal = Mem_Compare(pa, pb, a->length) == 0;
  Mem_UnlockBuffer(a->data);
  Mem_UnlockBuffer(b->data);
  return equal;
}

int Http_AddPostField(PostBody* body, const char* name, int32_t name_length, const char* value,
                      int32_t value_length) {
  // Records go only into a body of fields. In a raw body they would be sent as they stand, length
  // words included.
  if (!body || !(body->kind & POST_KIND_FIELDS) || (body->kind & POST_KIND_RAW)) return -1;
  const Span items[] = {{value, value_length}};
  return AppendRecord(body, {name, name_length}, POST_FIELD_VALUE, items, 1, false);
}

int Http_AddPostFilePart(PostBody* body, const char* name, int32_t name_length,
                         const char* file_name, int32_t file_name_length, const char* content_type,
                         int32_t content_type_length, const char* path, int32_t path_length) {
  if (!body || !(body->kind & POST_KIND_FIELDS) || (body->kind & POST_KIND_RAW)) return -1;
  // The other two encodings have no layout for a file, and FieldSegment would skip the record.
  if (body->encoding != POST_MULTIPART && body->encoding != POST_ONE_PART) return -1;
  if (!path) path_length = 0;
  const Span items[] = {
      {file_name, file_name_length}, {content_type, content_type_length}, {path, path_length}};
  int result = AppendRecord(body, {name, name_length}, POST_FIELD_FILE, items, 3, true);
  // Set only after the record is in, so a failed append does not change how the body compares.
  if (result == 0 && path_length > 0) body->kind |= POST_KIND_FILE;
  return result;
}

int Http_SetPostData(PostBody* body, const char* bytes, int32_t length) {
  // Raw data is set once, since a second call would append to the first. A call with no bytes
  // leaves data null and does not count as setting it.
  if (!body || (body->kind & POST_KIND_FIELDS) || body->data) return -1;
  if (length < 0) length = 0;
  // A raw multipart body brings its own delimiter, which the encoder later takes from the first
  // line, so it has to start with "--".
  if (body->encoding == POST_MULTIPART && (length < 2 || bytes[0] != '-' || bytes[1] != '-'))
    return -8;
  return Append(body, reinterpret_cast<const uint8_t*>(bytes), length);
}

BodyEncoder* Http_NewBodyEncoder(PostBody* body, int32_t piece_size) {
  // A piece that cannot hold the longest escaped unit, 6 bytes, would make no progress and answer
  // -2 forever.
  if (!body || piece_size < kPostMinPieceSize) return nullptr;
  auto* e = static_cast<BodyEncoder*>(Mem_AllocZeroed(int32_t(sizeof(BodyEncoder))));
  if (!e) return nullptr;
  // Must come before any rewind or free, as both close a handle that differs from this value.
  e->file = PORT_INVALID_FILE;
  e->piece_size = piece_size;
  e->output = static_cast<uint8_t*>(Mem_Alloc(piece_size));
  if (!e->output) {
    Mem_Free(e);
    return nullptr;
  }
  e->body = Http_RetainPostBody(body);
  if (body->encoding == POST_MULTIPART) {
    if (body->kind & POST_KIND_RAW) {
      // The boundary is the raw body's first line after its "--".
      const char* d = body->data ? static_cast<const char*>(Mem_LockBuffer(body->data)) : nullptr;
      int32_t n = d ? body->length : 0;
      int32_t end = 2;
      while (end < n && d[end] != '\r' && d[end] != '\n') ++end;
      // For a first line "--XyZ", end stops at 5 and the 3 bytes from offset 2 become the
      // boundary.
      if (n >= 2 && d[0] == '-' && d[1] == '-') e->boundary = Str_BufFromBytes(d + 2, end - 2);
      if (d) Mem_UnlockBuffer(body->data);
      if (!(n >= 2 && d[0] == '-' && d[1] == '-')) {
        Http_FreeBodyEncoder(e);
        return nullptr;
      }
    } else {
      char text[kPostBoundaryLength];
      // Drawn once for each encoder and not on a rewind, so the measured body and the sent one
      // carry the same delimiter.
      for (char& c : text) c = kBoundaryAlphabet[Num_RandomBelow(kBoundaryAlphabetSize)];
      e->boundary = Str_BufFromBytes(text, kPostBoundaryLength);
    }
    if (!e->boundary) {
      Http_FreeBodyEncoder(e);
      return nullptr;
    }
  }
  Http_RewindBodyEncoder(e);
  return e;
}

// Also takes a half-built encoder whose boundary is still null. It gives up only the encoder's own
// reference, so the caller's body lives on.
void Http_FreeBodyEncoder(BodyEncoder* encoder) {
  if (!encoder) return;
  CloseFile(encoder);
  Http_ReleasePostBody(encoder->body);
  Mem_Free(encoder->output);
  if (encoder->boundary) Mem_FreeBuffer(encoder->boundary);
  Mem_Free(encoder);
}

// Drops output not yet consumed and goes back to the first byte, while the boundary, body and
// buffers stay.
void Http_RewindBodyEncoder(BodyEncoder* encoder) {
  CloseFile(encoder);
  encoder->state = InitialState(encoder->body);
  encoder->position = 0;
  encoder->output_start = 0;
  encoder->output_count = 0;
  encoder->item_length = 0;
  encoder->segment = 0;
  encoder->field_index = 0;
}

// Ask before the first piece is taken, since any encoding under way starts over. A total above
// INT32_MAX gives -1, like an unknown encoding.
int32_t Http_BodyEncodedLength(BodyEncoder* encoder) {
  Http_RewindBodyEncoder(encoder);
  int64_t total = 0;
  int r = Produce(encoder, nullptr, 0, &total);
  Http_RewindBodyEncoder(encoder);
  if (r != 0 || total > INT32_MAX) return -1;
  return int32_t(total);
}

int Http_EncodeNextPiece(BodyEncoder* e) {
  if (e->output_start > 0) {  // keep unsent bytes at the front
    Mem_Move(e->output, e->output + e->output_start, e->output_count);
    e->output_start = 0;
  }
  int64_t produced = 0;
  // New bytes go behind those still unsent. If nothing was consumed and the buffer is full, the
  // room is 0 and unfinished work gives -2 without progress. A result of 0 can still leave bytes
  // in output to be sent.
  int r = Produce(e, e->output + e->output_count, e->piece_size - e->output_count, &produced);
  e->output_count += int32_t(produced);
  return r;
}

void Http_BodyEncoderConsume(BodyEncoder* encoder, int32_t n) {
  if (n < 0) n = 0;
  if (n > encoder->output_count) n = encoder->output_count;
  encoder->output_start += n;
  encoder->output_count -= n;
  // Moves the rest to the front so the next piece has all the free room behind it. Of 10 bytes
  // with 4 consumed, 6 move down and the start returns to 0.
  if (encoder->output_count > 0) {
    Mem_Move(encoder->output, encoder->output + encoder->output_start, encoder->output_count);
  }
  encoder->output_start = 0;
}

int Http_FlattenPostBody(PostBody* body, MemHandle* out_buffer, int32_t* out_length) {
  *out_buffer = nullptr;
  *out_length = 0;
  BodyEncoder* e = Http_NewBodyEncoder(body, kPostPieceSize);
  if (!e) return -6;
  int32_t total = Http_BodyEncodedLength(e);
  if (total < 0) {
    Http_FreeBodyEncoder(e);
    return -1;
  }
  // An empty body still gets a 1-byte buffer, so success always hands out a handle, with length 0.
  MemHandle buffer = Mem_NewBuffer(total > 0 ? total : 1);
  if (!buffer) {
    Http_FreeBodyEncoder(e);
    return -6;
  }
  int32_t written = 0;
  int r;
  do {
    r = Http_EncodeNextPiece(e);
    if (r == -1) break;
    int32_t n = e->output_count;
    if (n > total - written) n = total - written;  // a file that grew since it was measured
    auto* p = static_cast<uint8_t*>(Mem_LockBuffer(buffer));
    Mem_Copy(p + written, e->output + e->output_start, n);
    Mem_UnlockBuffer(buffer);
    written += n;
    // Consumes everything, also bytes cut off above, so that the loop reaches the end of a file
    // that grew. If a file shrank, the reported length is what was written and not the measured
    // total.
    Http_BodyEncoderConsume(e, e->output_count);
  } while (r == -2);
  Http_FreeBodyEncoder(e);
  if (r == -1) {
    Mem_FreeBuffer(buffer);
    return -1;
  }
  *out_buffer = buffer;
  *out_length = written;
  return 0;
}
