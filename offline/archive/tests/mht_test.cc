// MHT files: the writer's bytes, reading ours and others' back, python3's
// email package on both sides, and the local-content group over a read
// archive.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/tree_store.h"
#include "crypto/cert_list.h"
#include "net/load_groups.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/mime.h"
#include "net/scheme.h"
#include "net/url.h"
#include "engine/views.h"
#include "offline/archive/archive_capture.h"
#include "offline/archive/local_content.h"
#include "offline/archive/mht.h"
#include "offline/archive/tests/archive_fixture.h"

namespace {

// One archive resource as Fill sets it up. Without a header the resource gets no header block at
// all. The charset is passed on as a bare pointer, so it must outlive the context; the tests use
// literals.
struct Part {
  int32_t type;
  std::string url, body, header = std::string();
  uint32_t flags = 0;
  int32_t expiry_kind = 0;
  const char* charset = nullptr;
};

class MhtTest : public ArchiveTest {
 protected:
  void SetUp() override {
    ArchiveTest::SetUp();
    ASSERT_EQ(Coll_TreeInit(&store_), 1);
    ASSERT_EQ(Mime_InitRegistry(&mimes_, &store_), 1);
    Arch_InitLocalContentContext(&class_, &store_, &mimes_);
  }
  void TearDown() override {
    Mime_TermRegistry(&mimes_);
    Coll_TreeTerm(&store_);
    ArchiveTest::TearDown();
  }
  // A reading context holding the parts, as a capture would give them.
  void Fill(ArchiveContext* ctx, const std::vector<Part>& parts) {
    Arch_InitArchiveContext(ctx, &class_);
    ctx->count = int32_t(parts.size());
    ctx->reading = 1;
    if (parts.empty()) return;
    ASSERT_EQ(Arch_AllocResources(ctx), 1);
    for (size_t i = 0; i < parts.size(); ++i) {
      ArchiveResource& r = ctx->resources[i];
      r.type = parts[i].type;
      r.url = Str_AtomFromBytes(parts[i].url.data(), int32_t(parts[i].url.size()));
      r.url_length = int32_t(parts[i].url.size());
      r.body = Mem_NewBuffer(int32_t(parts[i].body.size()));
      std::memcpy(Mem_LockBuffer(r.body), parts[i].body.data(), parts[i].body.size());
      Mem_UnlockBuffer(r.body);
      r.body_length = int32_t(parts[i].body.size());
      r.flags = parts[i].flags;
      r.expiry_kind = parts[i].expiry_kind;
      r.charset = parts[i].charset;
      if (!parts[i].header.empty()) {
        r.header_block = Str_BufFromCStr(parts[i].header.c_str());
        r.header_owned = 1;
      }
    }
  }
  // Asks for the size with a null buffer first, then writes the same context in pieces of at most
  // buffer bytes. The two must agree, which also shows that measuring leaves the context fit for
  // writing.
  std::string Write(const std::vector<Part>& parts, int32_t buffer = 1000) {
    ArchiveContext ctx;
    Fill(&ctx, parts);
    const int32_t size = Arch_WriteArchive(&ctx, ARCH_FORMAT_MHT, nullptr, 0);
    std::string out = WriteAll(&ctx, ARCH_FORMAT_MHT, buffer);
    EXPECT_EQ(size, int32_t(out.size()));
    Arch_FreeArchiveContext(&ctx);
    return out;
  }
  std::string Path(const char* name) { return root_ + "/" + name; }
  TreeStore store_;
  MimeRegistry mimes_;
  ArchiveClass class_;
};

TEST_F(MhtTest, TheWriterWritesFixedBytes) {
  // A single part is written flat, with no multipart wrapper or boundary. Its 9 body bytes become
  // 12 base64 characters, so no padding is needed.
  const std::string one = Write({{MIME_TEXT_HTML, "http://a/", "<p>hi</p>"}});
  EXPECT_EQ(one,
            "Mime-Version: 1.0\r\nContent-Type: text/html\r\nContent-Transfer-Encoding: base64\r\n"
            "Content-Location: http://a/\r\n\r\nPHA+aGk8L3A+\r\n");
  std::string kLine;  // 57 bytes "x" in base64: one 76-character line
  for (int i = 0; i < 19; ++i) kLine += "eHh4";
  struct Case {
    const char* name;
    Part part;
    std::string contains;
  };
  // Each text is looked for in a two-part file. The line cases end in the boundary's dashes, which
  // pins down where the body stops. A cid: or mid: address loses its prefix and becomes a
  // Content-ID or Message-ID header, and a charset goes onto a folded line of Content-Type.
  const Case cases[] = {
      {"57 bytes, one line", {14, "http://a/57", std::string(57, 'x')},
       "\r\n\r\n" + kLine + "\r\n--"},
      {"58 bytes, two lines", {14, "http://a/58", std::string(58, 'x')},
       kLine + "\r\neA==\r\n--"},
      {"cache words",
       {14, "http://a/c", "x", "HTTP/1.1 200 OK\r\nETag: \"e1\"\r\n\r\n", 6, 2},
       "X-HTTP-Status-Line: HTTP/1.1 200 OK\r\nX-HTTP-ETag: \"e1\"\r\n"
       "X-HTTP-Cache-Control: no-cache,no-store,must-revalidate\r\n\r\n"},
      {"cid", {14, "cid:part1", "x"}, "Content-ID: part1\r\n"},
      {"mid", {14, "mid:m1", "x"}, "Message-ID: m1\r\n"},
      {"charset", {MIME_TEXT_HTML, "http://a/t", "x", "", 0, 0, "utf-8"},
       "Content-Type: text/html;\r\n\tcharset=\"utf-8\"\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string two = Write({{MIME_TEXT_HTML, "http://a/", "<p>"}, c.part});
    EXPECT_NE(two.find(c.contains), std::string::npos) << two;
    EXPECT_EQ(two.find("Mime-Version: 1.0\r\n"), 0u);
    EXPECT_NE(two.find("Content-Type: multipart/related; \r\n\tboundary=\"" +
                       std::string(kArchMhtBoundary) +
                       "\";\r\n\ttype=\"text/html\"\r\n\r\nThis is a multi-part message in MIME "
                       "format.\r\n--"),
              std::string::npos);
  }
  // Every buffer size of at least a line gives the same bytes.
  const std::vector<Part> page = {{MIME_TEXT_HTML, "http://a/", std::string(500, 'h')},
                                  {14, "http://a/i.gif", std::string(1000, 'g')}};
  const std::string reference = Write(page, 1000);
  // 78 is a full base64 line of 76 characters and its CR LF. The sizes make the buffer fill up at
  // different places in the file, and none of that may show in the output.
  for (int32_t buffer : {78, 79, 200, 4096}) EXPECT_EQ(Write(page, buffer), reference);
}

TEST_F(MhtTest, DatesCarryTheZoneOffset) {
  // The zone is process-wide, so the old value is kept to put back. It is copied into saved
  // because setenv may invalidate the string getenv returned, while old still tells an unset
  // variable from an empty one.
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  setenv("TZ", "Asia/Tokyo", 1);
  tzset();
  // The month counts from 0, so 2 is March. Tokyo is nine hours ahead, which turns 12:05:09 into
  // 21:05:09 on the same day. A zero offset is written as Z and not as +0000.
  TimeFields f = {2006, 2, 7, 0, 0, 12, 5, 9, 0};  // 12:05:09 UTC
  TimeValue t;
  Time_FromFields(&f, &t);
  EXPECT_EQ(Arch_MhtDate(&t), "Tue, 07 Mar 2006 21:05:09 +0900");
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(Arch_MhtDate(&t), "Tue, 07 Mar 2006 12:05:09 Z");
  // The checks above are EXPECTs, so a mismatch does not return early and the zone is put back
  // either way.
  if (old) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST_F(MhtTest, OwnFilesReadBackFieldForField) {
  // The parts are hard on a round trip: a page whose charset is not in its header block, a binary
  // body with a zero byte and a CR LF, which needs its explicit length of 10, and an empty body
  // with no headers.
  const std::vector<Part> page = {
      {MIME_TEXT_HTML, "http://a/", "<p>page</p>\r\n", "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"
       "Last-Modified: Tue, 07 Mar 2006 21:05:09 GMT\r\n\r\n", 2, 0, "utf-8"},
      {14, "cid:img1", std::string("GIF89a\0\r\n\x01", 10), "Content-Type: image/gif\r\n\r\n", 16, 2},
      {MIME_TEXT_PLAIN, "mid:m1", "", ""},
  };
  const std::string file = Write(page);
  // Steps of 1 and 13 bytes cut through header lines, base64 groups and boundaries, so the reader
  // has to carry its state from call to call. The last step gives it the file at once.
  for (int32_t step : {1, 13, int32_t(file.size())}) {
    SCOPED_TRACE(step);
    ArchiveContext ctx;
    Arch_InitArchiveContext(&ctx, &class_);
    ASSERT_EQ(ReadAll(&ctx, ARCH_FORMAT_MHT, file, step), 0);
    ASSERT_EQ(ctx.count, 3);
    for (int32_t i = 0; i < 3; ++i) {
      const ArchiveResource& r = ctx.resources[i];
      EXPECT_EQ(Text(r.url), page[size_t(i)].url);
      EXPECT_EQ(r.type, page[size_t(i)].type);
      EXPECT_EQ(Body(r), page[size_t(i)].body);
      EXPECT_EQ(r.flags, page[size_t(i)].flags);
      EXPECT_EQ(r.expiry_kind, page[size_t(i)].expiry_kind);
    }
    EXPECT_STREQ(ctx.resources[0].charset, "UTF-8");
    // The block is put together again from the part's headers: the status line and Last-Modified
    // return, and Content-Type now carries the charset that Part held separately.
    const std::string block = static_cast<const char*>(*ctx.resources[0].header_block);
    EXPECT_EQ(block, "HTTP/1.1 200 OK\r\nContent-Type: text/html;charset=\"utf-8\"\r\n"
                     "Last-Modified: Tue, 07 Mar 2006 21:05:09 GMT\r\n\r\n");
    Arch_FreeArchiveContext(&ctx);
  }
}

TEST_F(MhtTest, OtherWritersFilesRead) {
  struct Case {
    const char* name;
    std::string file;
    std::vector<std::string> urls;
    std::vector<std::string> bodies;
  };
  // In these bodies, which have no transfer encoding, each CR LF becomes one LF, the one before a
  // boundary included; the last case runs to the end of the file and keeps a bare b. A part
  // without address or identifier is named by its position among the parts kept, counted from 0,
  // so the HTML child of the alternative is 0 although it comes second.
  const Case cases[] = {
      {"alternative: its html child",
       "Content-Type: multipart/alternative; boundary=B\r\n\r\n--B\r\nContent-Type: text/plain\r\n\r\n"
       "t\r\n--B\r\nContent-Type: text/html\r\n\r\n<p>\r\n--B--\r\n",
       {"0"}, {"<p>\n"}},
      {"no addresses: positions",
       "Content-Type: multipart/related; boundary=B\r\n\r\n--B\r\nContent-Type: text/html\r\n\r\n"
       "a\r\n--B\r\nContent-Type: text/css\r\n\r\nb\r\n--B--\r\n",
       {"0", "1"}, {"a\n", "b\n"}},
      {"identifiers in angle brackets",
       "Content-Type: multipart/related; boundary=B\r\n\r\n--B\r\nContent-ID: <x@y>\r\n\r\na\r\n--B--\r\n",
       {"cid:x@y"}, {"a\n"}},
      {"no closing boundary",
       "Content-Type: multipart/related; boundary=B\r\n\r\n--B\r\nContent-Location: http://a/\r\n\r\n"
       "a\r\n--B\r\nContent-Location: http://a/2\r\n\r\nb",
       {"http://a/", "http://a/2"}, {"a\n", "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ArchiveContext ctx;
    Arch_InitArchiveContext(&ctx, &class_);
    ASSERT_EQ(ReadAll(&ctx, ARCH_FORMAT_MHT, c.file, 5), 0);
    ASSERT_EQ(ctx.count, int32_t(c.urls.size()));
    for (int32_t i = 0; i < ctx.count; ++i) {
      EXPECT_EQ(Text(ctx.resources[i].url), c.urls[size_t(i)]);
      EXPECT_EQ(Body(ctx.resources[i]), c.bodies[size_t(i)]);
    }
    Arch_FreeArchiveContext(&ctx);
  }
  ArchiveContext ctx;
  Arch_InitArchiveContext(&ctx, &class_);
  // A header name with a space in it is not skipped over: the read fails with -1, and the context
  // is still freed as after a good one.
  EXPECT_EQ(ReadAll(&ctx, ARCH_FORMAT_MHT, "Bad Name: x\r\n\r\n", 4), -1);
  Arch_FreeArchiveContext(&ctx);
}

std::string ReadFile(const std::string& path);

std::string Hex(const std::string& bytes) {
  std::string hex;
  char two[3];
  // Taken as unsigned so that a byte from 0x80 up gives two digits; as a negative int, 0xc3 would
  // be formatted as ffffffc3.
  for (unsigned char ch : bytes) {
    std::snprintf(two, sizeof two, "%02x", ch);
    hex += two;
  }
  return hex;
}

std::string RunPython(const std::string& script) {
  // The script stands between single quotes for the shell, so it must not contain one itself.
  // Errors are joined to the output, so a traceback turns up in the failed comparison. The exit
  // status is not looked at.
  const std::string command = "python3 -c '" + script + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

TEST_F(MhtTest, PythonsEmailPackageAgrees) {
  // Ours, parsed by python3: the same parts and bodies.
  std::string gif("GIF89a\x01\x00\x01\x00\x80\x00\x00\r\n\x00\xff", 18);
  const std::vector<Part> page = {{MIME_TEXT_HTML, "http://a/", "<p>caf\xc3\xa9</p>"},
                                  {14, "http://a/i.gif", gif},
                                  {MIME_TEXT_CSS, "http://a/s.css", std::string(200, 'c')}};
  const std::string ours = Write(page);
  const std::string path = Path("ours.mht");
  std::ofstream(path, std::ios::binary) << ours;
  // Python prints a length and a SHA-1 for each body, so binary parts can be compared as lines of
  // text. walk also yields the multipart container, which is skipped because it has no body of its
  // own.
  const std::string listing = RunPython(
      "import email,sys,hashlib\n"
      "m=email.message_from_binary_file(open(\"" + path + "\",\"rb\"))\n"
      "for p in m.walk():\n"
      "  if p.is_multipart(): continue\n"
      "  b=p.get_payload(decode=True)\n"
      "  print(p.get_content_type(), p[\"Content-Location\"], len(b), hashlib.sha1(b).hexdigest())\n");
  std::string expected;
  for (const Part& p : page) {
    const std::string script = "import hashlib,sys;sys.stdout.write(hashlib.sha1(bytes.fromhex(\"" +
                               Hex(p.body) + "\")).hexdigest())";
    expected += std::string(Mime_GetTypeName(&mimes_, p.type)) + " " + p.url + " " +
                std::to_string(p.body.size()) + " " + RunPython(script) + "\n";
  }
  EXPECT_EQ(listing, expected);

  // Python's, read here.
  const std::string theirs = Path("theirs.mht");
  // policy.SMTP gives CR LF line ends. The image holds each byte value once, and its Content-ID
  // stands in angle brackets, which must be gone from the cid: address read back.
  RunPython(
      "from email.mime.multipart import MIMEMultipart\n"
      "from email.mime.text import MIMEText\n"
      "from email.mime.image import MIMEImage\n"
      "from email import policy\n"
      "m=MIMEMultipart(\"related\")\n"
      "h=MIMEText(\"<p>hi</p><img src=cid:img1>\",\"html\")\n"
      "h[\"Content-Location\"]=\"http://a/\"\n"
      "m.attach(h)\n"
      "i=MIMEImage(bytes(range(256)),\"png\")\n"
      "i[\"Content-ID\"]=\"<img1>\"\n"
      "m.attach(i)\n"
      "open(\"" + theirs + "\",\"wb\").write(m.as_bytes(policy=policy.SMTP))\n");
  const std::string their_bytes = ReadFile(theirs);
  // The script's output is dropped above, so a script that failed is noticed here, as an empty
  // file.
  ASSERT_FALSE(their_bytes.empty());
  ArchiveContext ctx;
  Arch_InitArchiveContext(&ctx, &class_);
  ASSERT_EQ(ReadAll(&ctx, ARCH_FORMAT_MHT, their_bytes, 1000), 0);
  ASSERT_EQ(ctx.count, 2);
  EXPECT_EQ(Text(ctx.resources[0].url), "http://a/");
  // A 7bit body's lines end in one LF, its last one too.
  EXPECT_EQ(Body(ctx.resources[0]), "<p>hi</p><img src=cid:img1>\n");
  EXPECT_EQ(Text(ctx.resources[1].url), "cid:img1");
  std::string all(256, '\0');
  for (int i = 0; i < 256; ++i) all[size_t(i)] = char(i);
  EXPECT_EQ(Body(ctx.resources[1]), all);
  Arch_FreeArchiveContext(&ctx);
}

std::string ReadFile(const std::string& path) {
  // A file that cannot be opened gives an empty string and no error, so comparing the result with
  // a non-empty body also catches a file that was never written.
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The mail unpackers of the system unpack ours to the same bodies.
TEST_F(MhtTest, MailUnpackersFindTheSameBodies) {
  std::string gif(256, '\0');
  for (int i = 0; i < 256; ++i) gif[size_t(i)] = char(i);
  const std::vector<Part> page = {{MIME_TEXT_HTML, "http://a/", "<p>page</p>"},
                                  {14, "http://a/i.gif", gif},
                                  {MIME_TEXT_CSS, "http://a/s.css", "h3 { color: red }\n"}};
  const std::string file = Path("page.mht");
  std::ofstream(file, std::ios::binary) << Write(page);
  // reformime: each section decoded.
  for (size_t i = 0; i < page.size(); ++i) {
    SCOPED_TRACE(i);
    // reformime numbers the children of the outer multipart 1.1, 1.2 and so on, hence i + 1. The
    // decoded section travels back as hex, so zero bytes and line ends come through the pipe
    // unchanged.
    EXPECT_EQ(RunPython("import subprocess,sys;sys.stdout.buffer.write(subprocess.run("
                        "[\"reformime\",\"-e\",\"-s\",\"1." + std::to_string(i + 1) +
                        "\"],stdin=open(\"" + file + "\",\"rb\"),capture_output=True).stdout.hex()"
                        ".encode())"),
              Hex(page[i].body));
  }
  // ripmime names the parts by their addresses.
  const std::string rip = Path("rip");
  // The folder is made first for ripmime to unpack into. What the command prints is not checked:
  // if it fails, the files are not there, and ReadFile gives empty strings that do not match.
  RunPython("import subprocess,os;os.makedirs(\"" + rip + "\");subprocess.run([\"ripmime\",\"-i\",\"" +
            file + "\",\"-d\",\"" + rip + "\"])");
  EXPECT_EQ(ReadFile(rip + "/i.gif"), gif);
  EXPECT_EQ(ReadFile(rip + "/s.css"), page[2].body);
  // munpack keeps the image and describes the page with the HTML text.
  const std::string unpacked = Path("munpack");
  RunPython("import subprocess,os;os.makedirs(\"" + unpacked + "\");subprocess.run([\"munpack\",\"-q\","
            "\"-C\",\"" + unpacked + "\",\"" + file + "\"],capture_output=True)");
  EXPECT_EQ(ReadFile(unpacked + "/part1"), gif);
  EXPECT_EQ(ReadFile(unpacked + "/part1.desc"), page[0].body);
}

// ---- Local content ----

class LocalContentTest : public MhtTest {
 protected:
  void SetUp() override {
    MhtTest::SetUp();
    ASSERT_EQ(Url_InitSchemeRegistry(&schemes_, &store_), 1);
    ASSERT_EQ(Load_InitLoader(&loader_, 0, 0, &mimes_, &schemes_), 1);
    Load_InitGroupHandler(&group_handler_, 0, 0);
    // Comes last because it is handed the loader and the group handler set up just above, along
    // with the archive class and store of the base fixture.
    Arch_InitLocalContentClass(&groups_, &class_, &loader_, &store_, &group_handler_);
  }
  void TearDown() override {
    Load_TermLoader(&loader_);
    Url_TermSchemeRegistry(&schemes_);
    MhtTest::TearDown();
  }
  // Runs one request against a group. A job found is a counted reference that the caller releases;
  // the tests set job to null beforehand and read null as nothing found. The request is freed
  // here, so the job has to stand without it.
  int32_t Find(ContentGroup* group, const char* url, LoadJob** job) {
    LoadRequest request;
    StrAtom atom = Str_AtomFromCStr(url);
    EXPECT_EQ(Load_InitRequest(&request, &loader_, 0, LOAD_METHOD_GET, nullptr, atom, -1, nullptr), 0);
    Str_AtomRelease(atom);
    const int32_t r = Arch_GroupFindJob(group, &request, job);
    Load_FreeRequest(&request);
    return r;
  }
  SchemeRegistry schemes_;
  LoaderContext loader_;
  SchemeHandler group_handler_;
  LocalArchiveClass groups_;
};

TEST_F(LocalContentTest, AGroupServesTheArchiveAfterItsContextIsGone) {
  const std::string file = Write({{MIME_TEXT_HTML, "http://a/", "<img src=i.gif>"},
                                  {14, "http://a/i.gif", "GIF89a"},
                                  {14, "cid:c1", "GIF89b"}});
  ArchiveContext ctx;
  Arch_InitArchiveContext(&ctx, &class_);
  ASSERT_EQ(ReadAll(&ctx, ARCH_FORMAT_MHT, file, 100), 0);
  const intptr_t key[2] = {reinterpret_cast<intptr_t>(&ctx), 0};
  LocalArchiveGroup* g = Arch_NewArchiveGroup(&groups_, ARCH_GROUP_CALLER_CONTEXT, key);
  ASSERT_NE(g, nullptr);
  // Freed before the first lookup on purpose: whatever the group serves from now on must be held
  // by the group itself.
  Arch_FreeArchiveContext(&ctx);
  LoadJob* root = nullptr;
  // A null request asks for the archive's root document, here its first part.
  ASSERT_EQ(Arch_GroupFindJob(&g->base, nullptr, &root), 0);
  EXPECT_EQ(Text(root->url), "http://a/");
  EXPECT_EQ(root->response->type_id, MIME_TEXT_HTML);
  struct Case {
    const char* url;
    int32_t result;
    const char* body;
  } cases[] = {{"http://a/i.gif", 0, "GIF89a"}, {"cid:c1", 0, "GIF89b"},
               {"http://a/none.gif", LOAD_ERR_NOT_FOUND, nullptr},
               {"data:,x", LOAD_ERR_NOT_FOUND, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    LoadJob* job = nullptr;
    EXPECT_EQ(Find(&g->base, c.url, &job), c.result);
    if (!job) continue;
    EXPECT_TRUE(job->flags & JOB_COMPLETE);
    std::string body(static_cast<const char*>(Mem_LockBuffer(job->response->body)),
                     size_t(job->response->received));
    Mem_UnlockBuffer(job->response->body);
    EXPECT_EQ(body, c.body);
    // A second lookup gives the same job with one more reference, so two releases follow.
    LoadJob* again = nullptr;
    EXPECT_EQ(Find(&g->base, c.url, &again), 0);
    EXPECT_EQ(again, job);  // one job, counted
    Load_ReleaseJob(again, 0);
    Load_ReleaseJob(job, 0);
  }
  Load_ReleaseJob(root, 0);
  // A page shown over the caller's context keeps no state.
  GroupState* state = nullptr;
  EXPECT_EQ(Load_SaveGroupState(&g->base, 0, &state), LOAD_ERR_REFUSED);
  Load_ReleaseGroup(&g->base);
}

TEST_F(LocalContentTest, KindFourStatesCompareByTheirKeys) {
  // Both keys start with 7 and differ in the second word, so the comparison has to look at both
  // words. s1 and s2 are separate states made from equal keys.
  const intptr_t a[2] = {7, 9};
  const intptr_t b[2] = {7, 10};
  GroupState* s1 = nullptr;
  GroupState* s2 = nullptr;
  GroupState* s3 = nullptr;
  ASSERT_EQ(Arch_NewGroupState(&groups_.saver, 4, a, &s1), 0);
  ASSERT_EQ(Arch_NewGroupState(&groups_.saver, 4, a, &s2), 0);
  ASSERT_EQ(Arch_NewGroupState(&groups_.saver, 4, b, &s3), 0);
  GroupState* none = nullptr;
  EXPECT_EQ(Arch_NewGroupState(&groups_.saver, 2, a, &none), LOAD_ERR_REFUSED);
  EXPECT_TRUE(Load_GroupStateEqual(s1, s2));
  EXPECT_FALSE(Load_GroupStateEqual(s1, s3));
  // Made again, a kind-4 group has no provider: it holds nothing.
  ContentGroup* group = nullptr;
  ASSERT_EQ(Load_RestoreGroupFromState(s1, 0, &group), 0);
  LoadJob* job = nullptr;
  EXPECT_EQ(Arch_GroupFindJob(group, nullptr, &job), LOAD_ERR_NOT_FOUND);
  Load_ReleaseGroup(group);
  Load_ReleaseGroupState(s1);
  Load_ReleaseGroupState(s2);
  Load_ReleaseGroupState(s3);
}

TEST_F(LocalContentTest, AKeptCertificateChainIsTheShownPagesPeerChain) {
  ArchiveContext ctx;
  Fill(&ctx, {{MIME_TEXT_HTML, "https://a/", "<p>secure</p>"}, {14, "https://a/i.gif", "GIF89a"}});
  const uint8_t der[] = {0x30, 0x03, 0x02, 0x01, 0x07};
  CertList* chain = X509_NewCertList(CERT_LIST_SERVER);
  ASSERT_NE(chain, nullptr);
  // Adding the same certificate twice is enough for a chain of two: the list keeps duplicates, and
  // the count of 2 is checked after the round trip.
  for (int i = 0; i < 2; ++i) ASSERT_GE(X509_AddCertCopy(chain, der, 5, 0), 0);
  // The resource gets the chain in serialized form, so the list can be freed right after. The size
  // has to be taken while the list still exists.
  ctx.resources[0].certs = X509_SerializeCertList(chain);
  ctx.resources[0].cert_length = X509_SerializedSize(chain);
  X509_FreeCertList(chain);
  // Through the snapshot stream, which keeps the chain.
  const std::string stream = WriteAll(&ctx, ARCH_FORMAT_SNAPSHOT, 64);
  Arch_FreeArchiveContext(&ctx);
  Arch_InitArchiveContext(&ctx, &class_);
  ASSERT_EQ(ReadAll(&ctx, ARCH_FORMAT_SNAPSHOT, stream, 10), 0);
  const intptr_t key[2] = {reinterpret_cast<intptr_t>(&ctx), 0};
  LocalArchiveGroup* g = Arch_NewArchiveGroup(&groups_, ARCH_GROUP_CALLER_CONTEXT, key);
  ASSERT_NE(g, nullptr);
  Arch_FreeArchiveContext(&ctx);
  LoadJob* page = nullptr;
  ASSERT_EQ(Arch_GroupFindJob(&g->base, nullptr, &page), 0);
  // The chain was set on resource 0 alone, so the page's response carries it and the image's has
  // none.
  ASSERT_NE(page->response->peer_certs, nullptr);
  EXPECT_EQ(X509_CertListCount(page->response->peer_certs), 2);
  LoadJob* image = nullptr;
  ASSERT_EQ(Find(&g->base, "https://a/i.gif", &image), 0);
  EXPECT_EQ(image->response->peer_certs, nullptr);
  Load_ReleaseJob(image, 0);
  Load_ReleaseJob(page, 0);
  Load_ReleaseGroup(&g->base);
}

// A frame's document captured alone: a redirected document under its final
// address with the first as alias, a "data:" document kept, and the header
// block whole (mode 1) or cut down to its Content-Type (mode 0).
TEST_F(LocalContentTest, AFramesDocumentIsCapturedUnderItsFinalAddress) {
  struct Case {
    const char* url;
    const char* first_url;  // before a redirect, or null
    uint32_t mode;
    const char* header;
  } cases[] = {
      {"http://b/", "http://a/", 0, "Content-Type: text/html\r\n\r\n"},
      {"http://b/", nullptr, 1, "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nX-Other: 1\r\n\r\n"},
      {"data:text/html,x", nullptr, 0, "Content-Type: text/html\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    StrAtom url = Str_AtomFromCStr(c.url);
    LoadHandle handle = nullptr;
    // Builds a finished load in memory, with no network: the handle is made for the final address,
    // the data is appended, and the load is finished before the capture looks at it.
    ASSERT_EQ(Load_NewMemoryHandle(&loader_, url, MIME_TEXT_HTML, -2, 0, &handle), 0);
    ASSERT_EQ(Load_AppendMemoryData(handle, "<p>x</p>", 8), 1);
    Load_FinishMemoryData(handle);
    const char* block = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nX-Other: 1\r\n\r\n";
    ASSERT_EQ(Load_SetHeaderBlock(handle->job, block, int32_t(std::strlen(block))), 1);
    // Plays the part of a redirect. The atom's reference passes to the job, so the test does not
    // release it.
    if (c.first_url) handle->job->first_url = Str_AtomFromCStr(c.first_url);
    auto frame = std::make_unique<FrameRecord>();
    // These two fields are what the capture gets to work with: the flag for a frame that holds a
    // document, and the load handle, kept as an integer.
    frame->flags = FRAME_DOCUMENT;
    frame->document_load = reinterpret_cast<intptr_t>(handle);
    ArchiveContext ctx;
    Arch_InitArchiveContext(&ctx, &class_);
    ASSERT_EQ(Arch_CaptureFramePage(&ctx, frame.get(), c.mode), 0);
    ASSERT_EQ(ctx.count, 1);
    EXPECT_EQ(Text(ctx.resources[0].url), c.url);
    // A document that was not redirected has no alias, which is expected here as an empty text.
    EXPECT_EQ(Text(Arch_AliasOf(&ctx.aliases, ctx.resources[0].url)),
              c.first_url ? c.first_url : "");
    EXPECT_EQ(Body(ctx.resources[0]), "<p>x</p>");
    EXPECT_STREQ(static_cast<const char*>(*ctx.resources[0].header_block), c.header);
    // With bit 0 of the mode set, the resource borrows the load's whole block; otherwise it owns
    // the shortened one made for it.
    EXPECT_EQ(ctx.resources[0].header_owned, c.mode & 1 ? 0 : 1);
    // The context goes before the handle, since in mode 1 its header block still belongs to the
    // load that the handle keeps alive.
    Arch_FreeArchiveContext(&ctx);
    Load_ReleaseHandle(handle);
    Str_AtomRelease(url);
  }
}

}  // namespace
