// The SVG engine's text records: the owner's count, the view lock gives,
// and a record without text.
#include <gtest/gtest.h>

#include "bindings/svg_text_record.h"

namespace {

int Poll(MemHandle) { return 0; }

TEST(SvgTextRecords, CreateLockAndRelease) {
  int32_t owner = 5;
  BindSvgTextOps ops;
  EXPECT_EQ(Bind_InitSvgTextRecordOps(&ops, Poll), 0);
  EXPECT_EQ(ops.poll, Poll);
  EXPECT_EQ(ops.end, nullptr);
  MemHandle record = Bind_NewSvgTextRecord(&owner);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(owner, 6);
  BindSvgTextView view;
  ops.lock(record, &view);
  ASSERT_NE(view.text, nullptr);
  EXPECT_EQ(view.text[0], 0);  // created empty
  EXPECT_EQ(view.name, nullptr);
  EXPECT_EQ(view.values[0], 0);
  EXPECT_EQ(view.values[1], -2);
  EXPECT_EQ(view.values[2], -2);
  EXPECT_EQ(view.values[3], 0);
  ops.unlock(record);
  static_cast<BindSvgTextRecord*>(*record)->name = Str_AtomFromCStr("http://h.test/x.svg");
  ops.release(record);
  EXPECT_EQ(owner, 5);  // back where it was
}

TEST(SvgTextRecords, ARecordWithoutTextLocksToNull) {
  int32_t owner = 0;
  MemHandle record = Bind_NewSvgTextRecord(&owner);
  ASSERT_NE(record, nullptr);
  auto* fields = static_cast<BindSvgTextRecord*>(*record);
  Mem_FreeBuffer(fields->text);
  fields->text = nullptr;
  BindSvgTextView view;
  Bind_LockSvgTextRecord(record, &view);
  EXPECT_EQ(view.text, nullptr);
  Bind_UnlockSvgTextRecord(record);  // nothing to unlock
  Bind_ReleaseSvgTextRecord(record);
  EXPECT_EQ(owner, 0);
}

}  // namespace
