#include "net/http_decoder.h"

#include <zlib.h>

#include <cstddef>
#include <cstring>

#include "base/mem.h"

namespace {

enum : int32_t {
  kBufferSize = 4096,      // compressed input and inflated output, each
  kDeflateProbeBytes = 5,  // first bytes that tell zlib-wrapped from raw deflate
  kGzipTrailerBytes = 8,   // CRC-32 then length modulo 2^32, both little-endian
  kZlibWindowBits = 15,
  kRawWindowBits = -15,
};

// Where a decoder stands. The numbers are the ones traces and tests use.
enum DecoderPhase : int32_t {
  PHASE_NEW = 0,
  PHASE_HEADER = 1,           // reading the gzip header or the deflate probe bytes
  PHASE_INFLATING = 15,       // inflation started, no inflate step yet
  PHASE_INFLATING_ON = 16,    // after the first inflate step
  PHASE_INPUT_ENDED = 17,     // the source is complete; input left is the last
  PHASE_OUTPUT_PENDING = 18,  // the stream ended; output still to deliver
  PHASE_FINISHED = 19,        // everything delivered
  PHASE_TRAILER = 20,         // the gzip stream ended; collecting its trailer
};

// Steps of the gzip header, one byte at a time.
enum GzipStep : uint32_t {
  GZ_ID1,
  GZ_ID2,
  GZ_METHOD,
  GZ_FLAGS,
  GZ_SKIP_FIXED,  // MTIME (4), XFL, OS
  GZ_EXTRA_LEN0,
  GZ_EXTRA_LEN1,
  GZ_EXTRA,
  GZ_NAME,
  GZ_COMMENT,
  GZ_HEADER_CRC,
  GZ_DONE,
};

enum : uint32_t {
  GZ_FLAG_HCRC = 0x02,
  GZ_FLAG_EXTRA = 0x04,
  GZ_FLAG_NAME = 0x08,
  GZ_FLAG_COMMENT = 0x10,
  GZ_FLAG_RESERVED = 0xE0,
};

}  // namespace

struct HttpDecoder {
  HttpDecoderKind kind;
  HttpBodySource source;
  z_stream stream;  // valid while stream_started
  bool stream_started;
  bool source_ended;  // the source answered HTTP_BODY_DONE
  DecoderPhase phase;
  int32_t pending;        // inflated bytes waiting at the front of output
  int32_t header_bytes;   // probe bytes collected in input (deflate)
  uint32_t gzip_step;     // GzipStep while the gzip header is read
  uint32_t gzip_flags;    // FLG byte of the gzip header
  uint32_t gzip_counter;  // bytes left in the current header step
  uint32_t crc;           // CRC-32 of the inflated bytes so far (gzip)
  uint32_t length;        // inflated bytes so far, modulo 2^32 (gzip)
  int32_t trailer_bytes;  // trailer bytes collected in trailer
  uint8_t trailer[kGzipTrailerBytes];
  uint8_t input[kBufferSize];   // compressed bytes; stream.next_in points into it
  uint8_t output[kBufferSize];  // inflated bytes, pending from the front
};

namespace {

voidpf HeapAlloc(voidpf, uInt items, uInt size) {
  uint64_t bytes = uint64_t(items) * size;
  if (bytes == 0 || bytes > 0x7FFFFFFF) return Z_NULL;
  return Mem_Alloc(int32_t(bytes));
}

void HeapFree(voidpf, voidpf block) {
  Mem_Free(block);
}

bool StartStream(HttpDecoder* d, int window_bits) {
  d->stream.zalloc = HeapAlloc;
  d->stream.zfree = HeapFree;
  d->stream.opaque = Z_NULL;
  d->stream.next_in = d->input;
  d->stream.avail_in = 0;
  if (inflateInit2(&d->stream, window_bits) != Z_OK) return false;
  d->stream_started = true;
  return true;
}

// Reads more compressed bytes into input (which must be used up, apart from
// the header_bytes kept at its front). Answers HTTP_BODY_MORE when bytes came
// or the source ended, HTTP_BODY_WAIT_TURN-like waits as HTTP_BODY_MORE with
// *got 0, or the source's failure.
int32_t Refill(HttpDecoder* d, int32_t keep, int32_t* got) {
  *got = 0;
  if (d->source_ended) return HTTP_BODY_MORE;
  int32_t count = 0;
  int32_t result = d->source.read(d->source.context, d->input + keep, kBufferSize - keep, &count);
  if (count < 0 || count > kBufferSize - keep) return HTTP_BODY_CORRUPT;
  if (result == HTTP_BODY_DONE) {
    d->source_ended = true;
  } else if (result != HTTP_BODY_MORE && result != HTTP_BODY_WAIT_TURN) {
    return result;
  }
  *got = count;
  return HTTP_BODY_MORE;
}

void BeginInflating(HttpDecoder* d, int32_t bytes) {
  d->stream.next_in = d->input;
  d->stream.avail_in = uInt(bytes);
  d->phase = d->source_ended ? PHASE_INPUT_ENDED : PHASE_INFLATING;
}

// Deflate: collects the first five bytes and starts zlib with the matching
// window. HTTP_BODY_MORE while waiting, HTTP_BODY_DONE once inflating (or for
// an empty body), or a failure.
int32_t DeflateHeader(HttpDecoder* d) {
  while (d->header_bytes < kDeflateProbeBytes && !d->source_ended) {
    int32_t got = 0;
    int32_t result = Refill(d, d->header_bytes, &got);
    if (result != HTTP_BODY_MORE) return result;
    d->header_bytes += got;
    if (got == 0 && !d->source_ended) return HTTP_BODY_MORE;
  }
  if (d->header_bytes == 0) {  // an empty body: nothing to decode
    d->phase = PHASE_FINISHED;
    return HTTP_BODY_DONE;
  }
  const uint8_t* b = d->input;
  bool wrapped = d->header_bytes >= 2 && (b[0] * 256 + b[1]) % 31 == 0 && (b[0] & 0x8F) == 8;
  // A raw stored block's LEN and NLEN (b1..b4) add up to 0xFFFF; such a block
  // can look like a zlib header by chance.
  if (wrapped && d->header_bytes >= kDeflateProbeBytes &&
      b[1] + b[3] + 256 * (b[2] + b[4]) == 0xFFFF) {
    wrapped = false;
  }
  if (!StartStream(d, wrapped ? kZlibWindowBits : kRawWindowBits)) return HTTP_BODY_NO_MEMORY;
  BeginInflating(d, d->header_bytes);
  return HTTP_BODY_DONE;
}

// Advances the gzip header over one byte; false when it is not gzip.
bool GzipHeaderByte(HttpDecoder* d, uint8_t byte) {
  switch (GzipStep(d->gzip_step)) {
    case GZ_ID1:
      if (byte != 31) return false;
      d->gzip_step = GZ_ID2;
      return true;
    case GZ_ID2:
      if (byte != 139) return false;
      d->gzip_step = GZ_METHOD;
      return true;
    case GZ_METHOD:
      if (byte != 8) return false;
      d->gzip_step = GZ_FLAGS;
      return true;
    case GZ_FLAGS:
      if (byte & GZ_FLAG_RESERVED) return false;
      d->gzip_flags = byte;
      d->gzip_step = GZ_SKIP_FIXED;
      d->gzip_counter = 6;
      return true;
    case GZ_SKIP_FIXED:
    case GZ_EXTRA:
    case GZ_HEADER_CRC:
      --d->gzip_counter;
      break;
    case GZ_EXTRA_LEN0:
      d->gzip_counter = byte;
      d->gzip_step = GZ_EXTRA_LEN1;
      return true;
    case GZ_EXTRA_LEN1:
      d->gzip_counter |= uint32_t(byte) << 8;
      d->gzip_step = GZ_EXTRA;
      break;
    case GZ_NAME:
    case GZ_COMMENT:
      if (byte == 0) d->gzip_counter = 0;
      break;
    case GZ_DONE:
      return true;
  }
  // Move on past steps that are finished or absent.
  while (d->gzip_counter == 0 && d->gzip_step != GZ_DONE) {
    switch (GzipStep(d->gzip_step)) {
      case GZ_SKIP_FIXED:
        d->gzip_step = GZ_EXTRA_LEN0;
        if (d->gzip_flags & GZ_FLAG_EXTRA) return true;
        break;
      case GZ_EXTRA_LEN0:
      case GZ_EXTRA_LEN1:
      case GZ_EXTRA:
        d->gzip_step = GZ_NAME;
        if (d->gzip_flags & GZ_FLAG_NAME) {
          d->gzip_counter = 1;  // until the zero byte
          return true;
        }
        break;
      case GZ_NAME:
        d->gzip_step = GZ_COMMENT;
        if (d->gzip_flags & GZ_FLAG_COMMENT) {
          d->gzip_counter = 1;
          return true;
        }
        break;
      case GZ_COMMENT:
        d->gzip_step = GZ_HEADER_CRC;
        if (d->gzip_flags & GZ_FLAG_HCRC) {
          d->gzip_counter = 2;
          return true;
        }
        break;
      default:
        d->gzip_step = GZ_DONE;
        break;
    }
  }
  return true;
}

// Gzip: parses the header byte by byte; the bytes after it become the first
// input. HTTP_BODY_MORE while waiting, HTTP_BODY_DONE once inflating (or for
// an empty body), or a failure.
int32_t GzipHeader(HttpDecoder* d) {
  for (;;) {
    int32_t got = 0;
    int32_t result = Refill(d, 0, &got);
    if (result != HTTP_BODY_MORE) return result;
    int32_t at = 0;
    while (at < got && d->gzip_step != GZ_DONE) {
      if (!GzipHeaderByte(d, d->input[at++])) {
        d->phase = PHASE_FINISHED;
        return HTTP_BODY_NOT_GZIP;
      }
    }
    d->header_bytes += at;
    if (d->gzip_step == GZ_DONE) {
      std::memmove(d->input, d->input + at, size_t(got - at));
      BeginInflating(d, got - at);
      return HTTP_BODY_DONE;
    }
    if (d->source_ended) {
      d->phase = PHASE_FINISHED;
      // No bytes at all is an empty body; part of a header is a cut one.
      return d->header_bytes == 0 ? HTTP_BODY_DONE : HTTP_BODY_CORRUPT;
    }
    if (got == 0) return HTTP_BODY_MORE;
  }
}

uint32_t LittleEndian32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Collects trailer bytes from the input left after the stream's end, reading
// more when needed. HTTP_BODY_MORE while waiting, HTTP_BODY_DONE once
// checked, or a failure.
int32_t GzipTrailer(HttpDecoder* d) {
  for (;;) {
    while (d->stream.avail_in > 0 && d->trailer_bytes < kGzipTrailerBytes) {
      d->trailer[d->trailer_bytes++] = *d->stream.next_in++;
      --d->stream.avail_in;
    }
    if (d->trailer_bytes == kGzipTrailerBytes) {
      if (LittleEndian32(d->trailer) != d->crc || LittleEndian32(d->trailer + 4) != d->length) {
        return HTTP_BODY_CORRUPT;
      }
      return HTTP_BODY_DONE;
    }
    if (d->source_ended) return HTTP_BODY_CORRUPT;  // the trailer was cut short
    int32_t got = 0;
    int32_t result = Refill(d, 0, &got);
    if (result != HTTP_BODY_MORE) return result;
    d->stream.next_in = d->input;
    d->stream.avail_in = uInt(got);
    if (got == 0 && !d->source_ended) return HTTP_BODY_MORE;
  }
}

// One inflate step into the (empty) output. HTTP_BODY_MORE to go on,
// HTTP_BODY_CORRUPT on failure.
int32_t InflateStep(HttpDecoder* d) {
  d->stream.next_out = d->output;
  d->stream.avail_out = kBufferSize;
  uInt before_in = d->stream.avail_in;
  int z = inflate(&d->stream, Z_NO_FLUSH);
  int32_t produced = kBufferSize - int32_t(d->stream.avail_out);
  if (d->kind == HTTP_DECODE_GZIP && produced > 0) {
    d->crc = uint32_t(crc32(d->crc, d->output, uInt(produced)));
    d->length += uint32_t(produced);
  }
  d->pending = produced;
  bool progress = produced > 0 || d->stream.avail_in != before_in;
  if (z == Z_STREAM_END) {
    d->phase = d->kind == HTTP_DECODE_GZIP ? PHASE_TRAILER : PHASE_OUTPUT_PENDING;
    return HTTP_BODY_MORE;
  }
  if (z != Z_OK && z != Z_BUF_ERROR) return HTTP_BODY_CORRUPT;
  if (!progress && (d->stream.avail_in > 0 || d->phase == PHASE_INPUT_ENDED)) {
    return HTTP_BODY_CORRUPT;  // stuck with input left, or the data was cut short
  }
  if (d->phase == PHASE_INFLATING) d->phase = PHASE_INFLATING_ON;
  return HTTP_BODY_MORE;
}

int32_t IdentityRead(HttpDecoder* d, uint8_t* buffer, int32_t capacity, int32_t* count) {
  if (d->phase == PHASE_FINISHED) return HTTP_BODY_DONE;
  uint8_t scratch[512];  // dropped bytes land here: the identity block has no buffers
  uint8_t* into = buffer ? buffer : scratch;
  if (!buffer && capacity > int32_t(sizeof scratch)) capacity = int32_t(sizeof scratch);
  int32_t result = d->source.read(d->source.context, into, capacity, count);
  if (*count < 0 || *count > capacity) {
    *count = 0;
    return HTTP_BODY_CORRUPT;
  }
  if (result == HTTP_BODY_WAIT_TURN) return HTTP_BODY_MORE;
  if (result == HTTP_BODY_DONE) {
    d->phase = PHASE_FINISHED;
    return *count > 0 ? HTTP_BODY_MORE : HTTP_BODY_DONE;
  }
  return result;
}

}  // namespace

HttpDecoderKind Http_DecoderKindFor(const char* coding, int32_t length) {
  auto is = [&](const char* name) {
    int32_t n = int32_t(std::strlen(name));
    return n == length && strncasecmp(coding, name, size_t(n)) == 0;
  };
  if (!coding) return HTTP_DECODE_IDENTITY;
  if (is("gzip") || is("x-gzip")) return HTTP_DECODE_GZIP;
  if (is("deflate")) return HTTP_DECODE_DEFLATE;
  return HTTP_DECODE_IDENTITY;
}

HttpDecoder* Http_NewDecoder(HttpDecoderKind kind, const HttpBodySource& source) {
  // The identity decoder passes bytes straight through and needs no buffers.
  size_t size = kind == HTTP_DECODE_IDENTITY ? offsetof(HttpDecoder, trailer) : sizeof(HttpDecoder);
  auto* d = static_cast<HttpDecoder*>(Mem_AllocZeroed(int32_t(size)));
  if (!d) return nullptr;
  d->kind = kind;
  d->source = source;
  d->phase = PHASE_NEW;
  d->crc = uint32_t(crc32(0, Z_NULL, 0));
  if (kind == HTTP_DECODE_GZIP && !StartStream(d, kRawWindowBits)) {
    Mem_Free(d);
    return nullptr;
  }
  return d;
}

void Http_FreeDecoder(HttpDecoder* d) {
  if (!d) return;
  if (d->stream_started) inflateEnd(&d->stream);
  Mem_Free(d);
}

int32_t Http_DecoderRead(HttpDecoder* d, uint8_t* buffer, int32_t capacity, int32_t* count) {
  *count = 0;
  if (capacity < 0) capacity = 0;
  if (d->kind == HTTP_DECODE_IDENTITY) return IdentityRead(d, buffer, capacity, count);
  if (d->phase == PHASE_FINISHED) return HTTP_BODY_DONE;
  if (d->phase < PHASE_INFLATING) {
    d->phase = PHASE_HEADER;
    int32_t result = d->kind == HTTP_DECODE_GZIP ? GzipHeader(d) : DeflateHeader(d);
    if (result != HTTP_BODY_DONE) return result;
    if (d->phase == PHASE_FINISHED) return HTTP_BODY_DONE;  // an empty body
  }
  int32_t delivered = 0;
  int32_t drained = 0;  // bytes of output already handed out
  for (;;) {
    if (d->pending > 0) {
      int32_t n = d->pending < capacity - delivered ? d->pending : capacity - delivered;
      if (buffer && n > 0) std::memcpy(buffer + delivered, d->output + drained, size_t(n));
      delivered += n;
      d->pending -= n;
      drained += n;
      if (d->pending > 0) {  // the caller's buffer is full
        std::memmove(d->output, d->output + drained, size_t(d->pending));
        break;
      }
    }
    drained = 0;
    if (d->phase == PHASE_OUTPUT_PENDING) d->phase = PHASE_FINISHED;
    if (d->phase == PHASE_FINISHED || delivered == capacity) break;
    if (d->phase == PHASE_TRAILER) {
      int32_t result = GzipTrailer(d);
      if (result == HTTP_BODY_DONE) {
        d->phase = PHASE_FINISHED;
        break;
      }
      if (result != HTTP_BODY_MORE) {
        d->phase = PHASE_FINISHED;
        *count = delivered;
        return result;
      }
      break;  // waiting for the source
    }
    if (d->stream.avail_in > 0 || d->phase == PHASE_INPUT_ENDED) {
      if (InflateStep(d) != HTTP_BODY_MORE) {
        d->phase = PHASE_FINISHED;
        *count = delivered;
        return HTTP_BODY_CORRUPT;
      }
      continue;
    }
    int32_t got = 0;
    int32_t result = Refill(d, 0, &got);
    if (result != HTTP_BODY_MORE) {
      d->phase = PHASE_FINISHED;
      *count = delivered;
      return result;
    }
    d->stream.next_in = d->input;
    d->stream.avail_in = uInt(got);
    if (d->source_ended) d->phase = PHASE_INPUT_ENDED;
    if (got == 0 && !d->source_ended) break;  // wait for the source
  }
  *count = delivered;
  if (delivered == 0 && d->phase == PHASE_FINISHED) return HTTP_BODY_DONE;
  return HTTP_BODY_MORE;
}
