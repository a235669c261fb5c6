// Three small services of the Flash port: the movie's own clipboard (one
// text, for copy and paste between its text fields; never the system's),
// the core's socket that never connects (movie traffic goes through the
// browser's URL streams), and the key handler of editable text fields,
// which types characters in Shift_JIS.
//
// Does not: reach the system clipboard, open a socket, or type characters
// with no Shift_JIS form.
//
// The clipboard text lives in the Flash pools: call these inside an entry
// of the glue. It is held in the encoding of the movie that copied it:
// Shift_JIS before version 6, UTF-8 from 6.
#pragma once

#include <cstdint>

#include "plugins/flash/core/core.h"
#include "plugins/flash/core/text_field.h"

// A copy of the text, which is in the encoding of a movie of `version`;
// bytes that are not valid there are dropped.
void Flash_ClipboardSet(const char* text, int32_t version);
const char* Flash_ClipboardGet();      // null none
int Flash_ClipboardHasText(void* any);  // 1 with a text
void Flash_ClipboardClear();

class PlatformClipboard {
 public:
  PlatformClipboard() = default;
  ~PlatformClipboard();
};

// Copy and paste of a field: copy keeps a non-empty selection; paste, into
// a field that is not read-only, inserts the clipboard text without its CR
// and LF bytes unless the field is multi-line.
void Flash_EditTextCopy(FlashCoreTextField* field);
void Flash_EditTextPaste(FlashCoreTextField* field);

// The core's key dispatch for an editable field: moves, deletions, cut,
// copy, paste, select all, line breaks and typed characters; then the field
// is refreshed and the notify hook told.
void Flash_EditTextHandleKey(FlashCoreTextField* field, const FlashCoreKey* key);

class PlatformPrimitiveSocket {
 public:
  PlatformPrimitiveSocket();
  virtual ~PlatformPrimitiveSocket();
  // Never connects: 0.
  virtual int Connect(const char* host, int32_t port, int32_t blocking);
  virtual int SetBlocking();
  virtual int Close();
  virtual int32_t Send(const void* data, int32_t length);
  virtual int32_t Receive(void* data, int32_t length);
  virtual int State();

  int32_t zero0 = 0;
  int32_t handle = -1;    // never a socket
  int32_t zero1 = 0;
  uint8_t flag = 1;
  uint8_t blocking = 1;
};
