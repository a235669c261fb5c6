// A store over a fresh device root for each test, and the bytes of a file
// below the root.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "offline/regstore/regstore.h"
#include "port/tests/device_root.h"

class RegStoreFixture : public PortDeviceTest {
 protected:
  void SetUp() override {
    PortDeviceTest::SetUp();
    ASSERT_EQ(Store_InitRegStore(&store_), 1);
  }
  void TearDown() override {
    Store_ClearRegStore(&store_);
    PortDeviceTest::TearDown();
  }
  std::string Host(const std::string& name) { return root_ + "/files/" + name; }
  std::string Read(const std::string& name) {
    std::ifstream in(Host(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  RegStore store_;
};
