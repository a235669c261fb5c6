// The command line: each form reaches its first-page action, once, with the
// right URL, and the branches that cannot complete say so.
#include "shell/command_line.h"

#include <filesystem>
#include <fstream>
#include <vector>

#include "device/files.h"

#include "shell/dialogs/url_shortcut.h"
#include "shell/tests/fixture.h"

namespace {

struct Recorder {
  std::vector<std::u16string> pages;  // URLs the first-page routine got, in order
  std::vector<std::u16string> files;  // saved pages asked to open
  int open_result = 0;                // what opening a saved page answers
};

ShellFirstPageActions Actions(Recorder* r, bool can_open_saved) {
  ShellFirstPageActions a{};
  a.context = r;
  a.open_first_page = [](void* c, const CString& url) {
    static_cast<Recorder*>(c)->pages.push_back(url.Str());
  };
  if (can_open_saved)
    a.open_saved_page = [](void* c, const CString& path) {
      auto* r = static_cast<Recorder*>(c);
      r->files.push_back(path.Str());
      return r->open_result;
    };
  return a;
}

constexpr char16_t kStart[] = u"file:///Program Files/Larkspan33/top.html";

using CommandLine = ShellTest;

TEST_F(CommandLine, EachFormOpensTheRightFirstPageOnce) {
  WriteDeviceFile(u"\\fav.url", "[InternetShortcut]\r\nURL=http://shortcut.example/\r\n");
  WriteDeviceFile(u"\\bad.url", "no address here\r\n");
  struct Case {
    const char16_t* line;
    ShellStartKind kind;
    const char16_t* page;     // what the first-page routine gets
    const char16_t* message;  // the message shown, or null
  } cases[] = {
      {u"", SHELL_START_HOME, kStart, nullptr},
      // Blanks only are not an empty line: an empty window.
      {u"   ", SHELL_START_EMPTY, u"", nullptr},
      {u" ", SHELL_START_EMPTY, u"", nullptr},
      {u"-u \\fav.url", SHELL_START_SHORTCUT, u"http://shortcut.example/", nullptr},
      {u"-u\\fav.url", SHELL_START_SHORTCUT, u"http://shortcut.example/", nullptr},
      {u"  -u   \\fav.url", SHELL_START_SHORTCUT, u"http://shortcut.example/", nullptr},
      {u"-u \\bad.url", SHELL_START_SHORTCUT, u"", nullptr},  // unreadable: an empty window
      {u"-u \\missing.url", SHELL_START_SHORTCUT, u"", nullptr},
      {u"-x", SHELL_START_HOME, kStart, nullptr},
      {u"-", SHELL_START_HOME, kStart, nullptr},
      {u"-m mx.mht", SHELL_START_SAVED_PAGE, u"", u"Cannot open file."},
      {u"-a", SHELL_START_CRUISE, u"", kShellCruiseUnavailable},
      {u"http://example.org/a?b=c", SHELL_START_URL, u"http://example.org/a?b=c", nullptr},
      {u"  http://example.org/", SHELL_START_URL, u"http://example.org/", nullptr},
      {u"\\My Documents\\a.htm", SHELL_START_URL, u"\\My Documents\\a.htm", nullptr},
      {u"AppRunAtTime", SHELL_START_CRUISE, u"", kShellCruiseUnavailable},
      {u" AppRunAtTime ", SHELL_START_CRUISE, u"", kShellCruiseUnavailable},
      // The word inside a URL is a URL, not a scheduled run.
      {u"http://example.org/AppRunAtTime", SHELL_START_URL, u"http://example.org/AppRunAtTime",
       nullptr},
      {u"AppRunAtTimeX", SHELL_START_URL, u"AppRunAtTimeX", nullptr},
      {u"apprunattime", SHELL_START_URL, u"apprunattime", nullptr},
      {u"AppRunToHandleNotification", SHELL_START_NOTIFICATION, u"", kShellCruiseUnavailable},
      {u"x AppRunToHandleNotification y", SHELL_START_NOTIFICATION, u"", kShellCruiseUnavailable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Dev_Utf16ToUtf8(c.line));
    const ShellStartRequest request = Shell_ParseCommandLine(c.line);
    EXPECT_EQ(request.kind, c.kind);
    Recorder r;
    const size_t prompts = Drv_Prompts().size();
    Shell_ActOnCommandLine(request, kStart, Actions(&r, false));
    ASSERT_EQ(r.pages.size(), 1u);
    EXPECT_EQ(r.pages[0], c.page);
    const auto& log = Drv_Prompts();
    if (c.message) {
      ASSERT_EQ(log.size(), prompts + 1);
      EXPECT_EQ(log.back().text, c.message);
    } else {
      EXPECT_EQ(log.size(), prompts);
    }
  }
}

TEST_F(CommandLine, SavedPageSwitchKeepsThePathWhole) {
  struct Case {
    const char16_t* line;
    const char16_t* path;
  } cases[] = {
      {u"-m mx.mht", u"mx.mht"},  // a path beginning with m keeps it
      {u"-m   \\My Documents\\m.mht", u"\\My Documents\\m.mht"},
      {u"-mmx.mht", u"mx.mht"},
      {u"-m -m.mht", u"-m.mht"},
      {u"-u u.url", u"u.url"},
      {u"-m", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Dev_Utf16ToUtf8(c.line));
    EXPECT_EQ(Shell_ParseCommandLine(c.line).argument, c.path);
  }
}

// An opener quotes "%1" (or a whole argument with blanks): one pair of
// outer quotes comes off, at a start and in a hand-over alike.
TEST_F(CommandLine, QuotedPathsLoseOnePairOfQuotes) {
  struct Case {
    const char16_t* line;
    ShellStartKind kind;
    const char16_t* argument;
    ShellHandOverKind handover;
    const char16_t* handed;
  } cases[] = {
      {u"\"\\My Documents\\a b.htm\"", SHELL_START_URL, u"\\My Documents\\a b.htm",
       SHELL_HANDOVER_URL, u"/My Documents/a b.htm"},
      {u"\"file://\\My Documents\\a b.htm\"", SHELL_START_URL, u"file://\\My Documents\\a b.htm",
       SHELL_HANDOVER_URL, u"file:///My Documents/a b.htm"},
      {u"-u\"\\My Documents\\a b.url\"", SHELL_START_SHORTCUT, u"\\My Documents\\a b.url",
       SHELL_HANDOVER_SHORTCUT, u"\\My Documents\\a b.url"},
      {u"\"-m\\My Documents\\a b.mht\"", SHELL_START_SAVED_PAGE, u"\\My Documents\\a b.mht",
       SHELL_HANDOVER_SAVED_PAGE, u"\\My Documents\\a b.mht"},
      {u" \"http://example.org/\" ", SHELL_START_URL, u"http://example.org/", SHELL_HANDOVER_URL,
       u"http://example.org/"},
      // Unquoted lines read as before; quotes inside stay.
      {u"http://example.org/", SHELL_START_URL, u"http://example.org/", SHELL_HANDOVER_URL,
       u"http://example.org/"},
      {u"\"a\" \"b\"", SHELL_START_URL, u"\"a\" \"b\"", SHELL_HANDOVER_URL, u"\"a\" \"b\""},
      {u"\"", SHELL_START_URL, u"\"", SHELL_HANDOVER_URL, u"\""},
      {u"\"\"", SHELL_START_EMPTY, u"", SHELL_HANDOVER_NOTHING, u""},
      {u"  ", SHELL_START_EMPTY, u"", SHELL_HANDOVER_NOTHING, u""},
      // A start skips the blank after the switch; a handed-over path keeps it.
      {u"-u \\fav.url", SHELL_START_SHORTCUT, u"\\fav.url", SHELL_HANDOVER_SHORTCUT, u" \\fav.url"},
      {u"-a", SHELL_START_CRUISE, u"", SHELL_HANDOVER_NOTHING, u""},
      // Blanks around the line go, as does one pair of quotes around the
      // path; a quoted path keeps a blank of its own at its start.
      {u" -ux", SHELL_START_SHORTCUT, u"x", SHELL_HANDOVER_SHORTCUT, u"x"},
      {u"-ux ", SHELL_START_SHORTCUT, u"x", SHELL_HANDOVER_SHORTCUT, u"x"},
      {u"-u\"x\"", SHELL_START_SHORTCUT, u"x", SHELL_HANDOVER_SHORTCUT, u"x"},
      {u"\" x\"", SHELL_START_URL, u" x", SHELL_HANDOVER_URL, u" x"},
      // A start's path also loses the blanks inside the closing quote; a
      // handed-over path keeps every unit after its switch.
      {u"\"-ux  \" ", SHELL_START_SHORTCUT, u"x", SHELL_HANDOVER_SHORTCUT, u"x  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Dev_Utf16ToUtf8(c.line));
    const ShellStartRequest request = Shell_ParseCommandLine(c.line);
    EXPECT_EQ(request.kind, c.kind);
    EXPECT_EQ(request.argument, c.argument);
    const ShellHandOver handover = Shell_ClassifyHandOver(CString(c.line));
    EXPECT_EQ(handover.kind, c.handover);
    EXPECT_EQ(handover.argument, c.handed);
  }
}

TEST_F(CommandLine, SavedPageOpenedOrReportedAsUnreadable) {
  for (int opened : {1, 0}) {
    Recorder r;
    r.open_result = opened;
    const size_t prompts = Drv_Prompts().size();
    Shell_ActOnCommandLine(Shell_ParseCommandLine(u"-m mx.mht"), kStart, Actions(&r, true));
    ASSERT_EQ(r.pages.size(), 1u);
    EXPECT_EQ(r.pages[0], u"");
    ASSERT_EQ(r.files.size(), 1u);
    EXPECT_EQ(r.files[0], u"mx.mht");
    const auto& log = Drv_Prompts();
    if (opened) {
      EXPECT_EQ(log.size(), prompts);
    } else {
      ASSERT_EQ(log.size(), prompts + 1);
      EXPECT_EQ(log.back().text, u"Cannot open file.");
      EXPECT_EQ(log.back().caption, u"File Read Error");
      EXPECT_EQ(log.back().type & MB_ICONSTOP, uint32_t(MB_ICONSTOP));
    }
  }
}

TEST_F(CommandLine, NullLineIsEmpty) {
  EXPECT_EQ(Shell_ParseCommandLine(nullptr).kind, SHELL_START_HOME);
}

TEST_F(CommandLine, HostFilesOpenThroughTheStorageCard) {
  char pattern[] = "/tmp/larkspan-card-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string outside = pattern, card = outside + "/card";
  ASSERT_TRUE(std::filesystem::create_directory(card));
  for (const char* name : {"page.html", "a b#c?.html", "caf\xC3\xA9%.html"})
    std::ofstream(card + "/" + name) << "x";
  std::ofstream(outside + "/other.html") << "x";
  ASSERT_EQ(Dev_SetStorageCardFolder(card), 1);
  struct Case {
    std::string host;
    int found;
    std::u16string url;
  } cases[] = {
      {card + "/page.html", 1, u"file:///Storage%20Card/page.html"},
      {card + "/a b#c?.html", 1, u"file:///Storage%20Card/a%20b%23c%3F.html"},
      {card + "/caf\xC3\xA9%.html", 1, u"file:///Storage%20Card/caf%C3%A9%25.html"},
      {card, 1, u"file:///Storage%20Card"},
      {outside + "/other.html", -1, u""},  // exists, but off the card
      {card + "/missing.html", 0, u""},    // not a host file: an address
      {"example.com", 0, u""},
  };
  for (const Case& c : cases) {
    CString url;
    EXPECT_EQ(Shell_HostPathToFileUrl(c.host, &url), c.found) << c.host;
    EXPECT_EQ(std::u16string(url.GetString()), c.url) << c.host;
  }
  Dev_SetStorageCardFolder("");
  std::filesystem::remove_all(outside);
}

}  // namespace
