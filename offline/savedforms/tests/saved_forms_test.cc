// Saved search forms: the ".src" syntax, the list, and the GET query or POST
// body built for a user's text, with python3 as the escaping oracle and
// iconv making the Shift_JIS files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/cs_names.h"
#include "base/mem.h"
#include "net/post_body.h"
#include "net/tests/python_files.h"
#include "offline/savedforms/saved_forms.h"

namespace {

std::string Text(StrBuf buf) {
  if (!buf) return "<none>";
  std::string out(static_cast<const char*>(Mem_LockBuffer(buf)), size_t(Str_BufLength(buf)));
  Mem_UnlockBuffer(buf);
  return out;
}

class SavedForms : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(Store_InitFormList(&list_), 1); }
  void TearDown() override { Store_ClearFormList(&list_); }

  int Parse(const std::string& text, int32_t* reason = nullptr) {
    return Store_ParseSearchEngineFile(&list_, text.data(), int32_t(text.size()), 0, reason);
  }
  // The forms, one line each: name|action|charset|source|method|encoding,
  // then its fields as " name=value" (value "<none>") with "*" for the
  // user's text.
  std::vector<std::string> Describe() {
    std::vector<std::string> out;
    for (CellRef form = Coll_TreeLinks(&list_.tree, list_.tree.root)->first_child; form;
         form = Coll_TreeLinks(&list_.tree, form)->next) {
      SavedFormRecord f = *static_cast<SavedFormRecord*>(Coll_TreePayload(&list_.tree, form));
      std::string line = Text(f.name) + "|" + (f.action ? Str_AtomText(f.action) : "<none>") + "|" +
                         std::to_string(f.charset) + "|" + std::to_string(f.source_charset) + "|" +
                         std::to_string(f.method) + "|" + std::to_string(f.encoding);
      for (CellRef c = Coll_TreeLinks(&list_.tree, form)->first_child; c;
           c = Coll_TreeLinks(&list_.tree, c)->next) {
        SavedFormField field = *static_cast<SavedFormField*>(Coll_TreePayload(&list_.tree, c));
        line += " " + Text(field.name) + "=" + (field.user_text ? "*" : Text(field.value));
      }
      out.push_back(line);
    }
    return out;
  }
  CellRef Form(int index) {
    CellRef form = Coll_TreeLinks(&list_.tree, list_.tree.root)->first_child;
    while (form && index-- > 0) form = Coll_TreeLinks(&list_.tree, form)->next;
    return form;
  }
  // The GET URL, or the POST target and body as "URL BODY"; "error N".
  std::string Submit(int index, const std::string& text, int32_t charset = CS_UTF8) {
    StrAtom url = nullptr;
    PostBody* body = nullptr;
    const int32_t r = Store_BuildSubmission(&list_, Form(index), text.data(), int32_t(text.size()),
                                            charset, &url, &body);
    if (r != SAVED_FORM_OK) {
      EXPECT_EQ(url, nullptr);
      EXPECT_EQ(body, nullptr);
      return "error " + std::to_string(r);
    }
    std::string out = Str_AtomText(url);
    Str_AtomRelease(url);
    if (body) {
      MemHandle flat = nullptr;
      int32_t n = 0;
      EXPECT_EQ(Http_FlattenPostBody(body, &flat, &n), 0);
      out += " " + std::string(static_cast<const char*>(Mem_LockBuffer(flat)), size_t(n));
      Mem_UnlockBuffer(flat);
      Mem_FreeBuffer(flat);
      Http_ReleasePostBody(body);
    }
    return out;
  }

  SavedFormList list_{};
};

TEST_F(SavedForms, FileSyntaxTable) {
  struct Case {
    const char* file;
    int result;
    int32_t reason;
    std::vector<std::string> forms;
  } cases[] = {
      {"<site name=\"Find\">\n<action url=\"http://h/s\" method=\"POST\" enctype=\"Text\"/>\n"
       "<query name=\"q\" charset=\"utf-8\"/><input name=\"lang\" value=\"en\"/></site>",
       1,
       SAVED_FORM_PARSE_DONE,
       {"Find|http://h/s|31|0|3|2 q=* lang=en"}},
      // Names and values compare without regard to case; unknown values
      // keep the defaults; other tags, text and comments are passed over.
      {"<!-- engines --><SITE NAME='A' srccharset='nonesuch'><p>text</p>"
       "<ACTION URL='u' METHOD='put' ENCTYPE='multipart'/><Input Name=k></site>",
       1,
       SAVED_FORM_PARSE_DONE,
       {"A|u|0|0|1|4 k=<none>"}},
      {"<site name=b><action url=v method=get enctype='urlencoding'/></site>"
       "<site><action url=w/></site>",
       1,
       SAVED_FORM_PARSE_DONE,
       {"b|v|0|0|1|1", "<none>|w/|0|0|1|1"}},
      // A second site before the first ends keeps the first and stops.
      {"<site name=one><site name=two></site>",
       0,
       SAVED_FORM_PARSE_MALFORMED,
       {"one|<none>|0|0|1|1"}},
      // Fields outside a site stop the parse.
      {"<action url='x'/><site name=z>", 0, SAVED_FORM_PARSE_OUTSIDE_SITE, {}},
      {"<site name=z></site><input name=a value=b>",
       0,
       SAVED_FORM_PARSE_OUTSIDE_SITE,
       {"z|<none>|0|0|1|1"}},
      {"", 1, SAVED_FORM_PARSE_DONE, {}},
      // An unfinished tag and "<>" are text; an end tag without a name stops.
      {"<site name='a'", 1, SAVED_FORM_PARSE_DONE, {}},
      {"<>", 1, SAVED_FORM_PARSE_DONE, {}},
      {"<site name=a></>", 0, SAVED_FORM_PARSE_MALFORMED, {"a|<none>|0|0|1|1"}},
      // A stray end of site closes nothing; a site left open is kept.
      {"<site name=a></site></site><site name=b>",
       1,
       SAVED_FORM_PARSE_DONE,
       {"a|<none>|0|0|1|1", "b|<none>|0|0|1|1"}},
      {"<site name=a>\x01\xFF<input name=x value=y>",
       1,
       SAVED_FORM_PARSE_DONE,
       {"a|<none>|0|0|1|1 x=y"}},
      {"<site name=\"a&amp;b\"></site>", 1, SAVED_FORM_PARSE_DONE, {"a&amp;b|<none>|0|0|1|1"}},
  };
  for (const Case& c : cases) {
    Store_ClearFormList(&list_);
    ASSERT_EQ(Store_InitFormList(&list_), 1);
    int32_t reason = 0;
    EXPECT_EQ(Parse(c.file, &reason), c.result) << c.file;
    EXPECT_EQ(reason, c.reason) << c.file;
    EXPECT_EQ(Describe(), c.forms) << c.file;
  }
}

TEST_F(SavedForms, IteratorWalksTheFormsInOrder) {
  EXPECT_EQ(Store_FirstSavedForm(&list_), nullptr);
  ASSERT_EQ(Parse("<site name=a></site><site name=b><action url=x method=post></site>"), 1);
  SavedFormIter* iter = Store_FirstSavedForm(&list_);
  ASSERT_NE(iter, nullptr);
  EXPECT_EQ(Text(iter->form.name), "a");
  ASSERT_EQ(Store_NextSavedForm(iter), 1);
  EXPECT_EQ(Text(iter->form.name), "b");
  EXPECT_EQ(iter->form.method, SAVED_FORM_POST);
  EXPECT_EQ(Store_NextSavedForm(iter), 0);
  EXPECT_EQ(Store_NextSavedForm(iter), 0);
  Store_FreeSavedFormIter(iter);
  // Clearing twice does no harm.
  Store_ClearFormList(&list_);
  Store_ClearFormList(&list_);
  ASSERT_EQ(Store_InitFormList(&list_), 1);
}

TEST_F(SavedForms, DescriptionsAndFieldsAddedByHand) {
  SavedFormRecord desc;
  Store_InitFormDesc(&desc, 5);
  EXPECT_EQ(desc.charset, 5);
  EXPECT_EQ(desc.source_charset, 5);
  EXPECT_EQ(desc.method, SAVED_FORM_GET);
  EXPECT_EQ(desc.encoding, SAVED_FORM_URL_ENCODED);
  desc.name = Str_BufFromCStr("hand");
  desc.action = Str_AtomFromCStr("http://h/x");
  const CellRef form = Store_AddSavedForm(&list_, &desc);
  ASSERT_NE(form, 0u);
  ASSERT_NE(Store_AddSavedFormField(&list_, form, "a", 1, "1", 1), 0u);
  ASSERT_NE(Store_AddSavedFormField(&list_, form, "b", 1, nullptr, 0), 0u);
  EXPECT_EQ(Store_AddSavedFormField(&list_, 0, "c", 1, nullptr, 0), 0u);
  EXPECT_EQ(Describe(), std::vector<std::string>{"hand|http://h/x|5|5|1|1 a=1 b=<none>"});
  EXPECT_EQ(Submit(0, ""), "http://h/x?a=1&b=");

  // A form charset of -1 takes the user's text's charset.
  SavedFormRecord own;
  Store_InitFormDesc(&own, -1);
  own.action = Str_AtomFromCStr("http://h/y");
  const CellRef second = Store_AddSavedForm(&list_, &own);
  ASSERT_NE(second, 0u);
  const CellRef query = Store_AddSavedFormField(&list_, second, "q", 1, nullptr, 0);
  ASSERT_NE(query, 0u);
  static_cast<SavedFormField*>(Coll_TreePayload(&list_.tree, query))->user_text = 1;
  EXPECT_EQ(Submit(1, "\xC3\xA9"), "http://h/y?q=%C3%A9");
  EXPECT_EQ(Submit(1, "\xE9", CS_ISO_8859_1), "http://h/y?q=%E9");
}

TEST_F(SavedForms, GetQueriesTable) {
  ASSERT_EQ(Parse("<site name=g><action url='http://h/s' method='GET'/>"
                  "<query name=q charset='UTF-8'/></site>"
                  "<site name=fixed><action url='http://h/f'/><input name=a value='1 2'/>"
                  "<query name=q charset='UTF-8'/><input name='empty'/><input value='lost'/>"
                  "<input name=after value='x'/></site>"
                  "<site name=noaction><query name='q'/></site>"),
            1);
  struct Case {
    int form;
    std::string text;
    std::string url;
  } cases[] = {
      {0, "a b&c", "http://h/s?q=a+b%26c"},
      // Every line break is sent as CR LF.
      {0, "1\r2\n3\r\n4", "http://h/s?q=1%0D%0A2%0D%0A3%0D%0A4"},
      {0, "", "http://h/s?q="},
      {0, "*-._~/", "http://h/s?q=*-._%7E%2F"},
      {0, "\xC3\xA9", "http://h/s?q=%C3%A9"},
      // A field without a name ends the query; a valueless field is "name=".
      {1, "x", "http://h/f?a=1+2&q=x&empty="},
      {2, "x", "error -1"},
      {3, "x", "error -1"},
  };
  for (const Case& c : cases) EXPECT_EQ(Submit(c.form, c.text), c.url) << c.text;
}

TEST_F(SavedForms, PostBodiesTable) {
  ASSERT_EQ(
      Parse("<site name=p><action url='http://h/p' method='post'/>"
            "<input name=a value='x y'/><input name='novalue'/><input value='noname'/>"
            "<query name=q charset='utf-8'/><input name=z value='&'/></site>"
            "<site name=t><action url='http://h/t a' method=POST enctype='Text'/>"
            "<query name=q charset='utf-8'/></site>"
            "<site name=o><action url='http://h/o' method='DELETE'/><query name='q'/></site>"),
      1);
  // Fields without a name or a value are passed over; later ones still go.
  EXPECT_EQ(Submit(0, "a b&c"), "http://h/p a=x+y&q=a+b%26c&z=%26");
  // The action goes through the URL escaper; the text encoding sends as is.
  EXPECT_EQ(Submit(1, "a b"), "http://h/t%20a q=a b\r\n");
  // Method words other than GET and POST keep the default: a GET.
  EXPECT_EQ(Submit(2, "a"), "http://h/o?q=a");
}

TEST_F(SavedForms, EscapingAgreesWithPythonButForTildeAndStar) {
  PythonFiles files;
  ASSERT_TRUE(files.ok()) << "no temporary folder";
  // Every byte once (no line breaks: they are the one pair rule of their own).
  std::string text;
  for (int b = 1; b < 256; ++b)
    if (b != '\r' && b != '\n') text += char(b);
  files.Write("text.bin", text);
  bool ok = false;
  // quote_plus keeps "~" and escapes "*"; the form encoding does the opposite.
  const std::string oracle = files.Run(
      "import sys, urllib.parse\n"
      "data = open(sys.argv[1], 'rb').read()\n"
      "print(urllib.parse.quote_plus(data), end='')\n",
      files.folder() + "/text.bin", &ok);
  ASSERT_TRUE(ok) << "python3 did not run";
  ASSERT_NE(oracle.find("%2A"), std::string::npos);
  ASSERT_NE(oracle.find("~"), std::string::npos);
  std::string expected = oracle;
  expected.replace(expected.find("%2A"), 3, "*");
  expected.replace(expected.find("~"), 1, "%7E");
  ASSERT_EQ(Parse("<site><action url='http://h/'/><query name=q charset='ISO-8859-1'/></site>"), 1);
  EXPECT_EQ(Submit(0, text, CS_ISO_8859_1), "http://h/?q=" + expected);
}

TEST_F(SavedForms, ShiftJisFixedFieldsAreSentInUtf8) {
  PythonFiles files;
  ASSERT_TRUE(files.ok()) << "no temporary folder";
  // "検索" (search) as the fixed value, the name "種類" (kind).
  const std::string utf8_file =
      "<site name=jp SrcCharset=\"Shift_JIS\"><action url='http://h/j'/>"
      "<input name=\"\xE7\xA8\xAE\xE9\xA1\x9E\" value=\"\xE6\xA4\x9C\xE7\xB4\xA2\"/>"
      "<query name=q charset=\"UTF-8\"/></site>";
  files.Write("utf8.src", utf8_file);
  const std::string command = "iconv -f UTF-8 -t SHIFT_JIS " + files.folder() + "/utf8.src > " +
                              files.folder() + "/sjis.src";
  const bool ok = std::system(command.c_str()) == 0;
  const std::string sjis = files.Read("sjis.src");
  ASSERT_FALSE(!ok || sjis.empty() || sjis == utf8_file) << "iconv did not make the file";
  ASSERT_EQ(Parse(sjis), 1);
  ASSERT_EQ(Describe().size(), 1u);
  EXPECT_EQ(Describe()[0].substr(0, 17), "jp|http://h/j|31|");
  EXPECT_EQ(Submit(0, "x"), "http://h/j?%E7%A8%AE%E9%A1%9E=%E6%A4%9C%E7%B4%A2&q=x");
}

}  // namespace
