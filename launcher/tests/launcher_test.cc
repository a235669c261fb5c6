// qz3Launcher on the test clock: what each command line starts, the looks
// for the program file and the settling pause.
#include "launcher/launcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "device/files.h"
#include "device/process.h"
#include "device/system.h"
#include "port/tests/device_root.h"

namespace {

// A clock that only the launcher's sleeps move.
struct TestClock {
  uint64_t now = 1700000000000;
  std::vector<uint32_t> sleeps;
};

class Launcher : public PortDeviceTest {
 protected:
  void SetUp() override {
    PortDeviceTest::SetUp();
    const DevClock clock = {
        [](void* c) { return static_cast<TestClock*>(c)->now; },
        [](void* c) { return uint32_t(static_cast<TestClock*>(c)->now); },
        [](void* c, uint32_t ms) {
          auto* t = static_cast<TestClock*>(c);
          t->sleeps.push_back(ms);
          t->now += ms;
        },
        &clock_};
    Dev_SetClock(&clock);
    out_ = root_ + "/started.txt";
  }
  void TearDown() override {
    Dev_SetClock(nullptr);
    PortDeviceTest::TearDown();
  }
  // A program that writes the command line it was given to out_.
  void InstallRecorder(const char16_t* device_path) {
    const std::string script = root_ + "/recorder.sh";
    std::ofstream(script) << "#!/bin/sh\nprintf '[%s]' \"$LARKSPAN_CMDLINE\" > '" << out_
                          << ".part' && mv '" << out_ << ".part' '" << out_ << "'\n";
    ASSERT_EQ(Dev_InstallProgram(script, device_path), 1);
  }
  // What the started program was given, waited for in real time (another
  // process); empty when nothing started within the bound.
  std::string Started(int seconds = 20) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
      std::ifstream in(out_);
      if (in) return std::string(std::istreambuf_iterator<char>(in), {});
      if (std::chrono::steady_clock::now() > deadline) return std::string();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  TestClock clock_;
  std::string out_;
};

TEST_F(Launcher, PlansWhatTheCommandLineNames) {
  ASSERT_EQ(Dev_RecordInstallation(u"ORVANE Larkspan33", u"\\Program Files\\Larkspan33"), 1);
  struct Case {
    const char16_t* line;
    int planned;
    const char16_t* program;
    const char16_t* arguments;
  };
  const Case cases[] = {
      {u"AppRunAtTime", 1, u"\\Program Files\\Larkspan33\\Larkspan33.exe", u"AppRunAtTime"},
      // Only the exact switch is the switch.
      {u" AppRunAtTime", 1, u"AppRunAtTime", u""},
      {u"AppRunAtTime ", 1, u"AppRunAtTime", u""},
      {u"apprunattime", 1, u"apprunattime", u""},
      {u"\"\\Windows\\x.exe\" -a b", 1, u"\\Windows\\x.exe", u" -a b"},
      {u"\"\\My Documents\\x.exe\"", 1, u"\\My Documents\\x.exe", u""},
      {u"\"\\unclosed name", 1, u"\\unclosed name", u""},
      {u"  \\Windows\\x.exe  -a", 1, u"\\Windows\\x.exe", u" -a"},
      {u"\\Windows\\x.exe", 1, u"\\Windows\\x.exe", u""},
      // A tab is no blank: it stays in the name.
      {u"\\Windows\\x.exe\t-a b", 1, u"\\Windows\\x.exe\t-a", u"b"},
      {u"\t\\Windows\\x.exe", 1, u"\t\\Windows\\x.exe", u""},
      {u"", 0, u"", u""},
      {u"   ", 0, u"", u""},
      {u"\"\" arguments", 0, u"", u""},
  };
  for (const Case& c : cases) {
    LaunchPlan plan;
    EXPECT_EQ(Launcher_Plan(c.line, &plan), c.planned) << Dev_Utf16ToUtf8(c.line);
    EXPECT_EQ(plan.program, c.program) << Dev_Utf16ToUtf8(c.line);
    EXPECT_EQ(plan.arguments, c.arguments) << Dev_Utf16ToUtf8(c.line);
  }
  // Too long for the buffers: refused, not cut.
  LaunchPlan plan;
  EXPECT_EQ(Launcher_Plan(std::u16string(259, u'a'), &plan), 1);
  EXPECT_EQ(Launcher_Plan(std::u16string(260, u'a'), &plan), 0);
  EXPECT_EQ(Launcher_Plan(u"a " + std::u16string(2047, u'b'), &plan), 1);
  EXPECT_EQ(Launcher_Plan(u"a " + std::u16string(2048, u'b'), &plan), 0);
}

TEST_F(Launcher, TheSwitchNeedsTheRecordedPackage) {
  LaunchPlan plan;
  EXPECT_EQ(Launcher_Plan(u"AppRunAtTime", &plan), 0);
  EXPECT_EQ(Launcher_Run(u"AppRunAtTime"), 0);
  EXPECT_TRUE(clock_.sleeps.empty()) << "nothing to wait for";
}

TEST_F(Launcher, StartsTheBrowserWithTheSwitchAfterFiveSeconds) {
  ASSERT_EQ(Dev_RecordInstallation(u"ORVANE Larkspan33", u"\\Program Files\\Larkspan33"), 1);
  InstallRecorder(u"\\Program Files\\Larkspan33\\Larkspan33.exe");
  EXPECT_EQ(Launcher_Run(u"AppRunAtTime"), 1);
  EXPECT_EQ(clock_.sleeps, std::vector<uint32_t>{LAUNCHER_SETTLE_MS});
  EXPECT_EQ(Started(), "[AppRunAtTime]");
}

TEST_F(Launcher, AQuotedNameKeepsItsArgumentsLeadingBlank) {
  InstallRecorder(u"\\My Documents\\tool.exe");
  EXPECT_EQ(Launcher_Run(u"\"\\My Documents\\tool.exe\" -x y"), 1);
  EXPECT_EQ(Started(), "[ -x y]");
}

TEST_F(Launcher, AMissingProgramIsLookedForTenTimesThenNothingStarts) {
  ASSERT_EQ(Dev_RecordInstallation(u"ORVANE Larkspan33", u"\\Program Files\\Larkspan33"), 1);
  InstallRecorder(u"\\Program Files\\Larkspan33\\AppRunAtTime.exe");
  // With a blank before it the switch names a program of that name, which
  // is not there (".exe" is not added to a name looked for).
  EXPECT_EQ(Launcher_Run(u" AppRunAtTime"), 0);
  EXPECT_EQ(clock_.sleeps, std::vector<uint32_t>(LAUNCHER_CHECKS, LAUNCHER_CHECK_PAUSE_MS));
  EXPECT_EQ(Started(0), "");
}

}  // namespace
