// The location bar's scheme rule as the main frame installs it.
#include "shell/main_frame.h"

#include "device/process.h"
#include "shell/tests/fixture.h"

namespace {

TEST(LocationBar, KnownSchemesWithoutAnEngine) {
  struct Case {
    const char16_t* text;
    int known;
  } cases[] = {
      {u"about:blank", 1}, {u"http:x", 1},           {u"JavaScript:void(0)", 1},
      {u"data:,a", 1},     {u"localhost:8080/x", 0}, {u"abc", 0},
      {u":x", 0},          {u"mailto:a@b", 0},       {u"", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Shell_HasKnownScheme(c.text), c.known) << Dev_Utf16ToUtf8(c.text);
}

TEST(LocationBar, NothingOpensWithoutABrowserWindow) {
  EXPECT_EQ(Shell_OpenUrl(u"http://a/"), 0);
}

}  // namespace

namespace {

class FrameLists : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    Dev_SetModulePath(u"\\Larkspan\\Larkspan33.exe");
    std::filesystem::create_directories(HostPath(u"\\Larkspan"));
  }
};

// The frame saves its lists only once it has loaded them: a start that
// failed early leaves the files alone.
TEST_F(FrameLists, SavedOnlyAfterTheyWereLoaded) {
  const std::string one_text("\x01\x00\xff\xfe\xff\x01x\x00", 8);  // the list "x"
  WriteDeviceFile(u"\\Larkspan\\QZ3.fnd", one_text);
  delete new CMainFrame;
  EXPECT_EQ(ReadDeviceFile(u"\\Larkspan\\QZ3.fnd"), one_text);
  EXPECT_FALSE(Exists(u"\\Larkspan\\QZ3.his"));
  auto* frame = new CMainFrame;
  frame->LoadRecentLists();
  EXPECT_EQ(frame->m_findCombo.GetList(), &frame->m_searchTextList);
  EXPECT_EQ(frame->m_searchCombo.GetList(), &frame->m_searchTextList);
  EXPECT_EQ(frame->m_searchTextList.GetHead(), CString(u"x"));
  frame->m_urlList.Add(u"typed.example");
  frame->m_searchTextList.Add(u"y");
  delete frame;
  CBrowserURLList urls;
  ASSERT_EQ(urls.Load(), 1);
  EXPECT_EQ(ToVector(urls), (std::vector<std::u16string>{u"typed.example"}));
  CBrowserSearchTextList texts;
  texts.Load();
  EXPECT_EQ(ToVector(texts), (std::vector<std::u16string>{u"y", u"x"}));
}

}  // namespace
