// Page archives: parts recorded from archives given whole and cut at every
// byte, the root chosen by "start" and "type", "cid:" and Content-Location
// references, loads that wait for parts still to come, base64 and
// quoted-printable bodies, the saved state, and archives made by python3's
// email package read part for part as python3 reads them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/archive_group.h"
#include "net/http_codec.h"
#include "net/load_groups.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/tests/loader_fixture.h"
#include "net/tests/python_files.h"
#include "net/tests/stepped_source.h"
#include "net/url.h"

namespace {

// An archive made by hand: a root page in quoted-printable, an image
// base64 without a line feed after its last line, two parts with one
// Content-ID in different case, two parts with one Content-Location and one
// part without Content-Location.
const char kBoundary[] = "----=_Part_7";
std::string HandArchive() {
  const std::string d = std::string("--") + kBoundary;
  return "This is a multi-part message.\r\n" + d +
         "\r\n"
         "Content-Type: text/html; charset=utf-8\r\n"
         "Content-Transfer-Encoding: quoted-printable\r\n"
         "Content-ID: <root>\r\n"
         "Content-Location: http://site.test/page.html\r\n"
         "\r\n"
         "<p>Caf=C3=A9 <img src=3D\"cid:img1\"> a long line that goes on and on a=\r\n"
         "nd on</p>\r\n" +
         d +
         "\r\n"
         "Content-Type: image/gif\r\n"
         "Content-ID: <IMG1>\r\n"
         "Content-Transfer-Encoding: base64\r\n"
         "\r\n"
         "VVBQRVI=\r\n" +
         d +
         "\r\n"
         "Content-Type: image/gif\r\n"
         "Content-ID: <img1>\r\n"
         "Content-Transfer-Encoding: base64\r\n"
         "\r\n"
         "R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==\r\n" +
         d +
         "\r\n"
         "Content-Type: text/css\r\n"
         "Content-Location: style.css\r\n"
         "\r\n"
         "p { color: red }\r\n" +
         d +
         "\r\n"
         "Content-Type: text/css\r\n"
         "Content-Location: http://site.test/style.css\r\n"
         "\r\n"
         "p { color: blue }\r\n" +
         d +
         "\r\n"
         "Content-Type: text/plain\r\n"
         "Content-Transfer-Encoding: base64\r\n"
         "\r\n"
         "bm8gbG9j\r\n"
         "YXRpb24=" +
         "\r\n" + d + "--\r\n";
}
std::string RelatedHeaders(const std::string& params) {
  return std::string("HTTP/1.1 200 OK\r\nContent-Type: multipart/related; boundary=\"") + kBoundary +
         "\"" + params + "\r\n\r\n";
}

class Archives : public LoaderTest {
 protected:
  void SetUp() override {
    LoaderTest::SetUp();
    Load_UnregisterSchemeHandler(&loader_, SCHEME_HTTP);
    Load_InitSteppedSource(&source_);
    ASSERT_EQ(Load_RegisterSchemeHandler(&loader_, SCHEME_HTTP, &source_.base), 1);
    Load_InitGroupHandler(&group_handler_, 0, 0);
    Load_InitMhtmlGroupClass(&klass_, &loader_, &store_, &group_handler_);
  }
  // Lets go of the archive, its group and every handle on its parts.
  void Reset() {
    for (LoadHandle h : handles_) Load_ReleaseHandle(h);
    handles_.clear();
    if (group_) Load_ReleaseGroup(group_);
    group_ = nullptr;
    if (archive_) Load_ReleaseHandle(archive_);
    archive_ = nullptr;
    ServiceUntilIdle();
  }
  void TearDown() override {
    Reset();
    Load_FiniMhtmlGroupClass(&klass_);
    LoaderTest::TearDown();
  }
  // Starts the archive load and opens its group with `given` bytes there.
  void Open(const std::string& headers, const std::string& body, size_t given) {
    body_ = body;
    source_.headers = headers;
    source_.body = body_.data();
    source_.size = body_.size();
    source_.available = given;
    archive_ = Start("http://site.test/saved.mht");
    ASSERT_NE(archive_, nullptr);
    Give(given);
    group_ = Load_OpenArchiveGroup(&klass_, archive_);
    ASSERT_NE(group_, nullptr);
  }
  void Give(size_t n) {
    source_.available = n < source_.size ? n : source_.size;
    for (int i = 0; i < 4; ++i) Load_Service(&loader_, nullptr);
  }
  void Finish() {
    Give(source_.size);
    for (int i = 0; i < 200 && loader_.boundary > 0; ++i) Load_Service(&loader_, nullptr);
  }
  LoadHandle Request(const char* url, int32_t* result = nullptr) {
    LoadRequest request;
    EXPECT_EQ(Load_InitRequest(&request, &loader_, LOAD_KIND_ELEMENT, LOAD_METHOD_GET, nullptr,
                               Atom(url), CS_UTF8, nullptr),
              0);
    LoadHandle h = nullptr;
    const int32_t r = Load_StartInGroup(group_, &request, 0, &h);
    Load_FreeRequest(&request);
    if (result) *result = r;
    if (h) handles_.push_back(h);
    return h;
  }
  LoadHandle Root(int32_t* result) {
    LoadHandle h = nullptr;
    *result = Load_StartArchiveRoot(group_, archive_, &h);
    if (h) handles_.push_back(h);
    return h;
  }
  std::string Url(LoadHandle h) {
    return h && h->job ? std::string(Str_AtomText(h->job->url), size_t(Str_AtomLength(h->job->url)))
                       : "";
  }
  // Every part as "url|cid|type|body" (bodies decoded through part jobs).
  std::vector<std::string> Parts() {
    std::vector<std::string> out;
    ArchivePart part;
    for (int32_t i = 0; Load_GetArchivePart(group_, i, &part); ++i) {
      std::string line = part.url ? std::string(Str_AtomText(part.url), size_t(Str_AtomLength(part.url))) : "";
      line += "|";
      if (part.content_id)
        line += std::string(Str_AtomText(part.content_id), size_t(Str_AtomLength(part.content_id)));
      line += "|" + std::to_string(part.type) + "|" + std::to_string(part.depth);
      out.push_back(line);
    }
    return out;
  }
  std::vector<std::string> Bodies() {
    std::vector<std::string> out;
    ArchivePart part;
    for (int32_t i = 0; Load_GetArchivePart(group_, i, &part); ++i) {
      LoadHandle h = nullptr;
      EXPECT_EQ(Load_StartArchivePart(group_, nullptr, i, -1, nullptr, &h), 0) << i;
      if (!h) continue;
      for (int pass = 0; pass < 50 && !Load_IsComplete(h); ++pass) Load_Service(&loader_, nullptr);
      EXPECT_TRUE(Load_IsComplete(h)) << i;
      out.push_back(Body(h));
      Load_ReleaseHandle(h);
    }
    return out;
  }
  std::string body_;
  SteppedSource source_;
  SchemeHandler group_handler_;
  ArchiveGroupClass klass_;
  LoadHandle archive_ = nullptr;
  ContentGroup* group_ = nullptr;
  std::vector<LoadHandle> handles_;
};

const char* const kHandParts[] = {
    "http://site.test/page.html|<root>|10|1",  "http://site.test/saved.mht|<IMG1>|14|1",
    "http://site.test/saved.mht|<img1>|14|1",  "http://site.test/style.css||20|1",
    "http://site.test/style.css||20|1",        "http://site.test/saved.mht||12|1",
};
const char* const kHandBodies[] = {
    "<p>Caf\xC3\xA9 <img src=\"cid:img1\"> a long line that goes on and on and on</p>",
    "UPPER",
    ("GIF89a\x01\x00\x01\x00\x80\x00\x00\xFF\xFF\xFF\x00\x00\x00!\xF9\x04\x01\x00\x00\x00\x00,"
     "\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;"),
    "p { color: red }",
    "p { color: blue }",
    "no location",
};

TEST_F(Archives, PartsOfAWholeArchive) {
  const std::string archive = HandArchive();
  Open(RelatedHeaders("; start=\"<root>\""), archive, archive.size());
  Finish();
  EXPECT_EQ(Load_PumpArchive(group_), ARCHIVE_FINISHED);
  EXPECT_EQ(Parts(), std::vector<std::string>(std::begin(kHandParts), std::end(kHandParts)));
  std::vector<std::string> bodies;
  for (const char* b : kHandBodies) bodies.emplace_back(b, b == kHandBodies[2] ? 43 : std::strlen(b));
  EXPECT_EQ(Bodies(), bodies);
}

// References: "cid:" byte for byte without the angle brackets, URLs in
// every component, the first of two equal Content-Locations, and nothing
// for a document load or a URL no part carries.
TEST_F(Archives, ReferencesFindTheirParts) {
  const std::string archive = HandArchive();
  Open(RelatedHeaders("; start=\"<root>\""), archive, archive.size());
  Finish();
  const struct {
    const char* url;
    int32_t result;
    const char* body;
  } cases[] = {
      {"cid:img1", 0, nullptr},
      {"cid:IMG1", 0, "UPPER"},
      {"CID:root", 0, "<p>Caf"},
      {"cid:Root", LOAD_ERR_NOT_FOUND, nullptr},
      {"http://site.test/style.css", 0, "p { color: red }"},
      {"HTTP://SITE.TEST/style.css", 0, "p { color: red }"},
      {"http://site.test/other.css", LOAD_ERR_NOT_FOUND, nullptr},
  };
  for (const auto& c : cases) {
    int32_t r = 0;
    LoadHandle h = Request(c.url, &r);
    EXPECT_EQ(r, c.result) << c.url;
    if (!h) continue;
    ServiceUntilIdle();
    ASSERT_TRUE(Load_IsFinishedOk(h)) << c.url;
    if (c.body) {
      EXPECT_EQ(Body(h).substr(0, std::strlen(c.body)), c.body) << c.url;
    } else {
      EXPECT_EQ(Body(h).substr(0, 6), "GIF89a") << c.url;
      EXPECT_EQ(Load_GetContentType(h), MIME_IMAGE_GIF) << c.url;
    }
  }
  // A document load is not the archive's: the loader fetches it outside.
  LoadRequest request;
  ASSERT_EQ(Load_InitRequest(&request, &loader_, LOAD_KIND_DOCUMENT, LOAD_METHOD_GET, nullptr,
                             Atom("cid:img1"), CS_UTF8, nullptr),
            0);
  LoadHandle h = nullptr;
  EXPECT_EQ(Load_StartInGroup(group_, &request, 0, &h), LOAD_ERR_NOT_FOUND);
  Load_FreeRequest(&request);
}

TEST_F(Archives, RootByStartOrTypeOrNone) {
  const std::string archive = HandArchive();
  const struct {
    const char* params;
    int32_t result;
    const char* url;
  } cases[] = {
      {"; start=\"<root>\"", 0, "http://site.test/page.html"},
      {"; start=<img1>; type=text/html", 0, "http://site.test/saved.mht"},
      {"; type=\"text/css\"", 0, "http://site.test/style.css"},
      {"; type=text/plain", 0, "http://site.test/saved.mht"},
      {"", LOAD_ERR_ARCHIVE_NO_ROOT, ""},
  };
  for (const auto& c : cases) {
    Open(RelatedHeaders(c.params), archive, archive.size());
    Finish();
    int32_t r = 0;
    LoadHandle root = Root(&r);
    EXPECT_EQ(r, c.result) << c.params;
    if (root) {
      ServiceUntilIdle();
      EXPECT_EQ(Url(root), c.url) << c.params;
      EXPECT_TRUE(Load_IsFinishedOk(root)) << c.params;
    }
    Reset();
  }
}

// Cut at every byte, the archive gives the same parts with the same bodies.
TEST_F(Archives, EverySplitGivesTheSameParts) {
  const std::string archive = HandArchive();
  std::vector<std::string> bodies;
  for (const char* b : kHandBodies) bodies.emplace_back(b, b == kHandBodies[2] ? 43 : std::strlen(b));
  for (size_t cut = 0; cut <= archive.size(); ++cut) {
    Open(RelatedHeaders(""), archive, cut);
    Load_PumpArchive(group_);
    Finish();
    ASSERT_EQ(Load_PumpArchive(group_), ARCHIVE_FINISHED) << cut;
    ASSERT_EQ(Parts(), std::vector<std::string>(std::begin(kHandParts), std::end(kHandParts)))
        << cut;
    ASSERT_EQ(Bodies(), bodies) << cut;
    Reset();
  }
}

// A load asks for a part before it has arrived: it waits, then receives the
// part's bytes as they are read, base64 decoded whole lines at a time; the
// last line, without its line feed, is decoded when the part closes.
TEST_F(Archives, WaitingLoadsReceiveBytesAsTheyCome) {
  std::string payload;
  for (int i = 0; i < 300; ++i) payload += char('a' + i % 26);
  std::string encoded(size_t(Http_Base64Encode(nullptr, reinterpret_cast<const uint8_t*>(payload.data()),
                                               int32_t(payload.size()), nullptr, 76, "\r\n")),
                      ' ');
  encoded.resize(size_t(Http_Base64Encode(encoded.data(), reinterpret_cast<const uint8_t*>(payload.data()),
                                          int32_t(payload.size()), nullptr, 76, "\r\n")));
  encoded.resize(encoded.size() - 2);  // no line feed after the last line
  const std::string head = std::string("--") + kBoundary +
                           "\r\nContent-Type: text/plain\r\nContent-Location: late.txt\r\n"
                           "Content-Transfer-Encoding: base64\r\n\r\n";
  const std::string archive = head + encoded + "\r\n--" + kBoundary + "--\r\n";
  Open(RelatedHeaders("; type=text/plain"), archive, 0);
  LoadHandle late = Request("http://site.test/late.txt");
  ASSERT_NE(late, nullptr);
  EXPECT_EQ(Load_GetContentType(late), MIME_WAITING);
  ServiceUntilIdle(4);
  EXPECT_FALSE(Load_IsComplete(late));
  // The headers and one whole line and a half: 57 bytes of the first line.
  Give(head.size() + 78 + 30);
  ServiceUntilIdle(4);
  EXPECT_EQ(Body(late), payload.substr(0, 57));
  EXPECT_EQ(Load_GetContentType(late), MIME_TEXT_PLAIN);
  EXPECT_EQ(Url(late), "http://site.test/late.txt");
  EXPECT_FALSE(Load_IsComplete(late));
  // All but the closing delimiter: the last line waits for its part's end.
  Give(head.size() + encoded.size());
  ServiceUntilIdle(4);
  EXPECT_LT(Body(late).size(), payload.size());
  Finish();
  ServiceUntilIdle();
  EXPECT_TRUE(Load_IsFinishedOk(late));
  EXPECT_EQ(Body(late), payload);
  // A waiting load whose part never comes ends when the archive does.
  LoadHandle missing = Request("http://site.test/none.txt");
  EXPECT_EQ(missing, nullptr) << "the archive is complete: nothing to wait for";
}

TEST_F(Archives, WaitersForPartsThatNeverComeEnd) {
  const std::string archive = HandArchive();
  Open(RelatedHeaders(""), archive, 10);
  int32_t r = 0;
  LoadHandle never = Request("http://site.test/never.png", &r);
  ASSERT_EQ(r, 0);
  LoadHandle root = nullptr;
  ASSERT_EQ(Load_StartArchivePart(group_, nullptr, 0, -1, nullptr, &root), 0);
  handles_.push_back(root);
  Finish();
  ServiceUntilIdle();
  EXPECT_TRUE(Load_IsFailed(never));
  EXPECT_EQ(Load_GetError(never), LOAD_ERR_NOT_FOUND);
  EXPECT_TRUE(Load_IsFinishedOk(root));
  EXPECT_EQ(Url(root), "http://site.test/page.html");
}

// A message/rfc822 archive (as a file has it: no response header block)
// carries its own headers: the message is part 0, its parts are children.
TEST_F(Archives, MessageArchiveWithItsOwnHeaders) {
  const std::string message = std::string("From: <saved@site.test>\r\nMIME-Version: 1.0\r\n") +
                              "Content-Type: multipart/related; boundary=\"" + kBoundary +
                              "\"; type=\"text/html\"\r\n\r\n" + HandArchive();
  Open("", message, message.size());
  Finish();
  EXPECT_EQ(Load_PumpArchive(group_), ARCHIVE_FINISHED);
  std::vector<std::string> parts = Parts();
  ASSERT_EQ(parts.size(), 7u);
  EXPECT_EQ(parts[0], "http://site.test/saved.mht||26|0");
  int32_t r = 0;
  LoadHandle first = Root(&r);  // not multipart/related itself: the first part
  ASSERT_EQ(r, 0);
  ServiceUntilIdle();
  EXPECT_EQ(Load_GetContentType(first), MIME_MULTIPART_RELATED);
  EXPECT_TRUE(Load_IsFinishedOk(first));
  EXPECT_EQ(Body(first), "");
  // Opened again over the part, the same group answers with its root.
  ContentGroup* again = Load_OpenArchiveGroup(&klass_, first);
  EXPECT_EQ(again, group_);
  LoadHandle root = nullptr;
  ASSERT_EQ(Load_StartArchiveRoot(again, first, &root), 0);
  Load_ReleaseGroup(again);
  handles_.push_back(root);
  ServiceUntilIdle();
  EXPECT_EQ(Url(root), "http://site.test/page.html");
}

// The session history keeps the archive's request: restoring it loads the
// archive again into a new group.
TEST_F(Archives, SavedStateOpensTheArchiveAgain) {
  const std::string archive = HandArchive();
  Open(RelatedHeaders("; start=\"<root>\""), archive, archive.size());
  Finish();
  GroupState* state = nullptr;
  ASSERT_EQ(Load_SaveGroupState(group_, 0, &state), 0);
  GroupState* second = nullptr;
  ASSERT_EQ(Load_SaveGroupState(group_, 0, &second), 0);
  EXPECT_TRUE(Load_GroupStateEqual(state, second));
  Load_ReleaseGroupState(second);
  ContentGroup* restored = nullptr;
  ASSERT_EQ(Load_RestoreGroupFromState(state, 0, &restored), 0);
  ASSERT_NE(restored, group_);
  for (int i = 0; i < 50; ++i) Load_Service(&loader_, nullptr);
  LoadHandle root = nullptr;
  LoadHandle archive2 = reinterpret_cast<ArchiveGroup*>(restored)->archive;
  ASSERT_EQ(Load_StartArchiveRoot(restored, archive2, &root), 0);
  ServiceUntilIdle();
  EXPECT_EQ(Url(root), "http://site.test/page.html");
  Load_ReleaseHandle(root);
  Load_ReleaseGroup(restored);
  Load_ReleaseGroupState(state);
}

// An archive python3's email package writes (HTML quoted-printable, an
// image base64, bare LF line ends as its default policy writes them) reads
// part for part as python3 reads it back.
TEST_F(Archives, AgreesWithPythonEmail) {
  PythonFiles files;
  ASSERT_TRUE(files.ok());
  bool ok = false;
  const std::string script =
      "import sys, email, email.policy\n"
      "from email.mime.multipart import MIMEMultipart\n"
      "from email.mime.text import MIMEText\n"
      "from email.mime.image import MIMEImage\n"
      "from email.mime.application import MIMEApplication\n"
      "import email.charset\n"
      "m = MIMEMultipart('related', type='text/html', start='<page@x>')\n"
      "cs = email.charset.Charset('utf-8'); cs.body_encoding = email.charset.QP\n"
      "h = MIMEText('', 'html'); h.set_payload('<p>Gr\\u00fc\\u00dfe = \"x\" ' + 'y' * 120 + '</p>\\n', cs)\n"
      "h['Content-ID'] = '<page@x>'; h['Content-Location'] = 'http://site.test/index.html'\n"
      "m.attach(h)\n"
      "i = MIMEImage(bytes(range(256)) * 3, 'png'); i['Content-ID'] = '<pic@x>'\n"
      "m.attach(i)\n"
      "a = MIMEApplication(b'raw\\x00bytes'); a['Content-Location'] = 'data.bin'\n"
      "m.attach(a)\n"
      "open(sys.argv[1], 'wb').write(m.as_bytes())\n"
      "for p in m.walk():\n"
      "    if p.is_multipart(): continue\n"
      "    print(p.get('Content-ID', ''), p.get_payload(decode=True).hex())\n";
  const std::string path = files.folder() + "/made.mht";
  const std::string out = files.Run(script, path, &ok);
  ASSERT_TRUE(ok) << out;
  const std::string message = files.Read("made.mht");
  ASSERT_FALSE(message.empty());
  Open("", message, message.size());
  Finish();
  EXPECT_EQ(Load_PumpArchive(group_), ARCHIVE_FINISHED);
  std::string ours;
  ArchivePart part;
  std::vector<std::string> bodies = Bodies();
  for (int32_t i = 0; Load_GetArchivePart(group_, i, &part); ++i) {
    if (part.type == MIME_MULTIPART_RELATED) continue;
    std::string id = part.content_id ? std::string(Str_AtomText(part.content_id),
                                                   size_t(Str_AtomLength(part.content_id)))
                                     : "";
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bodies[size_t(i)]) hex += std::string(1, kHex[c >> 4]) + kHex[c & 15];
    ours += id + " " + hex + "\n";
  }
  EXPECT_EQ(ours, out);
}

}  // namespace
