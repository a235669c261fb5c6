// Submissions through an engine instance to python3's http.server, which
// writes down every request: the query of a GET and the body of a POST are
// what urllib.parse.urlencode makes of the expected fields, and python3's
// email package reads a multipart body back into the same fields.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/instance.h"
#include "engine/message.h"
#include "engine/navigation.h"
#include "engine/posters.h"
#include "engine/pump.h"
#include "engine/views.h"
#include "html/forms/tests/form_fixture.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/post_body.h"
#include "net/tests/http_peers.h"
#include "port/tests/device_root.h"
#include "port/ui/ui_table.h"

namespace {

// One line per request: method, path, content type, the body in hex and,
// for a multipart body, its parts as JSON [name, file name, text].
constexpr char kRecordingServer[] = R"(
import email, email.policy, http.server, json, sys
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    def answer(self, body):
        kind = self.headers.get('Content-Type', '')
        parts = []
        if kind.startswith('multipart/form-data'):
            message = email.message_from_bytes(
                b'Content-Type: ' + kind.encode() + b'\r\n\r\n' + body, policy=email.policy.HTTP)
            for part in message.iter_parts():
                parts.append([part.get_param('name', header='content-disposition'),
                              part.get_filename(),
                              part.get_payload(decode=True).decode('utf-8', 'replace')])
        with open(sys.argv[2], 'a') as log:
            log.write('\t'.join([self.command, self.path, kind, body.hex(), json.dumps(parts)]) + '\n')
        page = b'<html><body>thanks</body></html>'
        self.send_response(200)
        self.send_header('Content-Type', 'text/html')
        self.send_header('Content-Length', str(len(page)))
        self.end_headers()
        self.wfile.write(page)
    def do_GET(self):
        self.answer(b'')
    def do_POST(self):
        self.answer(self.rfile.read(int(self.headers.get('Content-Length', '0'))))
    def log_message(self, *args):
        pass
http.server.ThreadingHTTPServer(('127.0.0.1', int(sys.argv[1])), Handler).serve_forever()
)";

// One line of the server's log. The body is already decoded from hex, while parts stays the JSON
// text that the server wrote.
struct Recorded {
  std::string method, path, type, body, parts;
};

// Takes two digits at a time, so "4126" becomes "A&". Hex keeps tabs and newlines in a body from
// breaking the log's line format. An odd last digit is dropped.
std::string FromHex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// Accepts every document by answering 1 from begin, and leaves the other hooks null; these tests
// look at requests, not at page content.
FrameDocumentHooks MakeDocs() {
  FrameDocumentHooks d = {};
  d.begin = [](void*, FrameRecord*, LoadHandle, intptr_t, intptr_t) { return 1; };
  return d;
}

// Commits the pending load at once, inside the call, rather than handing it to a later step.
int32_t Dispatch(FrameRecord* f) {
  return Frm_CommitPendingLoad(f, 0, 0);
}

class FormLoopbackTest : public FormFixtureOver<PortDeviceTest> {
 protected:
  void SetUp() override {
    FormFixtureOver<PortDeviceTest>::SetUp();
    docs_ = MakeDocs();
    Eng_InitLibrary();
    ASSERT_EQ(Eng_InitInstance(&e_), 1);
    // The table and the frame hooks are in place before the view is created, so nothing done
    // during creation finds them missing.
    e_.ui_tables[0] = &table_;
    e_.views.frames.documents = &docs_;
    e_.views.frames.dispatch = Dispatch;
    // The three small numbers are made-up non-null pointers that must not be dereferenced. The
    // last one, 0x72, shows up again as "view 114" in the UI table test.
    view_ = Page_CreateView(&e_.views.standard, &e_, reinterpret_cast<void*>(intptr_t{0x70}),
                            reinterpret_cast<void*>(intptr_t{0x71}),
                            reinterpret_cast<CFrameViewWnd*>(intptr_t{0x72}), nullptr, 0);
    ASSERT_NE(view_, nullptr);
    root_ = view_->root;
  }
  void TearDown() override {
    // Tests that set no base address leave this null. The instance ends before the library, and
    // the form store and device go last, the reverse of SetUp.
    if (base_) Str_AtomRelease(base_);
    Eng_TermInstance(&e_);
    Eng_TermLibrary();
    FormFixtureOver<PortDeviceTest>::TearDown();
  }
  ::testing::AssertionResult StartServer() {
    if (!files_.ok()) return ::testing::AssertionFailure() << "no temporary folder";
    const std::string script = files_.Write("recording_server.py", kRecordingServer);
    // The script reads its port from argv[1] and the log path from argv[2]. The log lies in the
    // same folder that Requests() reads.
    if (::testing::AssertionResult started =
            server_.Start({"python3", script, "{port}", files_.folder() + "/requests.log"});
        !started)
      return started;
    base_ = Str_AtomFromCStr(
        ("http://127.0.0.1:" + std::to_string(server_.port()) + "/forms/page.html").c_str());
    return ::testing::AssertionSuccess();
  }
  // Copies base_ as it is now and points into e_, so call it after the base address is set and use
  // it while the instance lives.
  FormSubmitContext Context() {
    return FormSubmitContext{&e_.loader_context, &e_.schemes, base_, nullptr, root_};
  }
  // The messages get their preset answers (a form is sent when asked); service passes until the
  // view has no load left (at most ten seconds: the server is another process).
  void Run() {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(larktest::kExchangeSeconds);
    // Running out of time is no failure in itself: the loop just ends, and the caller's check on
    // the number of requests then fails.
    while (std::chrono::steady_clock::now() < deadline) {
      while (Eng_GetMessageCount(&e_) > 0) {
        EngineMessage* m = Eng_PopMessage(&e_, 0);
        ASSERT_NE(m, nullptr);
        types_.push_back(m->type);
        MessageAnswer answer;
        // The preset goes in first, because filling it after the override below would lose the
        // agreement to send.
        Eng_PresetAnswer(m, &answer);
        if (m->type == ENG_MSG_POST_CONFIRM) answer.words[0] = 1;  // the user agrees to send
        Eng_DefaultHandleMessage(&e_, m, &answer);
      }
      const int32_t next = Eng_RunEngine(&e_);
      // Tested after the engine has run, since that step can queue messages or start loads. All
      // three must be clear: a waiting message may still lead to a request.
      if (Eng_GetMessageCount(&e_) == 0 && view_->pending_loads == 0 && root_->pending_load == 0)
        break;
      // Sleeps one millisecond whatever positive delay the engine asks for, so replies from the
      // server are picked up quickly without spinning.
      if (next > 0 && Eng_GetMessageCount(&e_) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // Splits the log into lines and the lines at tabs. The server closes the log before it sends its
  // reply, so a request whose reply has arrived is already written in full.
  std::vector<Recorded> Requests() const {
    std::vector<Recorded> out;
    const std::string log = files_.Read("requests.log");
    size_t at = 0;
    while (at < log.size()) {
      size_t end = log.find('\n', at);
      if (end == std::string::npos) end = log.size();
      std::vector<std::string> cells;
      size_t c = at;
      // The bound keeps the search inside this line. When no tab is left, find returns npos, which
      // is larger than any end, so the loop stops there too. The last cell is added after the
      // loop, even when empty.
      for (size_t tab; (tab = log.find('\t', c)) < end; c = tab + 1)
        cells.push_back(log.substr(c, tab - c));
      cells.push_back(log.substr(c, end - c));
      // A GET without a content type still gives five cells, two of them empty. Lines with another
      // count are skipped.
      if (cells.size() == 5)
        out.push_back({cells[0], cells[1], cells[2], FromHex(cells[3]), cells[4]});
      at = end + 1;
    }
    return out;
  }
  // A failure is reported with the expression, and the test carries on to its comparison.
  std::string Py(const std::string& expression) {
    std::string out;
    EXPECT_TRUE(PythonBytes(expression, &out)) << expression;
    return out;
  }
  // The form of the page: a text field the user typed into, a checked box,
  // a select with a chosen option and two submit buttons.
  CellRef FillForm(uint16_t method, uint16_t encoding, CellRef* submit) {
    // The controls are added in the order of kFields, because the data set is expected in that
    // order. The action has a query of its own, so tests can see whether it is kept or replaced.
    CellRef f = Form("/forms/post?old=1", method, encoding);
    CellRef t = Control(FORM_KIND_TEXT, "name", nullptr, f, true);
    // Written to the native control and not to the form's record, so the text can reach the
    // request only if the data set is read back from the native side.
    Native(t).text = "Ann & Bob";
    CellRef c = Control(FORM_KIND_CHECKBOX, "agree", "yes", f, true);
    Native(c).checked = true;
    CellRef s = Control(FORM_KIND_SELECT, "size", nullptr, f, true);
    Option(s, "s", "Small", false);
    // Without a value the option's text is sent, and the expected field is "Large", without the
    // outer spaces.
    Option(s, nullptr, " Large ", false);
    // Overwrites the whole selection, so it has to follow both Option calls; index 1 is the Large
    // option.
    Native(s).options = {false, true};
    // Shares its name with the button that is returned. Only the button used to submit may be
    // sent, so "Send" must not appear in the request.
    Control(FORM_KIND_SUBMIT, "go", "Send", f, true);
    *submit = Control(FORM_KIND_SUBMIT, "go", "Send later", f, true);
    Control(FORM_KIND_HIDDEN, "token", "a=b c", f);
    return f;
  }

  UiPlatformTable table_ = {};
  FrameDocumentHooks docs_;
  EngineInstance e_;
  EngineView* view_ = nullptr;
  FrameRecord* root_ = nullptr;
  PythonFiles files_;
  sslpeer::Server server_;
  StrAtom base_ = nullptr;
  std::vector<intptr_t> types_;
  FormHost frame_host_ = {};  // the host made for the root frame, when a test uses it
};

// A Python list literal that is pasted into expressions for PythonBytes. Encoded, it reads
// name=Ann+%26+Bob&agree=yes&size=Large&go=Send+later&token=a%3Db+c.
constexpr char kFields[] =
    "[('name','Ann & Bob'),('agree','yes'),('size','Large'),('go','Send later'),"
    "('token','a=b c')]";

TEST_F(FormLoopbackTest, GetPutsTheFieldsInTheQuery) {
  ASSERT_TRUE(StartServer()) << "python3 did not start";
  CellRef submit = 0;
  // Multipart is asked for on purpose: a GET has no body, so the fields must still come out
  // URL-encoded in the address.
  FillForm(FORM_METHOD_GET, FORM_ENC_MULTIPART, &submit);
  const FormSubmitContext context = Context();
  ASSERT_EQ(Form_SubmitFromControl(&store_, &context, submit, 0), 1);
  Run();
  const std::vector<Recorded> got = Requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].method, "GET");
  // The new query replaces the action's own one, so old=1 is gone.
  EXPECT_EQ(got[0].path,
            "/forms/post?" + Py(std::string("urllib.parse.urlencode(") + kFields + ").encode()"));
}

TEST_F(FormLoopbackTest, PostSendsAnUrlEncodedBody) {
  ASSERT_TRUE(StartServer()) << "python3 did not start";
  CellRef submit = 0;
  FillForm(FORM_METHOD_POST, FORM_ENC_URLENCODED, &submit);
  const FormSubmitContext context = Context();
  ASSERT_EQ(Form_SubmitFromControl(&store_, &context, submit, 0), 1);
  Run();
  const std::vector<Recorded> got = Requests();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].method, "POST");
  // Unlike a GET, a POST leaves the action's query alone and carries the fields in the body.
  EXPECT_EQ(got[0].path, "/forms/post?old=1");
  EXPECT_EQ(got[0].type, "application/x-www-form-urlencoded");
  EXPECT_EQ(got[0].body, Py(std::string("urllib.parse.urlencode(") + kFields + ").encode()"));
}

TEST_F(FormLoopbackTest, PostSendsAMultipartBody) {
  ASSERT_TRUE(StartServer()) << "python3 did not start";
  CellRef submit = 0;
  FillForm(FORM_METHOD_POST, FORM_ENC_MULTIPART, &submit);
  const FormSubmitContext context = Context();
  ASSERT_EQ(Form_SubmitFromControl(&store_, &context, submit, 0), 1);
  Run();
  const std::vector<Recorded> got = Requests();
  ASSERT_EQ(got.size(), 1u);
  // rfind from position 0 is a prefix test; the boundary itself is not compared.
  EXPECT_EQ(got[0].type.rfind("multipart/form-data; boundary=", 0), 0u) << got[0].type;
  // json.dumps also builds the expected text, so spacing and escapes agree with the log. None
  // stands for the absent file name, and the first part reads ["name", null, "Ann & Bob"].
  EXPECT_EQ(got[0].parts, Py(std::string("__import__('json').dumps([[n, None, v] for n, v in ") +
                             kFields + "]).encode()"));
}

TEST_F(FormLoopbackTest, TargetNamingNoFrameAsksForANewWindow) {
  CellRef submit = 0;
  CellRef f = FillForm(FORM_METHOD_POST, FORM_ENC_URLENCODED, &submit);
  Form_Form(&store_, f)->target = Str_AtomFromCStr("elsewhere");
  // No server is started: the test stops at the queued message and does not call Run().
  base_ = Str_AtomFromCStr("http://127.0.0.1:9/page.html");
  const FormSubmitContext context = Context();
  ASSERT_EQ(Form_SubmitFromControl(&store_, &context, submit, 0), 1);
  ASSERT_EQ(Eng_GetMessageCount(&e_), 1);
  EngineMessage* m = Eng_PopMessage(&e_, 0);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->type, ENG_MSG_OPEN_WINDOW);
  // A message popped by the test itself is released by the test.
  Eng_ReleaseMessage(m);
  // A required field left empty: notice 9 and no request at all.
  CellRef t =
      Control(FORM_KIND_TEXT, "must", nullptr, f, true, [](ControlDesc* d) { d->required = 1; });
  Native(t).text = "";
  EXPECT_EQ(Form_SubmitFromControl(&store_, &context, submit, 0), 0);
  EXPECT_EQ(Eng_GetMessageCount(&e_), 0);
  EXPECT_EQ(notices_, std::vector<int32_t>{FORM_NOTICE_REQUIRED_EMPTY});
}

// The host made for a frame: native controls through the view's UI table
// (the description names the frame's drawing target), notices and
// form-control messages posted to the engine.
struct UiRecord {
  // The calls are kept in order as text, so one comparison checks their number, order and
  // arguments.
  std::vector<std::string> calls;
  std::string text = "typed";
};
// The table's functions get no context pointer, so they reach the test's record through this
// global. The record is a local of the test, so the pointer is set before any call and cleared at
// the end.
UiRecord* g_ui = nullptr;

TEST_F(FormLoopbackTest, FrameHostUsesTheUiTableAndPostsNotices) {
  UiRecord record;
  g_ui = &record;
  table_.create_native_control = [](void* d, intptr_t w, intptr_t h) -> void* {
    auto* desc = static_cast<NativeControlDesc*>(d);
    g_ui->calls.push_back("create " + std::to_string(desc->kind) + " view " +
                          std::to_string(reinterpret_cast<intptr_t>(desc->view)));
    *reinterpret_cast<int32_t*>(w) = 50;
    *reinterpret_cast<int32_t*>(h) = 14;
    // The record's address doubles as the control's handle, which lets the read function check
    // that it gets the same pointer back.
    return g_ui;
  };
  table_.read_native_control = [](void* control, void* q) -> int {
    auto* query = static_cast<FormValue*>(q);
    g_ui->calls.push_back("read " + std::to_string(query->selector));
    if (control != g_ui || query->selector != FORM_VALUE_TEXT) return 0;
    query->words[0] = intptr_t(Str_BufFromCStr(g_ui->text.c_str()));
    return 1;
  };
  table_.update_native_control = [](void*, void* v) {
    g_ui->calls.push_back("update " + std::to_string(static_cast<FormValue*>(v)->selector));
  };
  Form_InitFrameHost(&frame_host_, root_);
  store_.host = &frame_host_;
  CellRef f = Form("/x", FORM_METHOD_GET);
  CellRef t = Control(FORM_KIND_TEXT, "t", "a", f, true, [](ControlDesc* d) {
    d->mask = FormText{"NNN", 3};
  });
  // 50 is the width that the table's create function wrote through its second argument.
  EXPECT_EQ(Form_Control(&store_, t)->preferred_width, 50);
  Form_ResetControl(&store_, t);
  // The control answers "typed", which is not accepted under the mask "NNN": no data set results,
  // and a form-control message is posted instead.
  EXPECT_EQ(Form_BuildDataSet(&store_, f, 0, FORM_ENC_URLENCODED, 0, 0, 0), nullptr);
  // The three calls come from creating the control, resetting it and building the data set. 114 is
  // 0x72, the pointer given to Page_CreateView in SetUp.
  EXPECT_EQ(record.calls, (std::vector<std::string>{"create 0 view 114", "update 0", "read 0"}));
  ASSERT_EQ(Eng_GetMessageCount(&e_), 1);
  EngineMessage* m = Eng_PopMessage(&e_, 0);
  EXPECT_EQ(m->type, ENG_MSG_FORM_CONTROL);
  Eng_ReleaseMessage(m);
  // A query the control refuses: the input error notice of code 2.
  record.text = "";
  // Swapped after the comparison of calls above, since this version records nothing.
  table_.read_native_control = [](void*, void*) { return 0; };
  EXPECT_EQ(Form_BuildDataSet(&store_, f, 0, FORM_ENC_URLENCODED, 0, 0, 0), nullptr);
  ASSERT_EQ(Eng_GetMessageCount(&e_), 1);
  m = Eng_PopMessage(&e_, 0);
  EXPECT_EQ(m->type, ENG_MSG_INPUT_NOTICE);
  EXPECT_EQ(Eng_MessageWord(m, ENG_NOTICE_SUBTYPE), FORM_NOTICE_CONTROL_FAILED);
  Eng_ReleaseMessage(m);
  // Teardown frees the store, and must not reach the table functions, which use g_ui after it has
  // been cleared.
  store_.host = &host_;
  g_ui = nullptr;
}

TEST_F(FormLoopbackTest, RequestWordsByMethodAndCaller) {
  base_ = Str_AtomFromCStr("http://example.test/dir/page.html");
  // Nothing is sent here; the base only resolves the relative action, so "post" becomes /dir/post
  // beside page.html.
  const struct {
    uint16_t method;
    int by_script;
    uint32_t flags;
    // In the flags, a script's submission has 0x40000 where a user's has 0x2000, and POST adds
    // 0x200 to either: 0x2000 + 0x200 = 0x2200.
    const char* url;
  } cases[] = {
      {FORM_METHOD_GET, 0, 0x2000, "http://example.test/dir/post?token=a%3Db+c"},
      {FORM_METHOD_GET, 1, 0x40000, "http://example.test/dir/post?token=a%3Db+c"},
      {FORM_METHOD_POST, 0, 0x2200, "http://example.test/dir/post?old=1"},
      {FORM_METHOD_POST, 1, 0x40200, "http://example.test/dir/post?old=1"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.flags);
    // SetUp has already opened a store, so it is closed first. Each case then starts with no
    // forms, and the last store is left for TearDown.
    Close();
    Open(CS_UTF8);
    CellRef f = Form("post?old=1", k.method, FORM_ENC_URLENCODED);
    Control(FORM_KIND_HIDDEN, "token", "a=b c", f);
    const FormSubmitContext context = Context();
    LoadRequest r;
    std::memset(&r, 0, sizeof r);
    // The zero after the form means no submit button, so the hidden token is the one field in the
    // result.
    ASSERT_EQ(Form_BuildSubmitRequest(&store_, &context, &r, f, 0, 0, 0, 0, k.by_script), 1);
    EXPECT_EQ(uint32_t(r.words[LREQ_FLAGS]), k.flags);
    EXPECT_EQ(r.words[LREQ_METHOD], k.method);
    EXPECT_EQ(Str_AtomText(Load_RequestUrl(&r)), std::string(k.url));
    EXPECT_EQ(r.words[LREQ_BODY] != 0, k.method == FORM_METHOD_POST);
    EXPECT_EQ(r.words[LREQ_EXTRA_WORD], 1) << "marked as a form submission";
    Load_FreeRequest(&r);
  }
}

}  // namespace
