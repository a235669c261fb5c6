// String conversion helpers: engine text (8-bit, tagged with a charset id)
// to the platform's UTF-16 and back, with the converted strings owned by a
// list that lives for one shell call.
//
// Does not: substitute characters (invalid sequences and characters the
// target lacks are dropped, as everywhere in the engine), keep strings past
// the list's life, or lock anything (the code-page memory is shared by every
// list of the process without a lock; all conversions run on the shell's
// user-interface thread).
//
// Each engine charset id maps to a platform code page; a code page the
// platform does not have falls back to the platform's default code page,
// and the process remembers the last code page it refused and the last it
// accepted, so that a missing code page is checked once. The conversions
// themselves are the engine's converters.
//
// Text that cannot be converted at all (the converter fails, or text with
// characters in it yields none) comes back as null, like out of memory; a
// caller that wants an empty text in that case chooses it.
#pragma once

#include <cstdint>

class CTextConvList {
 public:
  CTextConvList();
  ~CTextConvList();  // frees every buffer handed out, in the order they were made
  CTextConvList(const CTextConvList&) = delete;
  CTextConvList& operator=(const CTextConvList&) = delete;

  // UTF-16 (NUL-terminated) to new NUL-terminated UTF-8, or null.
  char* ToUtf8(const char16_t* text);
  // ToWideN with length -1 and no count.
  char16_t* ToWide(const char* text, int32_t charset);
  // 8-bit text of length bytes (negative: up to and including the NUL) in
  // charset to new NUL-terminated UTF-16, or null. *out_count (when given)
  // receives the units produced, counting the terminator when the length was
  // negative; 0 on failure.
  char16_t* ToWideN(const char* text, int32_t length, int32_t charset, int32_t* out_count);

 private:
  // Nodes are kept in blocks of ten.
  struct Block {
    Block* next;      // next block, null for the last
    int32_t used;     // items filled, 0-10
    void* items[10];  // buffers from malloc, in conversion order
  };
  int Keep(void* buffer);  // 1, or 0 when no node could be made

  Block first_;  // the first block, inline
  Block* last_;  // the block appended to
};

// A text span: bytes and their count.
struct PortTextSpan {
  const char* bytes;  // not owned
  int32_t length;     // bytes; below 1 is empty
};

// Nonzero when the span equals text ignoring ASCII case.
int Port_SpanEqualsCStrNoCase(PortTextSpan span, const char* text);

// The platform code page of an engine charset id; 0 (the platform's default
// code page) for ids without one of their own.
uint32_t Port_CodePageForCharset(int32_t charset);

// The platform's check whether a code page is installed (1) or not (0).
using PortCodePageCheck = int (*)(uint32_t code_page);
int Port_IsCodePageInstalled(uint32_t code_page);
// Replaces the check (null: Port_IsCodePageInstalled) and answers the one it
// replaced; also forgets the remembered code pages. For tests.
PortCodePageCheck Port_SetCodePageCheck(PortCodePageCheck check);
