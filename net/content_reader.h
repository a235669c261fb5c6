// Content readers: the pump that hands a load's bytes to a consumer as they
// arrive, either raw or decoded into a storage charset once the charset is
// settled (Load_ResolveCharset).
//
// Does not: keep a stateful charset's state (ISO-2022-JP) across the chunks
// it decodes, sniff the type (the loader has), or push text back.
#pragma once

#include <cstdint>

#include "base/mem.h"
#include "net/content_type.h"
#include "net/loader.h"

enum : uint32_t {
  READER_FINISHED = 1,
  READER_FAILED = 2,
};

// (handle, data, in: bytes offered / out: bytes taken, offset of the data in
// the stream, charset of the data (-1 raw bytes), final, user) -> status bits.
using ReaderConsumer = uint32_t (*)(LoadHandle handle, const char* data, int32_t* length,
                                    int32_t offset, int32_t charset, int final, intptr_t user);

struct ContentReader {
  uint32_t status;         // READER_* bits
  LoadHandle handle;       // the load read, not owned
  int32_t offset;          // raw bytes handed on, or text bytes handed on
  ReaderConsumer consumer;
  intptr_t user;           // handed to the consumer
  int text;                // 1: a text reader
  const ResolverHooks* hooks;  // declaration sniffers, or null
  int32_t header_charset;  // the Content-Type label, -1 none
  int32_t fallback;        // default when nothing else decides
  int32_t charset;         // the source charset once settled, -1 before
  int32_t to;              // the charset text is handed on in
  MemHandle pending;       // decoded text not yet taken, or 0
  int32_t pending_length;  // bytes of it
  int32_t converted;       // raw bytes decoded so far
};

void Load_InitByteReader(ContentReader* reader, LoadHandle handle, ReaderConsumer consumer,
                         intptr_t user);
void Load_InitTextReader(ContentReader* reader, LoadHandle handle, ReaderConsumer consumer,
                         intptr_t user, const ResolverHooks* hooks, int32_t header_charset,
                         int32_t fallback, int32_t to);
// Hands on what has arrived; the reader's status bits.
uint32_t Load_PumpReader(ContentReader* reader);
void Load_CloseReader(ContentReader* reader);
