// Request bodies: the body of a POST (or other) request as the engine hands
// it around, built field by field by forms or given as raw bytes, and the
// encoder that turns it into the bytes on the wire in fixed-size pieces
// (URL-encoded, plain text, multipart/form-data with file contents, or one
// part alone) and measures their total length first.
//
// Does not: convert character sets (names and values are sent as stored),
// keep a file open between pieces of different parts, or notice a file that
// changes between measuring and sending. Files are named by engine paths and
// read through the port's files, which refuse paths outside the device root;
// a file that cannot be opened contributes nothing.
//
// In multipart headers a double quote, CR and LF in a field name or file
// name are sent as %22, %0D and %0A, so that a name cannot end its quoted
// string or its header line.
//
// Results: 0 done, -1 wrong kind or encoding / failure, -2 more follows, -6
// out of memory, -8 malformed raw multipart body.
#pragma once

#include <cstdint>

#include "base/mem.h"
#include "base/strings.h"
#include "port/files.h"

// PostBody::kind bits.
enum : uint32_t {
  POST_KIND_FIELDS = 0x1,  // a list of field records
  POST_KIND_RAW = 0x2,     // raw bytes
  POST_KIND_FILE = 0x4,    // holds a file part with a path: never equal to another body
};

// PostBody::encoding.
enum : uint32_t {
  POST_URL_ENCODED = 1,  // application/x-www-form-urlencoded
  POST_TEXT_PLAIN = 2,   // text/plain
  POST_MULTIPART = 4,    // multipart/form-data
  POST_ONE_PART = 8,     // the first field alone
};

// Field record markers (after the name).
enum : uint8_t {
  POST_FIELD_VALUE = 1,  // value length, value
  POST_FIELD_FILE = 2,   // file name, content type, path (its length counts a closing NUL)
};

struct PostBody {
  uint32_t kind;      // POST_KIND_* bits
  uint32_t encoding;  // POST_* encoding
  int32_t length;     // bytes in data
  int32_t ref_count;  // holders; freed at 0
  MemHandle data;     // field records (numbers 4-byte big-endian) or raw bytes; null when empty
};

// The fixed boundary announced for a raw multipart body sent without an encoder.
constexpr char kPostRawBoundary[] = "-----------------------------3943144700513";
constexpr int32_t kPostPieceSize = 1460;   // request pieces
constexpr int32_t kPostMinPieceSize = 6;   // the longest escaped unit ("%0D%0A")
constexpr int32_t kPostBoundaryLength = 42;

PostBody* Http_NewPostBody(uint32_t kind, uint32_t encoding);
PostBody* Http_RetainPostBody(PostBody* body);
void Http_ReleasePostBody(PostBody* body);
int Http_PostBodyEqual(const PostBody* a, const PostBody* b);
int Http_AddPostField(PostBody* body, const char* name, int32_t name_length, const char* value,
                      int32_t value_length);
int Http_AddPostFilePart(PostBody* body, const char* name, int32_t name_length,
                         const char* file_name, int32_t file_name_length,
                         const char* content_type, int32_t content_type_length, const char* path,
                         int32_t path_length);
int Http_SetPostData(PostBody* body, const char* bytes, int32_t length);
// The whole encoded body in one new buffer (Mem_NewBuffer) of *out_length bytes.
int Http_FlattenPostBody(PostBody* body, MemHandle* out_buffer, int32_t* out_length);

struct BodyEncoder {
  int32_t state;          // encoder state (internal)
  PostBody* body;         // one reference held
  int32_t position;       // read position in body->data: the current field record
  uint8_t* output;        // piece_size bytes (Mem_Alloc)
  int32_t piece_size;     // bytes a piece holds
  int32_t output_start;   // first unsent byte of output
  int32_t output_count;   // unsent bytes from output_start
  StrBuf boundary;        // multipart only, else null
  int32_t item_length;    // bytes of the current item already produced
  PortFile file;          // the open file, PORT_INVALID_FILE when none
  int32_t segment;        // the piece of the current field record being produced
  int32_t field_index;    // fields produced before the current one
};

BodyEncoder* Http_NewBodyEncoder(PostBody* body, int32_t piece_size);
void Http_FreeBodyEncoder(BodyEncoder* encoder);
void Http_RewindBodyEncoder(BodyEncoder* encoder);
// The total length (files measured by seeking to their ends), or -1.
int32_t Http_BodyEncodedLength(BodyEncoder* encoder);
int Http_EncodeNextPiece(BodyEncoder* encoder);
void Http_BodyEncoderConsume(BodyEncoder* encoder, int32_t n);
