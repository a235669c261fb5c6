// Content decoders: the step between a response's raw body reader and the
// caller's buffer. "gzip" and "x-gzip" bodies are gzip members, "deflate"
// bodies either zlib-wrapped or raw deflate data (told apart by their first
// bytes); everything else passes through the identity decoder.
//
// Does not: decode more than one gzip member (bytes after the first
// member's trailer are ignored), handle "compress" or "br", or block. Each
// read returns what fits in the caller's buffer and never waits for the
// source. A gzip trailer (CRC-32 and length) is checked, and a compressed
// body that ends before its data or trailer is complete fails: a truncated
// or corrupt body is never delivered as complete.
//
// zlib's allocations go to the engine heap; a decoder allocates nothing
// while data flows.
#pragma once

#include <cstdint>

// Decoder kinds.
enum HttpDecoderKind : int32_t {
  HTTP_DECODE_IDENTITY = 0,
  HTTP_DECODE_DEFLATE = 1,
  HTTP_DECODE_GZIP = 2,
};

// Results of a body source's read and of Http_DecoderRead.
enum : int32_t {
  HTTP_BODY_DONE = 0,        // the body is complete; the call's bytes were its last
  HTTP_BODY_NOT_GZIP = -1,   // a gzip body without the gzip magic, method 8 or clear flags
  HTTP_BODY_MORE = -2,       // more may follow: call again
  HTTP_BODY_WAIT_TURN = -3,  // (source only) queued behind another request: call again
  HTTP_BODY_NO_MEMORY = -6,
  HTTP_BODY_CORRUPT = -194,  // zlib refused the data, or it or its trailer was cut short
};

// Where a decoder takes raw body bytes from. read copies up to capacity bytes
// into buffer, sets *count, and answers HTTP_BODY_MORE or HTTP_BODY_WAIT_TURN
// (more may follow), HTTP_BODY_DONE (these bytes end the body) or another
// negative result (a failure, passed on to the decoder's caller).
struct HttpBodySource {
  int32_t (*read)(void* context, uint8_t* buffer, int32_t capacity, int32_t* count);
  void* context;
};

struct HttpDecoder;

// A decoder of kind reading from source (copied); nullptr when out of memory.
HttpDecoder* Http_NewDecoder(HttpDecoderKind kind, const HttpBodySource& source);

// Delivers up to capacity decoded bytes into buffer (nullptr drops them) and
// sets *count. HTTP_BODY_MORE with any count while the body lasts (a count of
// 0 means wait for the source); HTTP_BODY_DONE with no bytes once everything
// was delivered; otherwise a failure with the bytes delivered before it.
int32_t Http_DecoderRead(HttpDecoder* decoder, uint8_t* buffer, int32_t capacity, int32_t* count);

// Ends zlib's state and frees the decoder; nullptr is allowed.
void Http_FreeDecoder(HttpDecoder* decoder);

// The kind named by a Content-Encoding value (its text and length):
// "gzip", "x-gzip", "deflate" in any case, else identity.
HttpDecoderKind Http_DecoderKindFor(const char* coding, int32_t length);
