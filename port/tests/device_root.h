// Device roots for the port tests: the whole program runs over a temporary
// root (never the user's), and PortDeviceTest gives each of its tests a fresh
// one of its own.
#pragma once

#include <gtest/gtest.h>

#include <string>

// Makes a temporary folder and makes it the device root; empty on failure.
std::string MakeTemporaryRoot();
// The program's root, made before the first test.
const std::string& ProgramRoot();

class PortDeviceTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string root_;  // host path of this test's device root
};
