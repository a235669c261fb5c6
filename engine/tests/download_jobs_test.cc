// Download jobs on an engine instance: the start question and the news the
// host hears, files written from nginx's answers, resumption by byte range
// (kept only when the server sends exactly the rest), error pages, and
// frames' loads of download types taken over without a restart.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/mem.h"
#include "engine/content_dispatch.h"
#include "engine/download_events.h"
#include "engine/instance.h"
#include "engine/message.h"
#include "engine/navigation.h"
#include "engine/page.h"
#include "engine/posters.h"
#include "engine/pump.h"
#include "engine/tests/notice_text.h"
#include "engine/views.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/tests/http_peers.h"
#include "port/tests/device_root.h"
#include "port/ui/ui_table.h"

namespace {

// Runs the download manager on a live engine instance, mostly against local HTTP servers, with the
// fixture playing the host. A test creates and queues a job, then Run repeats engine and service
// passes until no job is running, waiting or stopping. Around those passes Drain empties the
// message queue: it answers the start question, names the file, writes the data and notes the
// events, which Story condenses for comparison. Tests steer this host through answer_ and path_,
// and edit job fields directly to set up a resume.
constexpr int32_t kZip = 65;  // application/zip

// Bytes of every value, long enough to come in several reads.
std::string Payload(size_t size) {
  std::string bytes(size, '\0');
  // A fixed seed gives the same bytes on each run, so a reported offset can be looked up again.
  uint32_t x = 12345;
  for (char& c : bytes) {
    x = x * 1103515245u + 12345u;
    // Takes the top byte of the state. The low byte of such a generator repeats every 256 steps,
    // and would hide a splice shifted by a multiple of that.
    c = char(x >> 24);
  }
  return bytes;
}

// "same", or where two byte strings part.
std::string Same(const std::string& got, const std::string& wanted) {
  // Answers with a short text so that a failed check does not print both files. "abc" against
  // "abd" gives "3 bytes against 3, first difference at 2"; if one string begins the other, the
  // offset is the length of the shorter.
  if (got == wanted) return "same";
  size_t i = 0;
  while (i < got.size() && i < wanted.size() && got[i] == wanted[i]) ++i;
  return std::to_string(got.size()) + " bytes against " + std::to_string(wanted.size()) +
         ", first difference at " + std::to_string(i);
}

class DownloadJobs : public PortDeviceTest {
 protected:
  void SetUp() override {
    PortDeviceTest::SetUp();
    Eng_InitLibrary();
    ASSERT_EQ(Eng_InitInstance(&e_), 1);
    // The table is a fixture member, so it is still there when TearDown ends the instance.
    e_.ui_tables[0] = &table_;
    ASSERT_EQ(Dl_InitManager(&m_, &e_), 1);
    DownloadRule rule;
    Dl_InitHandlerRecord(&rule, DL_RULE_EXPLICIT, DL_ANY_TYPE, "");
    explicit_ = Dl_AddRule(&m_, &rule);
    Dl_InitHandlerRecord(&rule, DL_RULE_TAKE_OVER, kZip, "zip");
    zip_ = Dl_AddRule(&m_, &rule);
    ASSERT_NE(explicit_, 0u);
    ASSERT_NE(zip_, 0u);
    payload_ = Payload(150000);
  }
  void TearDown() override {
    // Goes down in the reverse order of SetUp: the manager works on the instance, and the instance
    // needs the library.
    Dl_CloseManager(&m_);
    Eng_TermInstance(&e_);
    Eng_TermLibrary();
    PortDeviceTest::TearDown();
  }

  ::testing::AssertionResult StartNginx() {
    if (!files_.ok()) return ::testing::AssertionFailure() << "no temporary folder";
    // The extra types line makes nginx send .zip files as application/zip, the type that the
    // take-over rule and the kZip checks rely on.
    auto started = httppeers::StartNginx(files_, &server_, " types { application/zip zip; }\n");
    if (!started) return started;
    // Can be written after the start because nothing asks for it until this function has returned.
    files_.Write("www/report.zip", payload_);
    return ::testing::AssertionSuccess();
  }
  std::string Url(const char* path) const {
    return "http://127.0.0.1:" + std::to_string(server_.port()) + path;
  }
  CellRef NewJob(const std::string& url) {
    StrAtom atom = Str_AtomFromCStr(url.c_str());
    const CellRef job = Dl_NewJob(&m_, atom, nullptr);
    // Gives up only the reference taken here, whether or not a job was made.
    Str_AtomRelease(atom);
    return job;
  }
  // Gives direct access to the job's fields, so a test can put a job into a state that would
  // otherwise take a broken-off transfer.
  DownloadJob* Job(CellRef job) { return static_cast<DownloadJob*>(Coll_TreePayload(&e_.cells, job)); }
  // A file that cannot be opened reads as an empty string, so a download that left no file
  // compares equal to "".
  std::string FileBytes(const char* path) const {
    std::ifstream in(root_ + "/files" + path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // The host: answers the start with `answer_`, names the file when the
  // type is known, writes what came, and notes every event.
  void Drain() {
    // The count is read again on each turn, so messages that the handling itself queues are
    // drained in the same call.
    while (Eng_GetMessageCount(&e_) > 0) {
      EngineMessage* m = Eng_PopMessage(&e_, 0);
      ASSERT_NE(m, nullptr);
      MessageAnswer answer;
      // Fills in the preset answer first; only the start question has its word replaced below.
      Eng_PresetAnswer(m, &answer);
      const CellRef job = Dl_NoticeJob(m);
      // Messages that do not belong to this manager are not noted, but still get the default
      // handling at the end.
      if (Dl_NoticeManager(m) == &m_) {
        events_.push_back(int32_t(m->type));
        if (m->type == DL_EVENT_START) answer.words[0] = answer_;
        // Names the file once: a job that already has a path keeps it, as when it is queued again.
        // With path_ null no file is ever named.
        if (m->type == DL_EVENT_TYPE && job != 0 && Dl_GetJobFilePath(&m_, job) == nullptr &&
            path_ != nullptr) {
          EXPECT_EQ(Dl_SetJobFilePath(&m_, job, path_), 0);
        }
        // Data is written only once there is a path, because writing without one marks the job
        // failed. The largest int32 as the limit asks for all that has come, and doing this on the
        // done event too picks up what is left.
        if ((m->type == DL_EVENT_DATA || m->type == DL_EVENT_DONE) && job != 0 &&
            Dl_GetJobFilePath(&m_, job) != nullptr)
          Dl_WriteJobData(&m_, job, 0x7FFFFFFF);
      }
      // Comes last because it is handed the answer, which has to be complete by then.
      Eng_DefaultHandleMessage(&e_, m, &answer);
    }
  }
  // Service passes until no job runs or waits, bounded in real time.
  void Run() {
    // Running out of time is not reported here: the loop just ends, and the caller's checks have
    // to show it.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(larktest::kExchangeSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
      Drain();
      Eng_RunEngine(&e_);
      Dl_ServiceJobs(&m_, nullptr, nullptr);
      // Drains again after the passes, so that the events they raised are answered before the test
      // for idleness below.
      Drain();
      // The two counts cover running and waiting jobs only, so jobs still stopping are looked for
      // separately. Leaving while a message is queued would lose its event from the story.
      if (m_.running_count == 0 && m_.waiting_count == 0 && Eng_GetMessageCount(&e_) == 0 &&
          !Stopping())
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    Dl_ServiceJobs(&m_, nullptr, nullptr);  // removes what the host finished
  }
  bool Stopping() {
    for (CellRef c = Dl_FirstJob(&m_); c != 0; c = Dl_NextJob(&m_, c))
      if (Dl_GetJobState(&m_, c) == DL_STATE_STOPPING) return true;
    return false;
  }
  // Events without the repeats of 2004.
  std::vector<int32_t> Story() const {
    std::vector<int32_t> story;
    // How many data events come depends on how the reads fall, so a run of them counts as one:
    // 2003, 2004, 2004, 2005 becomes 2003, 2004, 2005. Other repeats are kept.
    for (int32_t e : events_)
      if (story.empty() || e != DL_EVENT_DATA || story.back() != DL_EVENT_DATA) story.push_back(e);
    return story;
  }

  UiPlatformTable table_ = {};
  EngineInstance e_;
  DownloadManager m_;
  CellRef explicit_ = 0, zip_ = 0;
  std::string payload_;
  // The word given to the start question: 1 lets the job start, 0 refuses it.
  intptr_t answer_ = 1;
  // Borrowed, not copied: a string set here has to outlive each Drain that may read it.
  const char* path_ = "/report.zip";
  std::vector<int32_t> events_;
  PythonFiles files_;
  // Declared after files_ and therefore destroyed before it, so the server object goes before the
  // files it was given.
  sslpeer::Server server_;
};

// The request a start prepares, as the start question hands it over.
LoadRequest* g_seen = nullptr;
// The hook has no context argument, so the request goes out through g_seen, which must point to a
// LoadRequest before a job is started. Dl_StartJob passes the -2 on to its caller and leaves the
// job deferred.
int32_t KeepRequest(DownloadManager*, CellRef, LoadRequest* request) {
  Load_MoveRequest(g_seen, request);
  return -2;
}

TEST_F(DownloadJobs, AResumeAsksForTheRestWithTheValidatorItHas) {
  // With 4000 bytes written, the file holds offsets 0 to 3999, so the range begins at 4000. The
  // ETag is preferred to the date as validator; with neither, the range goes out without If-Range.
  // The no-resume flag drops both headers even though an ETag is known.
  const struct {
    const char* name;
    const char* etag;
    const char* last_modified;
    uint32_t flags;
    const char* headers;  // the extra header lines sent
  } cases[] = {
      {"etag first", "\"5f-a\"", "Mon, 01 Dec 2025 10:00:00 GMT", 0,
       "If-Range: \"5f-a\"\r\nRange: bytes=4000-\r\n"},
      {"else the date", nullptr, "Mon, 01 Dec 2025 10:00:00 GMT", 0,
       "If-Range: Mon, 01 Dec 2025 10:00:00 GMT\r\nRange: bytes=4000-\r\n"},
      {"range alone", nullptr, nullptr, 0, "Range: bytes=4000-\r\n"},
      {"no resumption", "\"5f-a\"", nullptr, DL_FLAG_NO_RESUME, ""},
  };
  m_.start_hook = KeepRequest;
  for (const auto& c : cases) {
    // Nothing has to listen at this address, since the hook keeps the request from going out.
    const CellRef job = NewJob("http://127.0.0.1:9/report.zip");
    ASSERT_NE(job, 0u);
    DownloadJob* j = Job(job);
    j->written = 4000;
    j->flags |= c.flags;
    if (c.etag) j->etag = Str_BufFromCStr(c.etag);
    if (c.last_modified) j->last_modified = Str_BufFromCStr(c.last_modified);
    ASSERT_EQ(Dl_QueueJob(&m_, job, 0), 0) << c.name;
    LoadRequest seen{};
    g_seen = &seen;
    EXPECT_EQ(Dl_StartJob(&m_, job), -2) << c.name;
    EXPECT_TRUE(Dl_GetJobFlags(&m_, job) & DL_FLAG_DEFERRED) << c.name;
    EXPECT_EQ(Dl_StartJob(&m_, job), -2) << c.name << ": a deferred job waits for its answer";
    // The word holds a string buffer handle, which needs one more dereference to reach the
    // characters. It is null when there are no extra headers, and that counts as "".
    const auto extra = reinterpret_cast<StrBuf>(seen.words[LREQ_EXTRA_HEADERS]);
    EXPECT_EQ(extra ? std::string(static_cast<const char*>(*extra)) : "", c.headers) << c.name;
    EXPECT_EQ(seen.words[LREQ_METHOD], 1);
    EXPECT_EQ(uint32_t(seen.words[LREQ_FLAGS]) & (LOAD_FLAG_NO_CACHE_WRITE | LOAD_FLAG_IDENTITY),
              uint32_t(LOAD_FLAG_NO_CACHE_WRITE | LOAD_FLAG_IDENTITY));
    // The hook moved the request into this test, so it has to be freed here.
    Load_FreeRequest(&seen);
    Dl_RemoveJob(&m_, job);
  }
  // The pointer led to a variable of the loop body, which is gone by now.
  g_seen = nullptr;
}

TEST_F(DownloadJobs, StatesRefuseWhatTheyCannotDo) {
  const CellRef job = NewJob("http://127.0.0.1:9/a.zip");
  ASSERT_NE(job, 0u);
  // The fragment is left out when URLs are compared, so this returns the existing cell instead of
  // a second job.
  EXPECT_EQ(NewJob("http://127.0.0.1:9/a.zip#part"), job) << "one job per URL";
  EXPECT_EQ(Dl_CancelJob(&m_, job), -8) << "a new job";
  // Sets the flag by hand to get a failed job without a transfer. Forcing overrides a failure and
  // clears the flag, but does not override completion, as the job named done shows further down.
  Job(job)->flags |= DL_FLAG_FAILED;
  EXPECT_EQ(Dl_QueueJob(&m_, job, 0), -8) << "failed, not forced";
  EXPECT_EQ(Dl_QueueJob(&m_, job, 1), 0) << "failed, forced";
  EXPECT_FALSE(Dl_GetJobFlags(&m_, job) & DL_FLAG_FAILED);
  EXPECT_EQ(m_.waiting_count, 1);
  EXPECT_EQ(Dl_CancelJob(&m_, job), 0) << "a waiting job without a load stays waiting";
  EXPECT_EQ(Dl_GetJobState(&m_, job), uint32_t(DL_STATE_WAITING));
  // Finishing takes the job out of the waiting count but does not yet remove it, so its cell can
  // still be asked about below.
  Dl_FinishJob(&m_, job);
  EXPECT_EQ(m_.waiting_count, 0);
  EXPECT_EQ(Dl_CancelJob(&m_, job), -8) << "a finished job";
  const CellRef done = NewJob("http://127.0.0.1:9/b.zip");
  Job(done)->flags |= DL_FLAG_COMPLETE;
  EXPECT_EQ(Dl_QueueJob(&m_, done, 1), -8) << "complete";
  EXPECT_EQ(Dl_WriteJobData(&m_, done, 100), 0) << "no load";
  // Rules: the type first, then the extension, within the handler id.
  EXPECT_EQ(Dl_MatchRule(&m_, DL_RULE_TAKE_OVER, kZip, nullptr, 0), zip_);
  const char name[] = "/files/x.ZIP?x=1";
  // Type 10 is not the rule's type, so the extension decides. The query is cut off and case is
  // ignored, which turns "x.ZIP?x=1" into "zip". The length leaves out the terminating null that
  // sizeof counts.
  EXPECT_EQ(Dl_MatchRule(&m_, DL_RULE_TAKE_OVER, 10, name, int32_t(sizeof name - 1)), zip_);
  EXPECT_EQ(Dl_MatchRule(&m_, DL_RULE_TAKE_OVER, 10, "x.gz", 4), 0u);
  EXPECT_EQ(Dl_MatchRule(&m_, DL_RULE_EXPLICIT, 10, "x.gz", 4), explicit_) << "an empty list takes any";
}

TEST_F(DownloadJobs, FilesFromTheServerAndWhatTheHostHears) {
  ASSERT_TRUE(StartNginx());
  // The error page runs through the same five events as the saved file, so only the flags and the
  // bytes on disk tell the two apart. A refusal ends the story after the start question.
  struct Case {
    const char* name;
    const char* path;
    intptr_t answer;
    bool complete;
    std::vector<int32_t> story;
  } cases[] = {
      {"saved", "/report.zip", 1, true, {2001, 2002, 2003, 2004, 2005}},
      {"refused at the start", "/report.zip", 0, false, {2001}},
      {"an error page is not the file", "/missing.zip", 1, false, {2001, 2002, 2003, 2004, 2005}},
  };
  int n = 0;
  for (const Case& c : cases) {
    events_.clear();
    answer_ = c.answer;
    // Each case gets its own file, so bytes saved by an earlier one cannot satisfy or spoil the
    // check.
    const std::string target = "/case" + std::to_string(++n) + ".zip";
    path_ = target.c_str();
    const CellRef job = NewJob(Url(c.path));
    ASSERT_EQ(Dl_QueueJob(&m_, job, 0), 0);
    Run();
    EXPECT_EQ(Story(), c.story) << c.name;
    // The last service pass in Run has already removed a refused job, so its cell must not be used
    // for the checks below.
    if (c.answer == 0) {
      EXPECT_EQ(Dl_FirstJob(&m_), 0u) << c.name << ": the host's loop removed it";
      continue;
    }
    ASSERT_TRUE(Dl_IsJob(&m_, job)) << c.name;
    const uint32_t flags = Dl_GetJobFlags(&m_, job);
    EXPECT_EQ((flags & DL_FLAG_COMPLETE) != 0, c.complete) << c.name;
    EXPECT_EQ((flags & DL_FLAG_FAILED) != 0, !c.complete) << c.name;
    // A job goes back to the new state after success and failure alike; the flags carry the
    // outcome.
    EXPECT_EQ(Dl_GetJobState(&m_, job), uint32_t(DL_STATE_NEW)) << c.name;
    EXPECT_EQ(Same(FileBytes(path_), c.complete ? payload_ : ""), "same") << c.name;
    if (c.complete) {
      EXPECT_EQ(Dl_GetJobLength(&m_, job), int32_t(payload_.size()));
      EXPECT_EQ(Dl_GetJobType(&m_, job), kZip);
      EXPECT_EQ(Dl_QueueJob(&m_, job, 1), -8) << "a complete job is not fetched again";
    }
    // Removal takes two steps: finishing marks the job, and the next service pass takes it off the
    // list.
    Dl_FinishJob(&m_, job);
    Dl_ServiceJobs(&m_, nullptr, nullptr);
    EXPECT_EQ(Dl_FirstJob(&m_), 0u);
  }
  EXPECT_EQ(m_.running_count, 0);
}

// The host's limit of downloads at once: one service pass starts no more
// than it allows, and the rest wait their turn in list order.
TEST_F(DownloadJobs, OnePassStartsNoMoreThanTheLimit) {
  ASSERT_TRUE(StartNginx());
  path_ = nullptr;  // no file is named: the jobs are cleared away at the end
  // A limit of 0 means no limit, so all five start, as they do under 7. Under 2, the first two
  // start and three stay waiting.
  const struct {
    int32_t limit;
    int32_t started;
  } cases[] = {{2, 2}, {0, 5}, {7, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    m_.running_limit = c.limit;
    std::vector<CellRef> jobs;
    for (int i = 0; i < 5; ++i) {
      // The query makes each URL different, since the same URL would return the same job. nginx
      // serves the same file for all of them.
      const std::string query = "/report.zip?" + std::to_string(c.limit) + "-" + std::to_string(i);
      jobs.push_back(NewJob(Url(query.c_str())));
      ASSERT_NE(jobs.back(), 0u);
      ASSERT_EQ(Dl_QueueJob(&m_, jobs.back(), 0), 0);
    }
    // The pass asks the host about each start; its answers start them.
    Dl_ServiceJobs(&m_, nullptr, nullptr);
    // Drains once instead of calling Run, whose further service passes could start jobs that are
    // meant to be seen waiting.
    Drain();
    EXPECT_EQ(m_.running_count, c.started);
    for (int i = 0; i < 5; ++i) {
      const uint32_t state = Dl_GetJobState(&m_, jobs[size_t(i)]);
      EXPECT_EQ(state == DL_STATE_WAITING, i >= c.started) << i << " in state " << state;
    }
    Dl_ClearJobs(&m_);
    // Handles what clearing the jobs left in the queue, so that the next limit begins with no old
    // messages.
    Drain();
    EXPECT_EQ(m_.running_count, 0);
    EXPECT_EQ(Dl_FirstJob(&m_), 0u);
  }
}

TEST_F(DownloadJobs, AResumedFileIsKeptOnlyForExactlyTheRest) {
  ASSERT_TRUE(StartNginx());
  // A first run learns the validators.
  const CellRef job = NewJob(Url("/report.zip"));
  ASSERT_EQ(Dl_QueueJob(&m_, job, 0), 0);
  Run();
  ASSERT_TRUE(Dl_GetJobFlags(&m_, job) & DL_FLAG_COMPLETE);
  ASSERT_NE(Job(job)->etag, nullptr);
  // Copied, because the loop overwrites the job's own buffer with "changed".
  const std::string etag = static_cast<const char*>(*Job(job)->etag);
  // A matching ETag gets 206 and only the missing bytes. With "changed" the server finds that
  // If-Range does not match and sends the whole file with 200, which has to replace the 4000 bytes
  // on disk instead of following them.
  const struct {
    const char* name;
    const char* etag;  // the validator kept, null: as learned
    int32_t written;   // bytes already in the file
    int32_t status;    // the answer the run saw
  } cases[] = {
      {"the rest of the same file", nullptr, 4000, 206},
      {"the file changed: whole again", "\"changed\"", 4000, 200},
      {"a file longer than it should be starts over", nullptr, 4000, 200},
  };
  for (const auto& c : cases) {
    std::string start = payload_.substr(0, size_t(c.written));
    // Makes the file 4007 bytes long while the job still counts 4000 as written.
    if (std::strstr(c.name, "longer")) start += "garbage";
    { std::ofstream(root_ + "/files/report.zip", std::ios::binary) << start; }
    DownloadJob* j = Job(job);
    // A complete job cannot be queued even by force, and the no-resume flag would keep the range
    // out of the request, so both are cleared first.
    j->flags &= ~(DL_FLAG_COMPLETE | DL_FLAG_NO_RESUME);
    j->written = c.written;
    if (c.etag) Str_BufAssignCStr(j->etag, c.etag);
    else Str_BufAssignCStr(j->etag, etag.c_str());
    events_.clear();
    ASSERT_EQ(Dl_QueueJob(&m_, job, 1), 0) << c.name;
    Run();
    const uint32_t flags = Dl_GetJobFlags(&m_, job);
    if (std::strstr(c.name, "longer")) {
      // The start found the file not as the job knew it: failed, and the
      // next start fetches from the beginning.
      EXPECT_TRUE(flags & DL_FLAG_FAILED) << c.name;
      EXPECT_TRUE(flags & DL_FLAG_NO_RESUME) << c.name;
      events_.clear();
      // Forced, because the failed flag would refuse a plain queueing. The no-resume flag set by
      // the failure makes this run ask for the whole file.
      ASSERT_EQ(Dl_QueueJob(&m_, job, 1), 0);
      Run();
    } else {
      EXPECT_EQ(Job(job)->status, c.status) << c.name;
    }
    // However the row got there, it has to end with the complete payload, neither doubled nor cut
    // short.
    EXPECT_TRUE(Dl_GetJobFlags(&m_, job) & DL_FLAG_COMPLETE) << c.name;
    EXPECT_EQ(Same(FileBytes("/report.zip"), payload_), "same") << c.name;
    EXPECT_EQ(Dl_GetJobLength(&m_, job), int32_t(payload_.size())) << c.name;
  }
}

// A server that sends byte ranges but ignores If-Range (always the same
// ETag "other"): the file named by the argument, whole or from the Range's
// first byte.
constexpr char kRangeServer[] = R"(
import http.server, sys
body = open(sys.argv[2], 'rb').read()
class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    def do_GET(self):
        first = 0
        wanted = self.headers.get('Range', '')
        if wanted.startswith('bytes=') and wanted.endswith('-'):
            first = int(wanted[6:-1])
        part = body[first:]
        self.send_response(206 if first else 200)
        self.send_header('Content-Type', 'application/zip')
        self.send_header('ETag', '"other"')
        if first:
            self.send_header('Content-Range', 'bytes %d-%d/%d' % (first, len(body) - 1, len(body)))
        self.send_header('Content-Length', str(len(part)))
        self.end_headers()
        self.wfile.write(part)
    def log_message(self, *args):
        pass
http.server.HTTPServer(('127.0.0.1', int(sys.argv[1])), Handler).serve_forever()
)";

// A resume whose partial answer carries another ETag than the file begun
// (the server ignored If-Range: the file changed) is not spliced onto the
// old start: the run fails without resume and the next fetches it whole.
TEST_F(DownloadJobs, APartialAnswerOfAChangedFileIsNotSpliced) {
  ASSERT_TRUE(files_.ok()) << "no temporary folder";
  const std::string served = files_.Write("served.zip", payload_);
  const std::string script = files_.Write("range_server.py", kRangeServer);
  // The port placeholder becomes the script's first argument and the file its second. The script
  // answers any path with that file, so the URL used below is free to choose.
  ASSERT_TRUE(server_.Start({"python3", script, "{port}", served}))
      << "the python3 range server did not start";
  const CellRef job = NewJob(Url("/report.zip"));
  ASSERT_NE(job, 0u);
  ASSERT_EQ(Dl_QueueJob(&m_, job, 0), 0);
  Run();
  ASSERT_TRUE(Dl_GetJobFlags(&m_, job) & DL_FLAG_COMPLETE);
  // The file begun was another version: its start and its ETag differ.
  { std::ofstream(root_ + "/files/report.zip", std::ios::binary) << std::string(4000, 'x'); }
  DownloadJob* j = Job(job);
  j->flags &= ~(DL_FLAG_COMPLETE | DL_FLAG_NO_RESUME);
  // The next request asks for bytes from 4000 on and gets a 206 with "bytes 4000-149999/150000".
  // That range is exactly the one wanted, so only the ETag, "other" against "old", shows that the
  // two parts do not belong together.
  j->written = 4000;
  Str_BufAssignCStr(j->etag, "\"old\"");
  ASSERT_EQ(Dl_QueueJob(&m_, job, 1), 0);
  Run();
  EXPECT_TRUE(Dl_GetJobFlags(&m_, job) & DL_FLAG_FAILED);
  EXPECT_TRUE(Dl_GetJobFlags(&m_, job) & DL_FLAG_NO_RESUME);
  // Compares with the very file a splice would give: 4000 times x, then the payload from offset
  // 4000.
  EXPECT_NE(FileBytes("/report.zip"), std::string(4000, 'x') + payload_.substr(4000))
      << "the rest of the new file is not appended to the old start";
  // Without a Range header the script starts at 0 and answers 200, so this run replaces the old
  // start.
  ASSERT_EQ(Dl_QueueJob(&m_, job, 1), 0);
  Run();
  EXPECT_TRUE(Dl_GetJobFlags(&m_, job) & DL_FLAG_COMPLETE);
  EXPECT_EQ(Same(FileBytes("/report.zip"), payload_), "same");
}

TEST_F(DownloadJobs, WritingWithoutAFileFailsTheJob) {
  ASSERT_TRUE(StartNginx());
  path_ = nullptr;  // the host never names a file
  const CellRef job = NewJob(Url("/report.zip"));
  ASSERT_EQ(Dl_QueueJob(&m_, job, 0), 0);
  // Has its own loop because Run would go on until the job is idle, while this test has to stop as
  // soon as data lies unread.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(larktest::kExchangeSeconds);
  while (std::chrono::steady_clock::now() < deadline && !Dl_HasUnreadData(&m_, job)) {
    Drain();
    Eng_RunEngine(&e_);
    Dl_ServiceJobs(&m_, nullptr, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(Dl_HasUnreadData(&m_, job));
  // Taken before the write, to show that a failed write leaves the received bytes where they are.
  const int32_t unread = Dl_GetJobBytes(&m_, job);
  EXPECT_EQ(Dl_WriteJobData(&m_, job, 0x7FFFFFFF), -1);
  EXPECT_EQ(Dl_GetJobBytes(&m_, job), unread) << "nothing consumed";
  EXPECT_TRUE(Dl_GetJobFlags(&m_, job) & DL_FLAG_FAILED);
  // The failed flag alone does not end the load. Cancelling stops it, and Run then waits until the
  // job has left the stopping state.
  EXPECT_EQ(Dl_CancelJob(&m_, job), 0);
  Run();
  EXPECT_FALSE(Dl_GetJobFlags(&m_, job) & DL_FLAG_COMPLETE);
  EXPECT_EQ(Dl_GetJobState(&m_, job), uint32_t(DL_STATE_NEW));
}

TEST_F(DownloadJobs, AFramesLoadIsTakenOverAndTwoLoadsShareOneJob) {
  ASSERT_TRUE(StartNginx());
  // Ties the zip rule to its content type, so that a frame's load of that type becomes a download
  // job.
  ASSERT_NE(Dl_RegisterTypeHandler(&m_, zip_), 0);
  EngineView* view = Page_CreateView(&e_.views.standard, &e_, reinterpret_cast<void*>(intptr_t{0x70}),
                                     reinterpret_cast<void*>(intptr_t{0x71}),
                                     reinterpret_cast<CFrameViewWnd*>(intptr_t{0x72}), nullptr, 0);
  ASSERT_NE(view, nullptr);
  FrameRecord* root = view->root;
  const std::string url = Url("/report.zip");
  // Held until the end of the test, because the requests and the lookups by URL below all use it.
  StrAtom atom = Str_AtomFromCStr(url.c_str());
  // A second load of the URL runs already, outside any frame.
  LoadRequest r;
  std::memset(&r, 0, sizeof r);
  ASSERT_EQ(Load_InitRequest(&r, &e_.loader_context, LOAD_CACHE_NETWORK, 1, nullptr, atom, 31, nullptr), 0);
  ASSERT_EQ(Frm_LoadRequest(root, nullptr, &r, 0), 1);
  Load_FreeRequest(&r);
  LoadByUrl found;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(larktest::kExchangeSeconds);
  // Dl_ServiceJobs is left out on purpose: no job was queued, so the one that appears can only
  // come from the engine taking over the frame's load.
  while (std::chrono::steady_clock::now() < deadline && Dl_FirstJob(&m_) == 0) {
    Drain();
    Eng_RunEngine(&e_);
    // While the frame still owns the load, the lookup finds it by URL. Once the job is done, the
    // same lookup finds nothing.
    if (root->pending_load != 0) {
      EXPECT_EQ(Eng_FindLoadByUrl(&e_, root, atom, &found), 1);
      EXPECT_EQ(found.kind, 0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const CellRef job = Dl_FirstJob(&m_);
  ASSERT_NE(job, 0u) << "taken over";
  EXPECT_EQ(root->pending_load, 0) << "the frame dropped it";
  EXPECT_EQ(Dl_GetJobRule(&m_, job), zip_);
  EXPECT_EQ(Text(Dl_GetJobUrl(&m_, job)), url);
  // The same URL taken over again joins the job; its own load stops.
  LoadHandle second = nullptr;
  std::memset(&r, 0, sizeof r);
  ASSERT_EQ(Load_InitRequest(&r, &e_.loader_context, LOAD_CACHE_NETWORK, 1, nullptr, atom, 31, nullptr), 0);
  ASSERT_EQ(Load_StartRequest(&e_.loader_context, &r, &second), 0);
  Load_FreeRequest(&r);
  int stop = 0;
  // Returns the existing job instead of a new one, and sets stop to tell the caller that the load
  // it offered is not needed.
  EXPECT_EQ(Dl_AdoptLoad(&m_, second, zip_, &stop), job);
  EXPECT_EQ(stop, 1);
  // The load was not adopted, so the test still has to end it. The abort comes first because it
  // needs the handle that the next line gives up.
  Load_Abort(second);
  Load_ReleaseHandle(second);
  Run();
  EXPECT_EQ(Dl_NextJob(&m_, job), 0u) << "one job";
  EXPECT_TRUE(Dl_GetJobFlags(&m_, job) & DL_FLAG_COMPLETE);
  EXPECT_EQ(Same(FileBytes("/report.zip"), payload_), "same");
  // The story opens with 2002 and not 2001, since the load was already running when the job was
  // made.
  EXPECT_EQ(Story().front(), DL_EVENT_STARTED) << "a taken-over job is not asked to start";
  EXPECT_EQ(Story().back(), DL_EVENT_DONE);
  EXPECT_EQ(Eng_FindLoadByUrl(&e_, root, atom, &found), 0);
  EXPECT_EQ(Eng_CountDownloads(&e_), 0);
  Str_AtomRelease(atom);
  Page_DestroyView(view);
}

}  // namespace
