/*
 * Tests handing a block of data to a receiver published under a name, within one process and
 * between two. A receiver runs its handler only inside Dev_PumpCopyData, and the sender blocks
 * until the handler has answered or its time-out ends. Tests that send with INFINITE therefore
 * send from another thread or from the helper process while the test's own thread pumps. Handle
 * records what arrived in a Received, which the test then compares.
 */
#include <atomic>
#include <string>
#include <thread>

#include "device/handover.h"
#include "device/tests/fixture.h"

namespace {

struct Received {
  std::u16string text;  // last text handed over
  uintptr_t tag = 0;    // its tag word
  int calls = 0;        // handler runs
  uint32_t sender = 0;  // the sending process
};

// The size is in bytes, so "x" with its terminator arrives as 4 bytes or two units, and the
// closing zero is dropped to compare with plain text. The answer counts the runs: the first is
// 1001, which proves that the value came from this handler and that it ran once.
intptr_t Handle(void* context, uintptr_t tag, const void* data, uint32_t size, uint32_t sender) {
  auto* received = static_cast<Received*>(context);
  received->sender = sender;
  received->text.assign(static_cast<const char16_t*>(data), size / 2);
  if (!received->text.empty() && received->text.back() == 0) received->text.pop_back();
  received->tag = tag;
  ++received->calls;
  return 1000 + received->calls;
}

using Handover = DeviceTest;

TEST_F(Handover, SenderWaitsForTheHandler) {
  Received received;
  DevCopyDataReceiver* receiver = Dev_PublishCopyDataReceiver(u"Larkspan v3.3", Handle, &received);
  ASSERT_NE(receiver, nullptr);
  EXPECT_GE(Dev_CopyDataReceiverFd(receiver), 0);
  // Nothing has been sent yet, so a pump without waiting handles no message.
  EXPECT_EQ(Dev_PumpCopyData(receiver, 0), 0);

  std::atomic<int> sent{0};
  intptr_t answer = 0;
  const std::u16string line = u"http://example.com/\\a";
  std::thread sender([&] {
    // The length counts bytes and includes the terminating zero, hence one extra unit and the
    // factor 2.
    sent = Dev_SendCopyData(u"Larkspan v3.3", 7, line.c_str(), uint32_t((line.size() + 1) * 2),
                            INFINITE, &answer);
  });
  // The sender cannot finish before the owner's loop runs the handler.
  EXPECT_EQ(Dev_PumpCopyData(receiver, INFINITE), 1);
  // The join has to come before answer is read: it is an ordinary variable that the other thread
  // writes.
  sender.join();
  EXPECT_EQ(sent, 1);
  EXPECT_EQ(answer, 1001);
  EXPECT_EQ(received.text, line);
  EXPECT_EQ(received.tag, 7u);
  EXPECT_EQ(received.sender, GetCurrentProcessId()) << "a thread of this process sent it";

  // A second publisher of the same name is refused while the first lives.
  EXPECT_EQ(Dev_PublishCopyDataReceiver(u"Larkspan v3.3", Handle, &received), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  Dev_CloseCopyDataReceiver(receiver);
  // Closing the receiver gives up its name, so even an INFINITE send fails at once instead of
  // waiting for a new publisher.
  EXPECT_EQ(Dev_SendCopyData(u"Larkspan v3.3", 0, nullptr, 0, INFINITE, &answer), 0);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(Handover, SecondInstanceHandsItsCommandLineOver) {
  InstallHelper();
  Received received;
  DevCopyDataReceiver* receiver = Dev_PublishCopyDataReceiver(u"main window", Handle, &received);
  ASSERT_NE(receiver, nullptr);
  DevProcessInformation info;
  ASSERT_EQ(CreateProcessW(u"\\Windows\\helper.exe", u"send \"main window\" -uhttp://x/", 0, &info),
            1);
  EXPECT_EQ(Dev_PumpCopyData(receiver, INFINITE), 1);
  ASSERT_EQ(WaitForSingleObject(info.process, INFINITE), WAIT_OBJECT_0);
  uint32_t code = 0;
  GetExitCodeProcess(info.process, &code);
  // The exit code keeps only the low eight bits: 1001 is 0x3E9, which leaves 0xE9 or 233.
  EXPECT_EQ(code, uint32_t(1001 & 0xFF));  // the answer, as an exit code
  EXPECT_EQ(received.text, u"-uhttp://x/");
  EXPECT_EQ(received.sender, info.process_id) << "the handler names the process that sent";
  EXPECT_NE(received.sender, GetCurrentProcessId());
  CloseHandle(info.process);
  CloseHandle(info.thread);
  Dev_CloseCopyDataReceiver(receiver);
}

TEST_F(Handover, NameOfAProcessThatDiedIsTakenOver) {
  InstallHelper();
  DevHandle published = CreateEventW(1, 0, u"w-published");
  DevProcessInformation info;
  ASSERT_EQ(CreateProcessW(u"\\Windows\\helper.exe", u"publish w", 0, &info), 1);
  ASSERT_EQ(WaitForSingleObject(published, INFINITE), WAIT_OBJECT_0);
  Received received;
  // While the helper lives, its name is protected across processes, just as it is inside one.
  EXPECT_EQ(Dev_PublishCopyDataReceiver(u"w", Handle, &received), nullptr);
  // Killed: its socket file stays behind, as after a crash.
  TerminateProcess(info.process, 1);
  // The name is free only when its owner is really dead, so the test waits for the exit before it
  // publishes again.
  WaitForSingleObject(info.process, INFINITE);
  DevCopyDataReceiver* second = Dev_PublishCopyDataReceiver(u"w", Handle, &received);
  ASSERT_NE(second, nullptr);
  Dev_CloseCopyDataReceiver(second);
  for (DevHandle h : {published, info.process, info.thread}) CloseHandle(h);
}

TEST_F(Handover, WorksUnderALongRootFolder) {
  // This folder name alone is longer than the 108 bytes that a Unix socket address can hold on
  // Linux, so the full path cannot be used as the address directly.
  std::string deep = root_ + "/" + std::string(120, 'd');
  ASSERT_EQ(Dev_SetRoot(deep), 1);
  Received received;
  DevCopyDataReceiver* receiver = Dev_PublishCopyDataReceiver(u"long", Handle, &received);
  ASSERT_NE(receiver, nullptr);
  intptr_t answer = 0;
  std::thread sender([&] { Dev_SendCopyData(u"long", 1, u"x", 4, INFINITE, &answer); });
  EXPECT_EQ(Dev_PumpCopyData(receiver, INFINITE), 1);
  sender.join();
  EXPECT_EQ(answer, 1001);
  Dev_CloseCopyDataReceiver(receiver);
}

TEST_F(Handover, SenderGivesUpAfterItsTimeOut) {
  Received received;
  DevCopyDataReceiver* receiver = Dev_PublishCopyDataReceiver(u"r", Handle, &received);
  ASSERT_NE(receiver, nullptr);
  // A sender whose receiver never pumps gives up after its time-out.
  intptr_t answer = 0;
  // No second thread is needed here: with nobody pumping, the call can only come back through its
  // time-out.
  EXPECT_EQ(Dev_SendCopyData(u"r", 0, u"x", 4, 1, &answer), 0);
  EXPECT_EQ(GetLastError(), 258u);
  Dev_CloseCopyDataReceiver(receiver);
}

}  // namespace
