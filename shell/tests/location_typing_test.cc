// Typing an address into the location bar of the running program: the
// driver's keys go through the program's own message loop (each message is
// offered to the windows' objects first, as the application's pump does),
// Enter opens the completed address, the page loads from a loopback server
// and the bar shows the address the page was loaded from.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "crypto/tests/ssl_peer.h"
#include "device/process.h"
#include "device/ui/driver.h"
#include "engine/instance.h"
#include "engine/posters.h"
#include "engine/views.h"
#include "net/tests/http_peers.h"
#include "net/tests/python_files.h"
#include "shell/tests/approving_listener.h"
#include "shell/tests/program_fixture.h"

namespace {

class LocationTyping : public shelltest::Program {
 protected:
  void TearDown() override {
    if (core_) core_->m_listener = &core_->m_requestListener;
    Program::TearDown();
  }
  ::testing::AssertionResult StartServer() {
    if (!files_.ok()) return ::testing::AssertionFailure() << "no temporary folder";
    files_.Write("a.html", "<html><body>typed</body></html>\n");
    return httppeers::StartPythonHttpServer(files_.folder(), &server_);
  }
  // The program's loop over what is queued now: every message passes the
  // objects' PreTranslateMessage before it is dispatched.
  void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE) && msg.message != WM_QUIT) {
      if (!AfxGetApp()->PumpMessage()) break;
    }
  }
  std::u16string BarText() {
    CString text;
    frame_->m_urlCombo.GetWindowText(text);
    return text.Str();
  }

  PythonFiles files_;
  sslpeer::Server server_;
  ApprovingListener listener_;
};

TEST_F(LocationTyping, ATypedAddressLoadsAndTheBarShowsIt) {
  Start();
  ASSERT_TRUE(StartServer()) << "python3 http.server did not start";
  listener_.Attach(core_);
  core_->m_listener = &listener_;
  EngineView* v = frame_->GetActiveView();
  ASSERT_NE(v, nullptr);
  const std::string typed = "127.0.0.1:" + std::to_string(server_.port()) + "/a.html";
  const std::string url = "http://" + typed;
  // The bar shows the start page's address: the user clears it first.
  frame_->m_urlCombo.SetWindowText(u"");
  frame_->m_urlCombo.SetFocus();
  Drv_Type(Dev_Utf8ToUtf16(typed).c_str());
  Pump();
  EXPECT_EQ(BarText(), Dev_Utf8ToUtf16(typed));
  Drv_Key(VK_RETURN);
  Pump();
  ASSERT_TRUE(RunUntil([&] {
    StrAtom shown = Frm_GetDocumentUrl(v->root);
    return shown != nullptr && std::string(Str_AtomText(shown)) == url &&
           v->pending_loads == 0 && Eng_GetMessageCount(GetEngine()) == 0;
  }));
  EXPECT_EQ(BarText(), Dev_Utf8ToUtf16(url));
  // The list keeps the address as it was typed.
  ASSERT_NE(frame_->m_urlCombo.GetList(), nullptr);
  EXPECT_EQ(frame_->m_urlList.GetHead(), CString(Dev_Utf8ToUtf16(typed).c_str()));
}

// The main frame attaches the bar's edit field: the end of an input-method
// composition in it runs the completion of its combo box.
TEST_F(LocationTyping, TheEditFieldBelongsToTheBar) {
  Start();
  CBrowserURLComboBox& bar = frame_->m_urlCombo;
  ASSERT_NE(bar.m_edit.m_hWnd, nullptr);
  EXPECT_EQ(::GetParent(bar.m_edit.m_hWnd), bar.m_hWnd);
  EXPECT_EQ(CWnd::FromHandlePermanent(bar.m_edit.m_hWnd), &bar.m_edit);
  EXPECT_EQ(bar.m_edit.m_pCombo, &bar);
  EXPECT_EQ(bar.AttachParts(), 1);  // once only
  ASSERT_NE(bar.GetList(), nullptr);
  frame_->m_urlList.Add(u"abcdef");
  bar.m_edit.SetWindowText(u"ab");  // typing itself completes: close that list
  bar.ShowDropDown(FALSE);
  bar.m_typingState = kTyping;
  ASSERT_FALSE(bar.GetDroppedState());
  bar.m_edit.SendMessage(0x10E /* end of a composition */, 0, 0);
  EXPECT_TRUE(bar.GetDroppedState());
  EXPECT_EQ(bar.GetCount(), 1);
  bar.ShowDropDown(FALSE);
}

// The drop-down list's window is attached while the list is open, and let
// go when it closes; each opening attaches the new one.
TEST_F(LocationTyping, TheListBoxIsAttachedWhileTheListIsOpen) {
  Start();
  CBrowserURLComboBox& bar = frame_->m_urlCombo;
  frame_->m_urlList.Add(u"http://one/");
  frame_->m_urlList.Add(u"http://two/");
  EXPECT_EQ(bar.m_listBox.m_hWnd, nullptr);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    bar.ShowDropDown(TRUE);
    ASSERT_TRUE(bar.GetDroppedState());
    ASSERT_NE(bar.m_listBox.m_hWnd, nullptr);
    EXPECT_EQ(CWnd::FromHandlePermanent(bar.m_listBox.m_hWnd), &bar.m_listBox);
    EXPECT_TRUE(::IsWindowVisible(bar.m_listBox.m_hWnd));
    EXPECT_EQ(bar.GetCount(), 2);
    bar.ShowDropDown(FALSE);
    EXPECT_FALSE(bar.GetDroppedState());
    EXPECT_EQ(bar.m_listBox.m_hWnd, nullptr);
  }
}

}  // namespace
