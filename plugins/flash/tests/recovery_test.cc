// Entry protection and out-of-memory recovery: the gate, the jump ending
// one instance, the others ending at their next entry, the core and its
// pools released with the last, and the instance data freed on destroy.

#include <gtest/gtest.h>

#include "base/mem.h"
#include "plugins/flash/tests/port_fixture.h"

namespace {

using Strings = std::vector<std::string>;

int32_t Redraw(NPP, PlatformPlayer* player, void*) {
  // As the core redraws: its calls may allocate.
  player->NsDoneWithGetURL();
  Flash_Core()->redraw(player);
  return 7;
}

int32_t ExpectPoolSet(NPP npp, PlatformPlayer*, void*) {
  return Flash_GetCallContext()->pool_set == static_cast<FlashInstanceData*>(npp->pdata)->pool_set;
}

using RecoveryFixture = PortFixture;

TEST_F(RecoveryFixture, AnEntryRunsWithItsPoolSetAndClearsIt) {
  int32_t result = 0;
  EXPECT_EQ(Enter(&a_, ExpectPoolSet, nullptr, &result), FLASH_ENTRY_DONE);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(Flash_GetCallContext()->pool_set, nullptr);
  EXPECT_EQ(Enter(&a_, Redraw, nullptr, &result), FLASH_ENTRY_DONE);
  EXPECT_EQ(result, 7);
  EXPECT_EQ(Flash_GetCallContext()->pool_set, nullptr);
  EXPECT_EQ(Flash_GetCallContext()->depth, 0);
}

TEST_F(RecoveryFixture, AJumpEndsTheFirstOfTwoAndTheSecondAtItsNextEntry) {
  Window(&a_, 40, 30);
  core_.fail_in = "redraw";
  EXPECT_EQ(Enter(&a_, Redraw), FLASH_ENTRY_NO_MEMORY);
  EXPECT_EQ(Flash_GetCallContext()->pool_set, nullptr);
  EXPECT_EQ(a_.data.state, FLASH_INSTANCE_ENDED);
  EXPECT_EQ(a_.data.player, nullptr);
  EXPECT_EQ(host_.globals.failed, 1u);
  EXPECT_EQ(host_.globals.finished, 1);
  ASSERT_NE(host_.globals.pool_set, nullptr);  // the second still lives
  EXPECT_EQ(core_.calls, (Strings{"redraw", "live list remove instance", "release display objects"}));
  EXPECT_EQ(host_.log, (Strings{"clear timer", "invalidate 0 0,0 40x30"}));
  // The first answers every entry with its refusal.
  EXPECT_EQ(Enter(&a_, Redraw), FLASH_ENTRY_REFUSED);

  // The second ends at its next entry; with it the core and the pools go.
  core_.calls.clear();
  core_.fail_in.clear();
  EXPECT_EQ(Enter(&b_, Redraw), FLASH_ENTRY_REFUSED);
  EXPECT_EQ(b_.data.state, FLASH_INSTANCE_ENDED);
  EXPECT_EQ(host_.globals.finished, 2);
  EXPECT_EQ(host_.globals.pool_set, nullptr);
  EXPECT_EQ(core_.calls, (Strings{"live list remove instance", "release display objects",
                                  "live list release all"}));
  EXPECT_EQ(Flash_GetCallContext()->pool_set, nullptr);
}

TEST_F(RecoveryFixture, TheLastInstanceToEndReleasesTheCore) {
  Flash_KillInstance(&a_.npp);
  EXPECT_NE(host_.globals.pool_set, nullptr);
  EXPECT_EQ(host_.globals.failed, 0u);
  core_.live_list_active = 0;  // an inactive list is left alone
  core_.calls.clear();
  Flash_KillInstance(&b_.npp);
  EXPECT_EQ(core_.calls, (Strings{"release display objects", "live list release all"}));
  EXPECT_EQ(host_.globals.pool_set, nullptr);
  EXPECT_EQ(host_.globals.failed, 1u);  // no new player until a restart
}

TEST_F(RecoveryFixture, DestroyFreesTheDataAfterAJumpToo) {
  // Instance data from the engine heap, as the glue allocates it.
  for (FakeInstance* i : {&a_, &b_}) {
    auto* data = static_cast<FlashInstanceData*>(Mem_Alloc(sizeof(FlashInstanceData)));
    *data = i->data;
    i->npp.pdata = data;
  }
  core_.fail_in = "release display objects";
  EXPECT_EQ(Flash_Destroy(&a_.npp, nullptr), NPERR_NO_ERROR);
  EXPECT_EQ(a_.npp.pdata, nullptr);
  EXPECT_EQ(host_.globals.failed, 1u);
  core_.fail_in.clear();
  EXPECT_EQ(Flash_Destroy(&b_.npp, nullptr), NPERR_NO_ERROR);
  EXPECT_EQ(b_.npp.pdata, nullptr);
  EXPECT_EQ(host_.globals.pool_set, nullptr);
  EXPECT_EQ(Flash_Destroy(nullptr, nullptr), 2);
  EXPECT_EQ(Flash_GetCallContext()->pool_set, nullptr);
}

TEST_F(RecoveryFixture, TheGateClosesForEveryMissingPiece) {
  struct Case {
    const char* what;
    void (*spoil)(FakeInstance* i, FakeFlashHost* h);
  };
  const Case cases[] = {
      {"no data", [](FakeInstance* i, FakeFlashHost*) { i->npp.pdata = nullptr; }},
      {"ended", [](FakeInstance* i, FakeFlashHost*) { i->data.state = FLASH_INSTANCE_ENDED; }},
      {"no pool set", [](FakeInstance* i, FakeFlashHost*) { i->data.pool_set = nullptr; }},
      {"none created", [](FakeInstance*, FakeFlashHost* h) { h->globals.created = 0; }},
  };
  for (const Case& c : cases) {
    const FakeInstance saved = a_;
    const int32_t created = host_.globals.created;
    c.spoil(&a_, &host_);
    EXPECT_EQ(Flash_CheckInstance(&a_.npp), 0) << c.what;
    EXPECT_EQ(Enter(&a_, Redraw), FLASH_ENTRY_REFUSED) << c.what;
    a_ = saved;
    a_.npp.pdata = &a_.data;
    host_.globals.created = created;
  }
  EXPECT_EQ(Flash_CheckInstance(&a_.npp), 1);
}

}  // namespace
