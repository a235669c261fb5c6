/*
 * Creates, locks, unlocks and releases the movable text records, and fills the table through which
 * the engine reaches these operations; creation adds one to the owner's count and release takes it
 * off again.
 */
#include "bindings/svg_text_record.h"

namespace {

// Looks the address up afresh from the handle, which must not be null; lock and unlock do not
// check it.
BindSvgTextRecord* At(MemHandle record) { return static_cast<BindSvgTextRecord*>(*record); }

}  // namespace

MemHandle Bind_NewSvgTextRecord(int32_t* owner) {
  MemHandle record = Mem_NewHandleZeroed(int32_t(sizeof(BindSvgTextRecord)));
  if (record == nullptr) return nullptr;
  StrBuf text = Str_BufFromBytes("", 0);
  if (text == nullptr) {
    // Nothing has been counted yet, so a failed creation leaves the owner's count as it was.
    Mem_FreeHandle(record);
    return nullptr;
  }
  *At(record) = BindSvgTextRecord{owner, text, nullptr, {0, -2, -2, 0}};
  if (owner) ++*owner;
  return record;
}

int Bind_InitSvgTextRecordOps(BindSvgTextOps* table, BindSvgTextPollFn poll) {
  *table = BindSvgTextOps{Bind_ReleaseSvgTextRecord, Bind_LockSvgTextRecord,
                          Bind_UnlockSvgTextRecord, poll, nullptr};
  return 0;
}

void Bind_ReleaseSvgTextRecord(MemHandle record) {
  if (record == nullptr) return;
  // Works from a copy, so the frees below do not depend on the record's address.
  BindSvgTextRecord fields = *At(record);
  if (fields.name) Str_AtomRelease(fields.name);
  if (fields.text) Mem_FreeBuffer(fields.text);
  if (fields.owner) --*fields.owner;
  Mem_FreeHandle(record);
}

void Bind_LockSvgTextRecord(MemHandle record, BindSvgTextView* out) {
  BindSvgTextRecord* fields = At(record);
  out->name = fields->name;
  out->text = fields->text ? static_cast<const uint8_t*>(Mem_LockBuffer(fields->text)) : nullptr;
  for (int i = 0; i < 4; ++i) out->values[i] = fields->values[i];
}

void Bind_UnlockSvgTextRecord(MemHandle record) {
  BindSvgTextRecord* fields = At(record);
  if (fields->text) Mem_UnlockBuffer(fields->text);
}
