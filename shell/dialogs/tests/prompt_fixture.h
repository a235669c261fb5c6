// A headless screen with the prompts' dialog templates as the program's
// resources, on a fresh device root.
#pragma once

#include "device/framework/resources.h"
#include "device/ui/driver.h"
#include "shell/dialogs/common/tests/fixture.h"
#include "shell/dialogs/script_dialogs.h"

class PromptScreenTest : public DeviceRootTest {
 protected:
  void SetUp() override {
    DeviceRootTest::SetUp();
    ASSERT_EQ(Drv_Start(240, 320), 1);
    int32_t count = 0;
    const AfxDialogTemplate* templates = Shell_PromptDialogTemplates(&count);
    resources_ = {u"prompts.exe", nullptr, 0, templates, count, nullptr, 0, nullptr, 0};
    Afx_SetProgramResources(&resources_);
  }
  void TearDown() override {
    Afx_SetProgramResources(nullptr);
    Drv_Stop();
    DeviceRootTest::TearDown();
  }
  AfxResourceSet resources_{};
};
