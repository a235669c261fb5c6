// The host services the port binds for the instance it serves.

#include <gtest/gtest.h>

#include "plugins/flash/host_services.h"
#include "plugins/flash/tests/port_fixture.h"

namespace {

class HostServices : public PortFixture {
 protected:
  void SetUp() override {
    PortFixture::SetUp();
    Flash_ResetHostServices();
  }
  void TearDown() override {
    Flash_ResetHostServices();
    PortFixture::TearDown();
  }
};

TEST_F(HostServices, TheLastInstanceBoundIsCurrentAndTheFirstTableIsKept) {
  const FlashHostServices* s = Flash_CurrentHostServices();
  EXPECT_EQ(s->instance, nullptr);
  EXPECT_EQ(s->platform, nullptr);

  EXPECT_EQ(Flash_BindHostServicesHook(&a_.npp, nullptr), 1);
  EXPECT_EQ(s->instance, &a_.npp);
  EXPECT_EQ(s->platform, &host_.platform);
  // An instance outside any page has no drawing target.
  EXPECT_EQ(s->drawing_target, nullptr);

  // A later instance becomes current; the table taken first stays.
  PluginPlatformTable other = {};
  FlashHostCalls calls = *Flash_Host();
  calls.platform_table = [](NPP) -> PluginPlatformTable* { return nullptr; };
  Flash_SetHostCalls(&calls);
  Flash_BindHostServices(&b_.npp);
  EXPECT_EQ(s->instance, &b_.npp);
  EXPECT_EQ(s->platform, &host_.platform);
  EXPECT_NE(s->platform, &other);

  // Ending an instance that is not current changes nothing; ending the
  // current one forgets it but keeps the table.
  Flash_UnbindHostServices(&a_.npp);
  EXPECT_EQ(s->instance, &b_.npp);
  Flash_UnbindHostServices(&b_.npp);
  EXPECT_EQ(s->instance, nullptr);
  EXPECT_EQ(s->platform, &host_.platform);
  Flash_BindHostServices(nullptr);
  EXPECT_EQ(s->platform, &host_.platform);

  Flash_ResetHostServices();
  EXPECT_EQ(s->platform, nullptr);
}

}  // namespace
