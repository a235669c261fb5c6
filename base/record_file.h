// The packed record file: the byte format of the engine's record streams,
// written by PkdWriter (a RecordSink) and read by PkdReader (a
// RecordSource).
//
// Does not: open files (the caller's output and input functions move the
// bytes), seek, or keep more than about 4 KB plus one value before asking
// for a flush, except while one record's values alone pass that: their
// chunk is held whole until it ends (the reader holds it whole too).
//
// Format (integers little-endian): a 16-byte file header (four zero bytes,
// "QZPKDDAT", version 1 as u32), then chunks back to back, each a 16-byte
// header {tag: kind << 16 | flags, data length, Adler-32 of the data,
// reserved} and its data. Kinds: 0 stream description, 1 record values,
// 2 raw data; flags: 1 first, 2 last, 4 cancelled group. The first chunk
// describes the stream; each record (group) is a values chunk, or values,
// raw chunks of at most 1008 bytes and values. A reader checks each chunk's
// checksum once, before its first value is read.
//
// Results as in base/record_stream.h. A chunk cut short by the end of the
// input is malformed (-8), a header cut short too; the input ending
// between chunks is the end of the records (-9).
#pragma once

#include <cstdint>

#include "base/record_stream.h"
#include "base/stream.h"

// Output: writes up to count bytes and stores how many it took in *written
// (0 done, possibly short: it is called again for the rest); nonzero stops
// the flush and is passed up (-2 when it cannot take bytes now).
using PkdOutputFn = int32_t (*)(void* context, const uint8_t* bytes, int32_t count,
                                int32_t* written);
// Input: reads up to count bytes into destination, *got the number (0 done,
// possibly short); -9 the input has ended; anything else is passed up (-2
// when no data is available yet).
using PkdInputFn = int32_t (*)(void* context, uint8_t* destination, int32_t count, int32_t* got);

struct PkdWriter {
  uint32_t flags;                 // PKD_WRITER_* bits
  ByteBuffer buffer;              // movable, 1024 bytes, steps of 1024: bytes not yet output
  int32_t total;                  // bytes handed to the output so far
  int32_t length;                 // bytes in the buffer
  int32_t chunk;                  // buffer position of the open (or last) chunk's header
  int32_t position;               // write position
  int32_t committed;              // end of the last value written
  int32_t ready;                  // bytes before the end of the last completed chunk
  uint32_t adler;                 // running Adler-32 of the open chunk's data
  void* output_context;           // first argument of output
  PkdOutputFn output;             // where flushed bytes go
  StreamDescription description;  // written as the first chunk
  int32_t mark_position;          // the remembered write position
  uint32_t mark_adler;            // and checksum
};

struct PkdReader {
  uint32_t flags;                 // PKD_READER_* bits
  ByteBuffer buffer;              // the same kind: bytes read and not yet dropped
  int32_t total;                  // bytes received from the input
  int32_t length;                 // bytes in the buffer
  int32_t chunk;                  // buffer position of the current chunk's header, -1 none
  int32_t position;               // read position
  int32_t chunk_end;              // end of the current chunk's data (next header)
  int32_t drop;                   // bytes to drop from the front before the next fill
  uint32_t tag;                   // the current chunk's tag
  uint32_t sum;                   // and the checksum its header gives
  void* input_context;            // first argument of input
  PkdInputFn input;               // where bytes come from
  uint8_t* locked;                // the buffer's address while the caller holds it locked
  StreamDescription description;  // read from the first chunk
  int32_t mark;                   // the remembered read position
};

int Pkd_InitWriter(PkdWriter* writer, PkdOutputFn output, void* context);  // 1, or 0
void Pkd_TermWriter(PkdWriter* writer);
void Pkd_WriterFuncs(PkdWriter* writer, RecordSink* table);
int32_t Pkd_WriterTotal(const PkdWriter* writer);  // the file size once flushed

int Pkd_InitReader(PkdReader* reader, PkdInputFn input, void* context);  // 1, or 0
void Pkd_TermReader(PkdReader* reader);
void Pkd_ReaderFuncs(PkdReader* reader, RecordSource* table);
int32_t Pkd_ReaderTotal(const PkdReader* reader);

// 1 when count >= 16 and the bytes start with the 12-byte magic.
int Pkd_IsPackedData(const uint8_t* bytes, int32_t count);
// Adler-32 (state: low 16 bits sum a, high 16 bits sum b; start with 1).
uint32_t Pkd_Adler32(uint32_t state, const uint8_t* bytes, int32_t count);
