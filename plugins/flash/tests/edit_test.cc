// The text-field keys, the movie's clipboard and the socket that never
// connects.

#include <gtest/gtest.h>

#include "plugins/flash/call_context.h"
#include "plugins/flash/edit.h"
#include "plugins/flash/port_text.h"
#include "plugins/flash/tests/port_fixture.h"
#include "plugins/flash/tests/recording_field.h"

namespace {

// The debug sink is a plain function with no argument for a test object, so it finds the running
// test's list through this pointer. While it is null, messages are dropped.
std::vector<std::string>* g_debug = nullptr;
void Debug(const char* text) {
  if (g_debug != nullptr) g_debug->emplace_back(text);
}

constexpr int32_t kEditable = 0;
constexpr int32_t kReadOnly = FLASH_FIELD_READ_ONLY;
constexpr int32_t kNoCopy = FLASH_FIELD_NO_COPY;
constexpr int32_t kMulti = FLASH_FIELD_MULTILINE;

// Builds a key press whose code names an editing action, which is what special = 1 marks. The two
// shift slots come out as the second and third numbers of a logged move: Control(17, 0, 1) gives
// "move 17 0 1".
FlashCoreKey Control(int32_t code, int32_t first = 0, int32_t second = 0) {
  FlashCoreKey k = {};
  k.code = k.code_again = code;
  k.special = 1;
  k.shift[0] = first;
  k.shift[1] = second;
  k.down = 1;
  return k;
}
// Leaves special at 0, so the code is taken as a UTF-16 unit. That is what separates Typed(u'\r')
// from Control(13), although both carry the code 13.
FlashCoreKey Typed(char16_t unit) {
  FlashCoreKey k = {};
  k.code = k.code_again = unit;
  k.down = 1;
  return k;
}

class TextField : public PortFixture {
 protected:
  void SetUp() override {
    PortFixture::SetUp();
    Rec_AttachTextField(true);
    g_debug = &debug_;
    Flash_SetDebugSink(Debug);
  }
  void TearDown() override {
    // The clear needs the entry on a_, so it comes before the base fixture is torn down. Text left
    // behind would break the next test that expects to start with an empty clipboard.
    Rec_InEntry(&a_, [] { Flash_ClipboardClear(); });
    // The sink is detached before the pointer is reset and before debug_ goes away with the
    // fixture.
    Flash_SetDebugSink(nullptr);
    g_debug = nullptr;
    Rec_AttachTextField(false);
    PortFixture::TearDown();
  }
  // Runs the handler inside an entry for a_, as the clipboard calls in these tests are run too.
  void Key(RecordingField* field, const FlashCoreKey& key) {
    Rec_InEntry(&a_, [&] { Flash_EditTextHandleKey(field, &key); });
  }
  std::vector<std::string> debug_;
};

TEST_F(TextField, KeysBecomeFieldOperations) {
  struct Case {
    const char* what;
    FlashCoreKey key;
    int32_t flags;
    const char* log;
  };
  // Each row ends in a refresh, even when the key is refused. Changes sit between begin and end,
  // where end carries 1 after an insert and 0 after a delete. Inserted characters are logged as
  // Shift_JIS with the lead byte high: U+3042 becomes 0x82A0, while half-width U+FF71 is the
  // single byte 0xB1.
  const Case cases[] = {
      {"left with both modifiers", Control(1, 1, 1), kEditable, "move 1 1 1, refresh"},
      {"right", Control(2), kReadOnly, "move 2 0 0, refresh"},
      {"line start", Control(3, 1, 0), kEditable, "move 3 1 0, refresh"},
      {"line end", Control(4), kEditable, "move 4 0 0, refresh"},
      {"up", Control(14), kEditable, "move 14 0 0, refresh"},
      {"down", Control(15), kEditable, "move 15 0 0, refresh"},
      {"page up", Control(16), kEditable, "move 16 0 0, refresh"},
      {"page down", Control(17, 0, 1), kEditable, "move 17 0 1, refresh"},
      {"overwrite", Control(5), kEditable, "overwrite, refresh"},
      {"delete back", Control(6), kEditable, "begin, delete 6, end 0, refresh"},
      {"delete word", Control(7), kEditable, "begin, delete 7, end 0, refresh"},
      {"delete forward", Control(8), kEditable, "begin, delete 8, end 0, refresh"},
      {"delete in a read-only field", Control(6), kReadOnly, "refresh"},
      {"delete word in a read-only field", Control(7), kReadOnly, "refresh"},
      {"cut", Control(9), kEditable, "begin, delete selection, end 0, refresh"},
      {"cut, copying not allowed", Control(9), kNoCopy, "refresh"},
      {"cut in a read-only field copies only", Control(9), kReadOnly, "refresh"},
      {"copy, not allowed", Control(10), kNoCopy, "refresh"},
      {"paste in a read-only field", Control(11), kReadOnly, "refresh"},
      {"select all", Control(12), kReadOnly, "select all, refresh"},
      {"enter, multi-line", Control(13), kMulti, "begin, insert 0xA, end 1, refresh"},
      {"enter, single-line", Control(13), kEditable, "refresh"},
      {"enter, read-only multi-line", Control(13), kReadOnly | kMulti, "refresh"},
      {"space", Control(32), kEditable, "begin, insert 0x20, end 1, refresh"},
      {"space, read-only", Control(32), kReadOnly, "refresh"},
      {"unknown code", Control(40), kEditable, "refresh"},
      {"typed a", Typed(u'a'), kEditable, "begin, insert 0x61, end 1, refresh"},
      {"typed A", Typed(u'A'), kEditable, "begin, insert 0x41, end 1, refresh"},
      {"typed U+3042", Typed(u'\u3042'), kEditable, "begin, insert 0x82A0, end 1, refresh"},
      {"typed half-width katakana", Typed(u'\uFF71'), kEditable, "begin, insert 0xB1, end 1, refresh"},
      {"typed ?", Typed(u'?'), kEditable, "begin, insert 0x3F, end 1, refresh"},
      {"typed e-acute: no Shift_JIS form", Typed(u'\u00E9'), kEditable, "refresh"},
      {"typed in a read-only field", Typed(u'a'), kReadOnly, "refresh"},
      {"typed line feed, single-line", Typed(u'\n'), kEditable, "refresh"},
      {"typed return, single-line", Typed(u'\r'), kEditable, "refresh"},
      {"typed line feed, multi-line", Typed(u'\n'), kMulti, "begin, insert 0xA, end 1, refresh"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new field for each row keeps the log down to one key. The clipboard does carry over, so
    // the paste row is refused for its flag and not for want of text.
    RecordingField field(c.flags);
    field.text = "xy";
    // Selects the "x", so that cut and copy have something to work on.
    field.select_to = 1;
    Key(&field, c.key);
    EXPECT_EQ(field.Log(), c.log);
  }
}

TEST_F(TextField, CopyAndPasteKeepLineBreaksOnlyForMultiLineFields) {
  Rec_InEntry(&a_, [&] { EXPECT_EQ(Flash_ClipboardHasText(nullptr), 0); });
  RecordingField from(kEditable);
  from.text = "ab\r\ncd\nef";
  Key(&from, Control(12));  // select all
  Key(&from, Control(10));  // copy
  Rec_InEntry(&a_, [&] {
    ASSERT_EQ(Flash_ClipboardHasText(nullptr), 1);
    EXPECT_STREQ(Flash_ClipboardGet(), "ab\r\ncd\nef");
  });
  struct Case {
    int32_t flags;
    const char* result;
  };
  // The single-line field loses both CR and LF, which joins the three lines into "abcdef". The
  // multi-line one keeps the mix of CR LF and bare LF unchanged.
  const Case cases[] = {{kEditable, "[abcdef]"}, {kMulti, "[ab\r\ncd\nef]"}, {kReadOnly, "[]"}};
  for (const Case& c : cases) {
    RecordingField to(c.flags);
    to.text = "[]";
    // Equal ends make a caret between the brackets, so the paste inserts there and replaces
    // nothing.
    to.select_from = to.select_to = 1;
    Key(&to, Control(11));
    EXPECT_EQ(to.text, c.result) << c.flags;
  }
  // An empty selection leaves the clipboard as it was.
  RecordingField empty(kEditable);
  empty.text = "zz";
  Key(&empty, Control(10));
  Key(&empty, Control(9));
  Rec_InEntry(&a_, [&] { EXPECT_STREQ(Flash_ClipboardGet(), "ab\r\ncd\nef"); });
  // Cut takes the selection out and keeps it.
  RecordingField cut(kEditable);
  cut.text = "12345";
  // The start is included and the end is not: 1 to 3 of "12345" takes "23" and leaves "145".
  cut.select_from = 1;
  cut.select_to = 3;
  Key(&cut, Control(9));
  EXPECT_EQ(cut.text, "145");
  Rec_InEntry(&a_, [&] { EXPECT_STREQ(Flash_ClipboardGet(), "23"); });
}

TEST_F(TextField, CopiesStayInTheirMoviesEncoding) {
  struct Case {
    const char* what;
    int32_t version;
    std::string copied, kept;
  };
  // A version 5 movie's bytes are read as Shift_JIS, those of versions 6 and 8 as UTF-8.
  // Incomplete characters are dropped: 0x81 at the end has no trail byte, and 0xC3 is not followed
  // by a continuation byte, so only it goes and the "(" stays. The literal before "A" is split
  // because A is a hex digit and would otherwise join the escape.
  const Case cases[] = {
      {"Shift_JIS of a version 5 movie", 5, "\x82\xA0" "A", "\x82\xA0" "A"},
      {"UTF-8 of a version 6 movie", 6, "caf\xC3\xA9", "caf\xC3\xA9"},
      {"UTF-8 of a version 8 movie", 8, "\xE3\x81\x82", "\xE3\x81\x82"},
      {"a lone lead byte", 5, "a\x81", "a"},
      {"a broken UTF-8 sequence", 6, "a\xC3(", "a("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingField from(kEditable, c.version);
    from.text = c.copied;
    // Selection ends count bytes, not characters: the one character of the version 8 row needs an
    // end of 3.
    from.select_to = int32_t(c.copied.size());
    Key(&from, Control(10));
    RecordingField to(kEditable, c.version);
    Key(&to, Control(11));
    EXPECT_EQ(to.text, c.kept);
  }
  Rec_InEntry(&a_, [&] {
    Flash_ClipboardSet("", 5);
    EXPECT_STREQ(Flash_ClipboardGet(), "a(");  // an empty text sets nothing
    Flash_ClipboardSet(nullptr, 5);
    Flash_ClipboardClear();
    EXPECT_EQ(Flash_ClipboardHasText(nullptr), 0);
    // Gives the destructor some text to clear. With nothing held, Get answers null and not an
    // empty string.
    Flash_ClipboardSet("x", 5);
    PlatformClipboard* clipboard = new PlatformClipboard;
    delete clipboard;  // the destructor clears the text
    EXPECT_EQ(Flash_ClipboardGet(), nullptr);
  });
}

TEST_F(TextField, TheSocketNeverConnects) {
  PlatformPrimitiveSocket socket;
  EXPECT_EQ(socket.handle, -1);
  EXPECT_EQ(socket.blocking, 1);
  EXPECT_EQ(socket.Connect("127.0.0.1", 80, 0), 0);
  // Connect answers 0 and leaves the handle at -1, yet it still changes the blocking flag from 1
  // to 0.
  EXPECT_EQ(socket.blocking, 0);
  EXPECT_EQ(socket.handle, -1);
  char buffer[4] = {};
  EXPECT_EQ(socket.Send("abc", 3), 0);
  EXPECT_EQ(socket.Receive(buffer, 4), 0);
  EXPECT_EQ(socket.State(), 0);
  EXPECT_EQ(socket.SetBlocking(), 0);
  // Comparing the whole list also shows that the constructor, Connect, Send, Receive and State
  // reported nothing to the sink.
  EXPECT_EQ(debug_, std::vector<std::string>{"PlatformPrimitiveSocket::SetBlocking"});
  EXPECT_EQ(socket.Close(), 0);
}

}  // namespace
