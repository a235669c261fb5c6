// The form data set, its charset conversion and the submission request.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/charset.h"
#include "html/forms/tests/form_fixture.h"
#include "net/post_body.h"

namespace {

struct ConversionCase {
  const char* what;
  int32_t from;
  int32_t to;
  const char* input;     // python3 bytes expression in `from`
  const char* expected;  // python3 bytes expression in `to`
};

// Expected bytes come from python3's codecs.
const ConversionCase kConversions[] = {
    {"utf-8 to Shift_JIS", CS_UTF8, CS_SHIFT_JIS, "'日本語 text'.encode('utf-8')",
     "'日本語 text'.encode('shift_jis')"},
    {"utf-8 to EUC-JP", CS_UTF8, CS_EUC_JP, "'送信 ok'.encode('utf-8')",
     "'送信 ok'.encode('euc_jp')"},
    {"utf-8 to windows-1252", CS_UTF8, CS_WINDOWS_1252, "'café €'.encode('utf-8')",
     "'café €'.encode('cp1252')"},
    {"Shift_JIS no-break space to utf-8", CS_SHIFT_JIS, CS_UTF8,
     "'日'.encode('shift_jis') + b'\\xa0x'", "'日\\u00a0x'.encode('utf-8')"},
    {"Shift_JIS no-break space to windows-1252", CS_SHIFT_JIS, CS_WINDOWS_1252, "b'a\\xa0b'",
     "'a\\u00a0b'.encode('cp1252')"},
    {"Shift_JIS no-break space kept for EUC-JP", CS_SHIFT_JIS, CS_EUC_JP,
     "'日'.encode('shift_jis') + b'\\xa0x'", "'日'.encode('euc_jp') + b'\\xa0x'"},
    {"Shift_JIS trail byte A0 is no space", CS_SHIFT_JIS, CS_UTF8,
     "'\\u25a1'.encode('shift_jis') + b'\\xa0'", "'\\u25a1\\u00a0'.encode('utf-8')"},
    {"shift byte copied for a stateful target", CS_EUC_JP, CS_ISO_2022_JP,
     "'日'.encode('euc_jp') + b'\\x1bx'", "'日'.encode('iso2022_jp') + b'\\x1bx'"},
    {"same charset copied", CS_SHIFT_JIS, CS_SHIFT_JIS, "b'\\x93\\xfa\\xa0'", "b'\\x93\\xfa\\xa0'"},
    {"unknown charset copied", CS_UNKNOWN, CS_UTF8, "b'\\xff\\xfe'", "b'\\xff\\xfe'"},
};

TEST(FormConvertTest, MatchesPythonCodecs) {
  for (const ConversionCase& c : kConversions) {
    SCOPED_TRACE(c.what);
    std::string input, expected;
    ASSERT_FALSE(!PythonBytes(c.input, &input) || !PythonBytes(c.expected, &expected))
        << "python3 is not available for the expected bytes";
    // The source charset comes from the store and the target is an argument, so this one field is
    // all that the conversion cases set.
    FormStore store = {};
    store.charset = c.from;
    StrBuf out = Form_ConvertForSubmission(&store, input.data(), int32_t(input.size()), c.to);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(BufString(out), expected);
    Mem_FreeBuffer(out);
  }
}

class FormDataSetTest : public FormFixture {
 protected:
  // The defaults describe a URL-encoded submission without a submitter. The encoding comes last
  // here but fourth in EncodedDataSet, so callers that want another encoding must write out the
  // image arguments too.
  std::string Encoded(CellRef form, CellRef submitter = 0, int image = 0, int32_t x = 0,
                      int32_t y = 0, uint32_t encoding = FORM_ENC_URLENCODED) {
    return EncodedDataSet(&store_, form, submitter, encoding, image, x, y);
  }
  // urllib.parse.urlencode of a python list of pairs.
  std::string Urlencode(const std::string& pairs) {
    // A failed python3 run returns a marker that no URL-encoded set can equal, so the comparison
    // fails instead of matching an empty string.
    std::string out;
    if (!PythonBytes("urllib.parse.urlencode(" + pairs + ").encode()", &out)) return "<python3?>";
    return out;
  }
};

TEST_F(FormDataSetTest, OnlyTheActivatedSubmitButtonIsSent) {
  CellRef f = Form();
  Control(FORM_KIND_TEXT, "q", "hello world", f, true);
  CellRef a = Control(FORM_KIND_SUBMIT, "go", "A", f, true);
  CellRef b = Control(FORM_KIND_SUBMIT, "go", "B", f, true);
  Control(FORM_KIND_HIDDEN, "h", "x&y=z", f);
  // Both buttons are named "go", and the submitter's value alone is sent, at its own place between
  // q and h. The separators inside a value are escaped, so x&y=z goes out as x%26y%3Dz.
  EXPECT_EQ(Encoded(f, b), Urlencode("[('q','hello world'),('go','B'),('h','x&y=z')]"));
  EXPECT_EQ(Encoded(f, a), Urlencode("[('q','hello world'),('go','A'),('h','x&y=z')]"));
  EXPECT_EQ(Encoded(f, 0), Urlencode("[('q','hello world'),('h','x&y=z')]"));
}

TEST_F(FormDataSetTest, ImageCoordinatesComeLast) {
  CellRef f = Form();
  CellRef go = Control(FORM_KIND_IMAGE, "go", nullptr, f);
  Control(FORM_KIND_HIDDEN, "h", "1", f);
  CellRef unnamed = Control(FORM_KIND_IMAGE, nullptr, nullptr, f);
  // go was inserted before h, yet its coordinates follow h. An image without a name sends plain x
  // and y, and a negative coordinate such as -3 keeps its sign.
  EXPECT_EQ(Encoded(f, go, 1, 12, 7), Urlencode("[('h','1'),('go.x','12'),('go.y','7')]"));
  EXPECT_EQ(Encoded(f, unnamed, 1, -3, 0), Urlencode("[('h','1'),('x','-3'),('y','0')]"));
}

TEST_F(FormDataSetTest, SelectSendsValuesOrTrimmedTextsOfEnabledSelectedOptions) {
  CellRef f = Form();
  CellRef s =
      Control(FORM_KIND_SELECT, "s", nullptr, f, false, [](ControlDesc* d) { d->multiple = 1; });
  Option(s, "v1", "One", true);
  // With no value the option sends its text without the surrounding white space, so this one gives
  // "Two".
  Option(s, nullptr, "  Two  \n", true);
  Option(s, "v3", "Three", false);
  Option(s, "v4", "Four", true, /*disabled=*/true);
  // Without a native control the record's selection counts.
  EXPECT_EQ(Encoded(f), Urlencode("[('s','v1'),('s','Two')]"));
  ASSERT_EQ(Form_CreateNativeControl(&store_, nullptr, s), 1);
  // Reverses the records' choice, with one entry per option in order. v3 and v4 are now on, but v4
  // is disabled, so v3 alone is sent.
  Native(s).options = {false, false, true, true};
  EXPECT_EQ(Encoded(f), Urlencode("[('s','v3')]"));
}

TEST_F(FormDataSetTest, ControlsWithoutNativeControlAreSentFromTheirRecords) {
  CellRef f = Form();
  Control(FORM_KIND_CHECKBOX, "c", nullptr, f, false, [](ControlDesc* d) { d->checked = 1; });
  Control(FORM_KIND_CHECKBOX, "off", nullptr, f);
  // A text value's line breaks, written or as references, are spaces once
  // decoded (no line feed reaches the value); a textarea keeps them.
  Control(FORM_KIND_TEXT, "t", "line1&#10;line2", f);
  Control(FORM_KIND_TEXT, "t2", "a\nb", f);
  Control(FORM_KIND_TEXTAREA, "ta", "a\nb&#10;c", f);
  Control(FORM_KIND_TEXT, nullptr, "unnamed", f);
  Control(FORM_KIND_TEXT, "dis", "x", f, false, [](ControlDesc* d) { d->disabled = 1; });
  // A checked box without a value sends "on". Three controls are left out: "off" is not checked,
  // one text field has no name, and "dis" is disabled. The textarea's line breaks go out as CR LF.
  EXPECT_EQ(Encoded(f),
            Urlencode("[('c','on'),('t','line1 line2'),('t2','a b'),('ta','a\\r\\nb\\r\\nc')]"));
}

TEST_F(FormDataSetTest, NativeStateWins) {
  CellRef f = Form();
  CellRef c = Control(FORM_KIND_CHECKBOX, "c", "yes", f, true);
  CellRef t = Control(FORM_KIND_TEXT, "t", "default", f, true);
  Native(c).checked = true;
  Native(t).text = "typed";
  EXPECT_EQ(Encoded(f), Urlencode("[('c','yes'),('t','typed')]"));
  // Building the data set also writes the native state back to the record: the box was checked on
  // the native side alone, and its flag is now set.
  EXPECT_TRUE(Form_Control(&store_, c)->flags & FORM_CTRL_CHECKED);
}

TEST_F(FormDataSetTest, FailedChecksStopWithTheirNotice) {
  struct Case {
    const char* what;
    const char* typed;
    // May be null, in which case the descriptor is left as it is.
    void (*adjust)(ControlDesc*);
    bool fail_read;
    std::vector<int32_t> notices;
    // A mask violation reports a message and no notice, while an empty required field raises a
    // notice and no message. The two are therefore counted separately.
    size_t messages;
  } cases[] = {
      {"required and empty", "", [](ControlDesc* d) { d->required = 1; }, false, {9}, 0},
      {"mask violated",
       "abc",
       [](ControlDesc* d) {
         d->mask = FormText{"NNN", 3};
       },
       false,
       {},
       1},
      {"mask met",
       "123",
       [](ControlDesc* d) {
         d->mask = FormText{"NNN", 3};
       },
       false,
       {},
       0},
      {"native query fails", "x", nullptr, true, {2}, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Close();
    Open(CS_UTF8);
    CellRef f = Form();
    CellRef t = Control(FORM_KIND_TEXT, "t", nullptr, f, true, k.adjust);
    // The text is put in the native control after creation, since the checks look at what was
    // typed and the field has no value of its own.
    Native(t).text = k.typed;
    Native(t).fail = k.fail_read;
    const std::string got = Encoded(f);
    EXPECT_EQ(notices_, k.notices);
    EXPECT_EQ(messages_.size(), k.messages);
    // A case that expects neither notice nor message must be sent, so "123" gives "t=123". The
    // others stop with no data set.
    if (k.notices.empty() && k.messages == 0)
      EXPECT_EQ(got, "t=" + std::string(k.typed));
    else
      EXPECT_EQ(got, "<none>");
  }
}

TEST_F(FormDataSetTest, NamesAndValuesGoOutInTheSubmissionCharset) {
  Close();
  Open(CS_SHIFT_JIS);
  std::string name, value, nbsp;
  ASSERT_FALSE(!PythonBytes("'名前'.encode('shift_jis')", &name) ||
               !PythonBytes("'日本'.encode('shift_jis') + b'\\xa0'", &value))
      << "python3 is not available for the expected bytes";
  // The store's Shift_JIS is the source charset and the form's own CS_UTF8 the target. Names are
  // converted as well as values, including the image's name, to which .x and .y are added.
  CellRef f = Form("/s", FORM_METHOD_POST, FORM_ENC_URLENCODED, CS_UTF8);
  CellRef t = Control(FORM_KIND_TEXT, name.c_str(), nullptr, f, true);
  Native(t).text = value;
  CellRef img = Control(FORM_KIND_IMAGE, name.c_str(), nullptr, f);
  EXPECT_EQ(Encoded(f, img, 1, 1, 2),
            Urlencode("[('名前','日本\\u00a0'),('名前.x','1'),('名前.y','2')]"));
}

TEST_F(FormDataSetTest, TextPlainAndMultipartBodies) {
  CellRef f = Form("/s", FORM_METHOD_POST, FORM_ENC_MULTIPART);
  Control(FORM_KIND_HIDDEN, "a", "1 2", f);
  Control(FORM_KIND_HIDDEN, "b", "x", f);
  // Plain text leaves the space unescaped and ends each pair with CR LF, including the last.
  EXPECT_EQ(Encoded(f, 0, 0, 0, 0, FORM_ENC_TEXT_PLAIN), "a=1 2\r\nb=x\r\n");
  const std::string multipart = Encoded(f, 0, 0, 0, 0, FORM_ENC_MULTIPART);
  // In each part an empty line separates the headers from the value, and CR LF follows the value.
  EXPECT_NE(multipart.find("name=\"a\"\r\n\r\n1 2\r\n"), std::string::npos) << multipart;
  EXPECT_NE(multipart.find("name=\"b\"\r\n\r\nx\r\n"), std::string::npos) << multipart;
}

TEST_F(FormDataSetTest, FileControlsInMultipartBodies) {
  CellRef f = Form("/s", FORM_METHOD_POST, FORM_ENC_MULTIPART);
  CellRef up = Control(FORM_KIND_FILE, "up", "ignored", f, true);
  Native(up).text = "a.txt";
  const std::string body = Encoded(f, 0, 0, 0, 0, FORM_ENC_MULTIPART);
  EXPECT_NE(body.find("name=\"up\"; filename=\"a.txt\""), std::string::npos) << body;
  EXPECT_NE(body.find("Content-Type: text/plain"), std::string::npos) << body;
  // URL-encoded, a file control sends its text like a text field.
  EXPECT_EQ(Encoded(f), "up=a.txt");
  // A failing file query stops with notice 2.
  host_.read_native = [](void*, intptr_t, FormValue* q) -> int {
    // Fails just the file query that the multipart body needs and still answers other queries with
    // a new buffer holding "a.txt".
    if (q->selector != FORM_VALUE_FILE) {
      q->words[0] = intptr_t(Str_BufFromCStr("a.txt"));
      return 1;
    }
    return 0;
  };
  EXPECT_EQ(Encoded(f, 0, 0, 0, 0, FORM_ENC_MULTIPART), "<none>");
  EXPECT_EQ(notices_, std::vector<int32_t>{FORM_NOTICE_CONTROL_FAILED});
  // Without a native control the part carries the name the record holds.
  CellRef g = Form("/s", FORM_METHOD_POST, FORM_ENC_MULTIPART);
  // Has no native control, so the failing hook, which is still in place, does not stop this
  // submission.
  CellRef other = Control(FORM_KIND_FILE, "f2", nullptr, g);
  // FORM_SET_FILE is required, since a file control refuses a current text set without it.
  ASSERT_EQ(Form_SetText(&store_, other, "b.txt", 5, FORM_SET_CURRENT | FORM_SET_FILE), 0);
  const std::string alone = Encoded(g, 0, 0, 0, 0, FORM_ENC_MULTIPART);
  EXPECT_NE(alone.find("name=\"f2\"; filename=\"b.txt\""), std::string::npos) << alone;
}

}  // namespace
