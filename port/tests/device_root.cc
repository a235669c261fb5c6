/*
 * Points the device at a temporary root before the first test, and for each PortDeviceTest at a
 * fresh one that is removed afterwards.
 */
#include "port/tests/device_root.h"

#include <stdlib.h>

#include <filesystem>

#include "device/device.h"

namespace {

std::string program_root;

class RootEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    program_root = MakeTemporaryRoot();
    ASSERT_FALSE(program_root.empty());
  }
  void TearDown() override { std::filesystem::remove_all(program_root); }
};

[[maybe_unused]] const auto* environment = testing::AddGlobalTestEnvironment(new RootEnvironment);

}  // namespace

std::string MakeTemporaryRoot() {
  char pattern[] = "/tmp/larkspan-port-XXXXXX";
  if (!mkdtemp(pattern) || !Dev_SetRoot(pattern)) return {};
  return pattern;
}

const std::string& ProgramRoot() {
  return program_root;
}

void PortDeviceTest::SetUp() {
  root_ = MakeTemporaryRoot();
  ASSERT_FALSE(root_.empty());
}

void PortDeviceTest::TearDown() {
  // The program's root goes back first, so the device is not left on a folder about to be deleted.
  Dev_SetRoot(program_root);
  std::filesystem::remove_all(root_);
}
