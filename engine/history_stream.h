// A view's session history as a "BrowserHistory" record stream: one record
// per entry, oldest first, each with the entry's place (the older entry and
// node its delta attaches to), URL, title and frame nodes with their
// documents and saved forms. Password values are never written.
//
// Does not: write the current position (a loaded history starts at its
// oldest entry), group states, node flags or charset ids (texts travel as
// UTF-8). A record is written whole or not at all; the packed writer holds
// one record's values in one chunk, so an entry whose values pass about
// 4 KB cannot be saved (the save fails and the history stays as it was).
//
// Loading clears the history first; the documents of the loaded current
// entry are then loaded as load-URL messages the host approves, each with
// the history load kind, so a POST is resent only after its confirmation.
#pragma once

#include <cstdint>

#include "base/record_stream.h"
#include "engine/session_history.h"

void Hist_GetRecordProducer(SessionHistory* history, RecordProducer* out);
void Hist_GetRecordConsumer(SessionHistory* history, RecordConsumer* out);

// The saved stream's size in bytes (buffer null: measured only), 0 on
// failure. The current state is captured first.
int32_t Hist_SaveToBuffer(SessionHistory* history, uint8_t* buffer, int32_t size);
// Clears the history and reads a saved stream: the bytes consumed, 0 on
// failure (the entries before a bad record stay).
int32_t Hist_LoadFromBuffer(SessionHistory* history, const uint8_t* bytes, int32_t length);
