// Engine strings: interned atoms, growable string buffers and the builder
// that appends to a buffer piece by piece.
//
// Does not: convert between character sets (text is bytes, UTF-8 by
// convention), take locks, or keep a buffer locked between calls except
// inside a builder. Operations answer 1 done / 0 failed (out of memory, bad
// position) unless said otherwise; creators answer a null handle on failure.
// A null atom or buffer is taken as empty text wherever one is read. Bytes
// passed in may come from the buffer being changed (they are found again
// after a resize), but not from another unlocked movable block of more than
// 2048 bytes: an allocation here may move it, as with every heap call.
//
// StrAtom: an interned, reference-counted text. One process-wide table (by
// Str_HashSpan AND the bucket count less one; 256 buckets at first, doubled
// whenever it holds more than two atoms per bucket; each chain ordered by
// ascending length, equal lengths in creation order) makes equal texts share
// one atom, so vocabulary compares by handle.
//
// StrBuf: a NUL-terminated text in a movable buffer (Mem_NewBuffer); its
// capacity may exceed length + 1. Readers that do not allocate may use *buf
// without locking.
//
// StrBuilder: a cursor over a locked StrBuf between Str_BuilderBegin and
// Str_BuilderEnd; meanwhile the text is not NUL-terminated and nothing else
// may touch the buffer. Every append measures, reserves, then writes; an
// append that cannot make room answers 0 and leaves the text as it was.
#pragma once

#include <cstdint>

#include "base/mem.h"

using StrAtom = MemHandle;
using StrBuf = MemHandle;

// The block of an atom; the text and a NUL follow the fields. On this 64-bit
// build the chain link is pointer-sized, so the block is length + 17 bytes.
struct StrAtomBlock {
  StrAtom next;       // next atom in the same bucket, null at the end
  int32_t length;     // text length in bytes (the text may hold NUL bytes)
  int32_t ref_count;  // owners; the atom is freed when it drops to 0
};

inline const char* Str_AtomText(StrAtom atom) {
  return atom ? static_cast<const char*>(*atom) + sizeof(StrAtomBlock) : "";
}

struct StrBuilder {
  char* data;      // first byte of the locked buffer
  int32_t length;  // bytes in use, NUL not counted
};

// Atoms.
StrAtom Str_AtomFromBytes(const char* bytes, int32_t length);  // null bytes: zeros
StrAtom Str_AtomFromCStr(const char* text);
StrAtom Str_AtomFromBuf(StrBuf buf);
StrAtom Str_AtomAddRef(StrAtom atom);
int32_t Str_AtomRelease(StrAtom atom);
// Adds delta to the count; at 0 or below the atom is unlinked and, if it was
// in its bucket, freed. Answers the new count.
int32_t Str_AtomAdjustRef(StrAtom atom, int32_t delta);
int Str_AtomUnlink(StrAtom atom);     // 1 when it was in its bucket
uint32_t Str_AtomHash(StrAtom atom);  // Str_HashSpan of the text
int32_t Str_AtomLength(StrAtom atom);
int Str_AtomEqualsSpan(StrAtom atom, const char* bytes, int32_t length);
int Str_AtomEqualsSpanNoCase(StrAtom atom, const char* bytes, int32_t length);
int Str_AtomEqualsBuf(StrAtom atom, StrBuf buf);
int Str_AtomIsBlank(StrAtom atom);  // empty after trimming class 0x204
void Str_AtomTableInit();           // empties the table (256 buckets, doubled as it fills)
void Str_AtomTableTerm();

// String buffers.
StrBuf Str_BufFromBytes(const char* bytes, int32_t length);  // null bytes: zeros
StrBuf Str_BufFromCStr(const char* text);
StrBuf Str_BufDuplicate(StrBuf buf);
// Store new text (the source may lie in the buffer itself); answer the buffer
// or null with the buffer unchanged.
StrBuf Str_BufAssignBytes(StrBuf buf, const char* bytes, int32_t length);
StrBuf Str_BufAssignCStr(StrBuf buf, const char* text);
StrBuf Str_BufAssignBuf(StrBuf buf, StrBuf other);
int32_t Str_BufLength(StrBuf buf);
int Str_BufIsBlank(StrBuf buf);
uint32_t Str_BufHash(StrBuf buf);  // Str_HashCStr of the text
int Str_BufEqualsCStr(StrBuf buf, const char* text);
int Str_BufEqualsSpan(StrBuf buf, const char* bytes, int32_t length);
int Str_BufEqualsBuf(StrBuf buf, StrBuf other);
int Str_BufEqualsCStrNoCase(StrBuf buf, const char* text);
int Str_BufEqualsSpanNoCase(StrBuf buf, const char* bytes, int32_t length);
int Str_BufEqualsBufNoCase(StrBuf buf, StrBuf other);
int Str_BufAppendCStr(StrBuf buf, const char* text);
int Str_BufAppendBytes(StrBuf buf, const char* bytes, int32_t length);
int Str_BufAppendBuf(StrBuf buf, StrBuf other);
int Str_BufAppendAtom(StrBuf buf, StrAtom atom);
// Inserts at 0 <= position <= length (the end appends); 0 outside.
int Str_BufInsertBytes(StrBuf buf, int32_t position, const char* bytes, int32_t length);
// Removes count bytes at position, or up to the end when fewer remain;
// answers the bytes removed (0 for a position at or past the end, a negative
// position or a count below 1). The buffer shrinks to fit.
int32_t Str_BufDeleteRange(StrBuf buf, int32_t position, int32_t count);
int32_t Str_BufRemoveByte(StrBuf buf, uint8_t byte);  // answers how many

// Builder.
int32_t Str_BuilderBegin(StrBuf buf, StrBuilder* b);  // locks; answers the length
int32_t Str_BuilderEnd(StrBuf buf, StrBuilder* b);    // terminates, unlocks, fits
// Room for n more bytes and a NUL; grows by at least 2040 bytes.
int Str_BuilderReserve(StrBuf buf, StrBuilder* b, int32_t n);
int Str_BuilderAppendChar(StrBuf buf, StrBuilder* b, uint8_t byte);
int Str_BuilderAppendDbcsChar(StrBuf buf, StrBuilder* b, uint32_t code);
int Str_BuilderAppendBytes(StrBuf buf, StrBuilder* b, const char* bytes, int32_t length);
int Str_BuilderAppendCStr(StrBuf buf, StrBuilder* b, const char* text);
int Str_BuilderAppendBuf(StrBuf buf, StrBuilder* b, StrBuf other);
int Str_BuilderAppendAtom(StrBuf buf, StrBuilder* b, StrAtom atom);
int Str_BuilderAppendInt(StrBuf buf, StrBuilder* b, int32_t value);
int Str_BuilderAppendNumber(StrBuf buf, StrBuilder* b, uint32_t value, int radix, uint8_t pad,
                            int32_t width, int upper);
int Str_BuilderAppendHex(StrBuf buf, StrBuilder* b, const char* bytes, int32_t length, int upper);
int Str_BuilderAppendPercentEncoded(StrBuf buf, StrBuilder* b, const char* bytes, int32_t length,
                                    int upper);
int Str_BuilderAppendBufPercentEncoded(StrBuf buf, StrBuilder* b, StrBuf other, int upper);
int Str_BuilderAppendPercentDecoded(StrBuf buf, StrBuilder* b, const char* bytes, int32_t length);
int Str_BuilderAppendBufPercentDecoded(StrBuf buf, StrBuilder* b, StrBuf other);
int Str_BuilderAppendCollapsed(StrBuf buf, StrBuilder* b, const char* bytes, int32_t length,
                               int trim);
// The function's output: called with a null destination to measure, then to
// write.
using StrWriteFn = int32_t (*)(void* context, char* dst);
int Str_BuilderAppendWith(StrBuf buf, StrBuilder* b, StrWriteFn write, void* context);
