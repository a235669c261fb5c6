// Content readers: the pump that hands a load's bytes to a consumer as they
// arrive, either raw (the byte reader) or decoded into the storage charset
// of a TextCharset once a ContentTypeResolver has settled the charset (the
// text reader). A stateful charset (ISO-2022-JP) keeps its shift state from
// one chunk to the next. Text pushed back with Load_ReaderWrite reaches the
// consumer before the rest.
//
// Does not: sniff the type (a text reader puts its resolver straight into
// charset resolution), or read a load whose unread bytes someone else has
// removed from the front of the buffer.
#pragma once

#include <cstdint>

#include "base/charset.h"
#include "base/mem.h"
#include "net/content_type.h"
#include "net/load_jobs.h"

// Status bits of a reader and of a consumer's answer.
enum : uint32_t {
  READER_FINISHED = 1,
  READER_FAILED = 2,
  READER_RESTART = 4,  // text reader only: decode everything again from the start
};

struct ContentReader;

// (handle, data, in: bytes offered / out: bytes taken, offset of the data in
// the stream, charset of the data (-1 raw bytes, else the storage charset),
// final, user) -> status bits.
using ReaderConsumer = uint32_t (*)(LoadHandle handle, const char* data, int32_t* length,
                                    int32_t offset, int32_t charset, int final, intptr_t user);
using ReaderPumpFn = uint32_t (*)(ContentReader* reader);
using ReaderFinishFn = void (*)(ContentReader* reader);
using ReaderWriteFn = int (*)(ContentReader* reader, const char* text, int32_t length);

enum : int32_t { READER_SHIFT_MAX = 4 };  // the longest shift sequence kept

struct ContentReader {
  uint32_t status;          // READER_FINISHED / READER_FAILED
  LoadHandle handle;        // the load read, not owned
  int32_t offset;           // raw bytes handed on; text reader: position in the decoded text
  ReaderPumpFn pump;
  ReaderFinishFn finish;    // or null
  ReaderConsumer consumer;  // or null
  ReaderWriteFn write;      // or null
  intptr_t user;            // handed to the consumer
  // Text reader only.
  TextCharset* text_charset;     // the charset in effect, not owned
  ContentTypeResolver* resolver; // initialised by the caller, not owned
  MemHandle text;                // decoded text not yet taken, or 0
  int32_t text_length;           // bytes of it
  int32_t converted;             // raw bytes already decoded
  int32_t inserted;              // bytes pushed back by Load_ReaderWrite still in front
  uint8_t shift[READER_SHIFT_MAX];  // the stateful charset's last designation sequence
  int32_t shift_length;          // bytes of it, 0 none
  int32_t busy;                  // 1 while the consumer runs
  MemHandle pushed;              // text written while the consumer runs, or 0
  int32_t pushed_length;         // bytes of it
};

int Load_InitByteReader(ContentReader* reader, LoadHandle handle, ReaderConsumer consumer,
                        intptr_t user);
// The resolver goes straight to charset resolution; the handle's forced
// charset becomes its preset.
int Load_InitTextReader(ContentReader* reader, LoadHandle handle, ReaderConsumer consumer,
                        intptr_t user, TextCharset* charset, ContentTypeResolver* resolver);
void Load_SetReaderConsumer(ContentReader* reader, ReaderConsumer consumer, intptr_t user);
// Hands on what has arrived; the reader's status bits.
uint32_t Load_PumpReader(ContentReader* reader);
// Whether the reader can go on before its load receives more, so that a
// parse can tell "waiting for the network" from "more work now": 1 when it
// has handed on all its load has received (or cannot decode what is left
// before more comes: a character or a byte-order mark still arriving, a
// charset waiting for its read size) and the load goes on; 0 when there is
// text or bytes to hand on, the load's end to report, or the reader is
// done. Asked after a pump: bytes that came since, while the charset was
// not yet settled, count as waiting until the next pump.
int Load_ReaderWaitsForBytes(const ContentReader* reader);
// Puts text (in the storage charset) in front of what the consumer gets
// next. 1, or 0 when out of memory (1 for readers without write).
int Load_ReaderWrite(ContentReader* reader, const char* text, int32_t length);
void Load_CloseReader(ContentReader* reader);
