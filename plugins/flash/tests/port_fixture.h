// A fixture with the recording core and host, a pool set and two running
// instances with players.
#pragma once

#include <gtest/gtest.h>

#include "plugins/flash/tests/recording_core.h"

class PortFixture : public testing::Test {
 protected:
  void SetUp() override {
    core_.calls.clear();
    g_core = &core_;
    Rec_InstallHost(&host_);
    host_.globals.pool_set = static_cast<FlashPoolSet*>(Mem_AllocZeroed(sizeof(FlashPoolSet)));
    Flash_PoolSetInit(host_.globals.pool_set);
    host_.globals.core_block = host_.core_block;
    ASSERT_EQ(Rec_StartInstance(&host_, &a_), 1);
    ASSERT_EQ(Rec_StartInstance(&host_, &b_), 1);
    core_.calls.clear();
  }
  void TearDown() override {
    if (host_.globals.pool_set != nullptr) {
      Flash_PoolSetRelease(host_.globals.pool_set);
      Mem_Free(host_.globals.pool_set);
    }
    Rec_RemoveHost();
    g_core = nullptr;
  }
  // Runs the body in a protected entry of the instance.
  int32_t Enter(FakeInstance* instance, FlashEntryBody body, void* argument = nullptr,
                int32_t* result = nullptr) {
    return Flash_RunProtected(&instance->npp, body, argument, result);
  }
  static void Window(FakeInstance* instance, int32_t width, int32_t height) {
    instance->has_window = true;
    instance->window.window = &instance->host_window;
    instance->window.width = uint32_t(width);
    instance->window.height = uint32_t(height);
  }

  RecordingCore core_;
  FakeFlashHost host_;
  FakeInstance a_, b_;
};
