// Request bodies: the encodings against python3's urllib and email, and the
// multipart form against what curl sends for the same form.
#include "net/post_body.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/random.h"
#include "net/tests/python_files.h"
#include "port/tests/device_root.h"

namespace {

// The post body calls take int32_t lengths, while size() gives size_t; the cast is spelled out
// here once for all callers.
int32_t Len(const std::string& s) {
  return static_cast<int32_t>(s.size());
}

// Two lower-case digits for each byte, high half first, which is the form Python's hex() prints,
// so both sides compare as text. The loop variable is unsigned: a plain char such as 0xE9 could be
// negative and index before the table, where here it gives "e9".
std::string Hex(const std::string& s) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

// The two-argument form describes a text field and leaves file false; the six-argument form
// describes a file part, whose path is an engine path as MakeFile returns it and not a host path.
struct FieldSpec {
  FieldSpec(std::string n, std::string v) : name(std::move(n)), value(std::move(v)) {}
  FieldSpec(std::string n, std::string v, bool f, std::string fn, std::string t, std::string p)
      : name(std::move(n)),
        value(std::move(v)),
        file(f),
        file_name(std::move(fn)),
        type(std::move(t)),
        path(std::move(p)) {}
  std::string name, value;
  bool file = false;
  std::string file_name, type, path;
};

// Builds a body from the specs in order. The caller holds the one reference and must give it back
// with Http_ReleasePostBody. Each add is expected to answer 0, so a field the encoding refuses
// fails the test here.
PostBody* MakeBody(uint32_t encoding, const std::vector<FieldSpec>& fields) {
  PostBody* body = Http_NewPostBody(POST_KIND_FIELDS, encoding);
  EXPECT_NE(body, nullptr);
  for (const FieldSpec& f : fields) {
    if (f.file)
      EXPECT_EQ(Http_AddPostFilePart(body, f.name.data(), Len(f.name), f.file_name.data(),
                                     Len(f.file_name), f.type.data(), Len(f.type), f.path.data(),
                                     Len(f.path)),
                0);
    else
      EXPECT_EQ(Http_AddPostField(body, f.name.data(), Len(f.name), f.value.data(), Len(f.value)),
                0);
  }
  return body;
}

// Runs an encoder with the piece size and answers the bytes; *announced gets
// the measured length.
std::string Encode(PostBody* body, int32_t piece, int32_t* announced, std::string* boundary) {
  BodyEncoder* e = Http_NewBodyEncoder(body, piece);
  EXPECT_NE(e, nullptr);
  if (!e) return {};
  *announced = Http_BodyEncodedLength(e);
  // Copied now because the encoder is freed before this function returns. An encoder without a
  // boundary gives an empty string.
  if (boundary) *boundary = e->boundary ? static_cast<const char*>(*e->boundary) : "";
  std::string out;
  int r;
  int rounds = 0;
  // The encoder answers -2 while more pieces follow and 0 after the last. The last piece can hold
  // bytes too, so output is taken before the result is looked at. The round limit turns an encoder
  // that never finishes into a failed check on r instead of a hang.
  do {
    r = Http_EncodeNextPiece(e);
    EXPECT_LE(e->output_count, piece);
    // Take the piece in two bites, as a sender that cannot take it all would.
    int32_t half = e->output_count / 2;
    out.append(reinterpret_cast<const char*>(e->output + e->output_start), size_t(half));
    Http_BodyEncoderConsume(e, half);
    // Start and count are read again after the first consume, since it moves both. For a piece of
    // 5 bytes, half is 2 and this takes the remaining 3; for a piece of 1 byte, half is 0 and this
    // takes it whole.
    out.append(reinterpret_cast<const char*>(e->output + e->output_start), size_t(e->output_count));
    Http_BodyEncoderConsume(e, e->output_count);
  } while (r == -2 && ++rounds < 100000);
  EXPECT_EQ(r, 0);
  Http_FreeBodyEncoder(e);
  return out;
}

class PostBodyTest : public PortDeviceTest {
 protected:
  // A file in the device root: its engine path.
  std::string MakeFile(const std::string& name, const std::string& bytes) {
    // Creating a directory that already exists is no error, so one test can make several files.
    std::filesystem::create_directories(root_ + "/files");
    // Binary mode keeps CR and LF bytes unchanged. The stream is a temporary, so it is flushed and
    // closed at the end of this statement, before an encoder opens the file.
    std::ofstream(root_ + "/files/" + name, std::ios::binary) << bytes;
    return "/" + name;
  }
};

TEST_F(PostBodyTest, UrlEncodedAndPlainText) {
  // The second value holds CR LF, a lone CR and a lone LF; each must come out as one %0D%0A. The
  // third pair sets the marks that stay unescaped against ones that must be escaped, with a byte
  // above 0x7F.
  std::vector<FieldSpec> fields = {
      {"q", "a b&c"}, {"t", "x\r\ny\rz\nw"}, {"s*-._", "%+=\xE9"}, {"empty", ""}};
  PostBody* body = MakeBody(POST_URL_ENCODED, fields);
  int32_t announced;
  std::string out = Encode(body, kPostPieceSize, &announced, nullptr);
  EXPECT_EQ(out, "q=a+b%26c&t=x%0D%0Ay%0D%0Az%0D%0Aw&s*-._=%25%2B%3D%E9&empty=");
  EXPECT_EQ(announced, Len(out));
  Http_ReleasePostBody(body);

  body = MakeBody(POST_TEXT_PLAIN, {{"name", "value"}});
  EXPECT_EQ(Encode(body, kPostPieceSize, &announced, nullptr), "name=value\r\n");
  // 4 for the name, 1 for the equals sign, 5 for the value and 2 for the closing CR LF.
  EXPECT_EQ(announced, 12);
  Http_ReleasePostBody(body);

  // File fields count only in multipart and one-part bodies.
  body = MakeBody(POST_URL_ENCODED, {{"a", "1"}});
  EXPECT_EQ(Http_AddPostFilePart(body, "f", 1, "x", 1, "", 0, "/x", 2), -1);
  Http_ReleasePostBody(body);
}

TEST_F(PostBodyTest, EncodingsAgreeWithPythonParseQsl) {
  PythonFiles files;
  ASSERT_TRUE(files.ok());
  // A fixed seed gives the same fields on every run, so a failure can be repeated.
  std::mt19937 random(116);
  std::vector<FieldSpec> fields;
  std::vector<FieldSpec> plain_fields;
  for (int i = 0; i < 40; ++i) {
    auto text = [&](bool plain) {
      std::string s;
      // Lengths run from 0 to 11, so empty names and values occur as well.
      size_t n = random() % 12;
      for (size_t k = 0; k < n; ++k) {
        char c = char(random() & 0xFF);
        // Plain text sends values unchanged: keep what parse_qsl would read
        // differently out of those.
        if (plain &&
            (c == '%' || c == '+' || c == '&' || c == '=' || c == '\r' || c == '\n' || c == ';'))
          c = 'x';
        s += c;
      }
      return s;
    };
    fields.push_back({text(false), text(false)});
    // The added letter means a plain-text name is never empty.
    plain_fields.push_back({text(true) + "n", text(true)});
  }
  int32_t announced;
  PostBody* url = MakeBody(POST_URL_ENCODED, fields);
  // A piece of 64 bytes is far smaller than the whole text, so fields and escapes have to carry
  // over from one piece to the next.
  std::string encoded = Encode(url, 64, &announced, nullptr);
  EXPECT_EQ(announced, Len(encoded));
  PostBody* plain = MakeBody(POST_TEXT_PLAIN, plain_fields);
  std::string plain_text = Encode(plain, kPostPieceSize, &announced, nullptr);
  EXPECT_EQ(announced, Len(plain_text));
  std::string url_path = files.Write("url.txt", encoded);
  std::string plain_path = files.Write("plain.txt", plain_text);
  bool ok = false;
  // Latin-1 maps each byte to one character and back, so arbitrary bytes pass through Python
  // unchanged. Plain text is split at CR LF instead of the ampersand; the empty piece after its
  // last CR LF is skipped by parse_qsl. The script prints one line of hex name and hex value for
  // each pair.
  std::string out = files.Run(
      "import sys, urllib.parse\n"
      "for path, sep in ((sys.argv[1], '&'), (sys.argv[2], '\\r\\n')):\n"
      "    text = open(path, 'rb').read().decode('latin-1')\n"
      "    for k, v in urllib.parse.parse_qsl(text, keep_blank_values=True, encoding='latin-1',\n"
      "                                       separator=sep):\n"
      "        sys.stdout.write(k.encode('latin-1').hex() + ' ' + v.encode('latin-1').hex() + "
      "'\\n')\n",
      url_path + " " + plain_path, &ok);
  ASSERT_TRUE(ok) << "python3 is needed as the reference";
  // Every line break is sent as CR LF.
  auto breaks = [](const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
      // On a CR LF pair this steps to the LF, so the pair yields one break and not two:
      // "a\r\nb\rc" becomes "a\r\nb\r\nc".
      if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
      if (s[i] == '\r' || s[i] == '\n')
        out += "\r\n";
      else
        out += s[i];
    }
    return out;
  };
  std::string expected;
  for (const FieldSpec& f : fields) {
    expected += Hex(breaks(f.name)) + " " + Hex(breaks(f.value)) + "\n";
  }
  // No line-break conversion is needed here, because the generator already replaced CR and LF in
  // these fields.
  for (const FieldSpec& f : plain_fields) expected += Hex(f.name) + " " + Hex(f.value) + "\n";
  EXPECT_EQ(out, expected);
  Http_ReleasePostBody(url);
  Http_ReleasePostBody(plain);
}

TEST_F(PostBodyTest, MultipartAnnouncesItsLengthAndPythonEmailReadsItBack) {
  std::mt19937 random(6116);
  std::string content;
  // Random bytes include zeros and line breaks, so file content that was treated as text or cut at
  // a zero would show up.
  for (int i = 0; i < 5000; ++i) content += char(random() & 0xFF);
  std::string path = MakeFile("photo.bin", content);
  // The mix covers quotes and line breaks in a value, a file with a type, a file without one,
  // which must get application/octet-stream, and a name that needs escaping inside its quoted
  // header parameter.
  std::vector<FieldSpec> fields = {
      {"title", "Holiday \"pictures\""},
      {"photo", "", true, "photo.bin", "image/x-test", path},
      {"note", "line one\r\nline two"},
      {"raw", "", true, "empty type.dat", "", MakeFile("small.txt", "tiny")},
      {"na\"me\r\n", "quoted"},
  };
  PostBody* body = MakeBody(POST_MULTIPART, fields);
  EXPECT_NE(body->kind & POST_KIND_FILE, 0u);
  PythonFiles files;
  ASSERT_TRUE(files.ok());
  // One body serves all three rounds, each with a new encoder. At 17 bytes even a single header
  // line is longer than a piece, so headers must be split as well as content.
  for (int32_t piece : {kPostPieceSize, 17, 4096}) {
    int32_t announced;
    std::string boundary;
    std::string out = Encode(body, piece, &announced, &boundary);
    EXPECT_EQ(announced, Len(out)) << piece;
    ASSERT_EQ(boundary.size(), size_t(kPostBoundaryLength));
    for (char c : boundary) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << boundary;
    // The first delimiter stands at the very start, with no CR LF before it.
    EXPECT_EQ(out.compare(0, 2 + boundary.size(), "--" + boundary), 0);
    EXPECT_NE(out.find("Content-Type: application/octet-stream\r\n"), std::string::npos);
    EXPECT_NE(out.find("name=\"na%22me%0D%0A\""), std::string::npos);
    // The encoder yields only the body, so the header naming the boundary is put in front to make
    // a message the email parser can split.
    std::string message =
        "Content-Type: multipart/form-data; boundary=" + boundary + "\r\n\r\n" + out;
    std::string message_path = files.Write("form.eml", message);
    bool ok = false;
    std::string parsed = files.Run(
        "import sys, email, email.policy\n"
        "msg = email.message_from_bytes(open(sys.argv[1], 'rb').read(), "
        "policy=email.policy.HTTP)\n"
        "assert msg.is_multipart() and not msg.defects, msg.defects\n"
        "for part in msg.iter_parts():\n"
        "    name = part.get_param('name', header='content-disposition')\n"
        "    fname = part.get_filename() or ''\n"
        "    ctype = part['Content-Type'] or ''\n"
        "    data = part.get_payload(decode=True)\n"
        "    sys.stdout.write('%s|%s|%s|%s\\n' % (name, fname, ctype, data.hex()))\n",
        message_path, &ok);
    ASSERT_TRUE(ok) << "python3 could not read the form back";
    std::string expected;
    for (const FieldSpec& f : fields) {
      // The email parser does not undo percent escapes, so the name is expected in its escaped
      // form.
      std::string name = f.name == "na\"me\r\n" ? "na%22me%0D%0A" : f.name;
      if (f.file) {
        std::string bytes = f.path == path ? content : "tiny";
        expected += name + "|" + f.file_name + "|" +
                    (f.type.empty() ? "application/octet-stream" : f.type) + "|" + Hex(bytes) +
                    "\n";
      } else {
        // A text field has neither file name nor content type, so both columns are empty: "note"
        // gives note, three bars and the hex value.
        expected += name + "||" + "|" + Hex(f.value) + "\n";
      }
    }
    EXPECT_EQ(parsed, expected) << piece;
  }
  // The same body flattened in one buffer.
  MemHandle flat;
  int32_t flat_length;
  ASSERT_EQ(Http_FlattenPostBody(body, &flat, &flat_length), 0);
  // The handle is dereferenced once to reach the bytes, and the length is passed because the file
  // content can hold zeros.
  std::string flat_text(static_cast<const char*>(*flat), size_t(flat_length));
  EXPECT_GT(flat_length, Len(content));
  EXPECT_NE(flat_text.find(content), std::string::npos);
  Mem_FreeBuffer(flat);
  Http_ReleasePostBody(body);
}

TEST_F(PostBodyTest, FilesOutsideTheRootOrMissingGiveNothing) {
  // One path climbs out of the device root and one names no file. In both cases encoding still
  // ends normally and the announced length still matches.
  for (const char* path : {"/../../etc/passwd", "/missing.txt"}) {
    PostBody* body = MakeBody(POST_MULTIPART, {{"f", "", true, "passwd", "text/plain", path}});
    int32_t announced;
    std::string boundary;
    std::string out = Encode(body, kPostPieceSize, &announced, &boundary);
    EXPECT_EQ(announced, Len(out));
    EXPECT_EQ(out.find("root:"), std::string::npos);
    // The first CR LF ends the last part header, the second is the blank line, and the third
    // belongs to the closing delimiter, so there are zero content bytes between them.
    EXPECT_NE(out.find("\r\n\r\n\r\n--" + boundary + "--\r\n"), std::string::npos) << out;
    Http_ReleasePostBody(body);
  }
}

TEST_F(PostBodyTest, OnePartRawBodiesAndEquality) {
  int32_t announced;
  PostBody* one = MakeBody(POST_ONE_PART, {{"a", "first value"}, {"b", "ignored"}});
  // Only the first field counts, and its value travels without name or delimiter.
  EXPECT_EQ(Encode(one, kPostPieceSize, &announced, nullptr), "first value");
  Http_ReleasePostBody(one);
  std::string path = MakeFile("whole.txt", "the whole file");
  one = MakeBody(POST_ONE_PART, {{"f", "", true, "whole.txt", "text/plain", path}});
  // With pieces of at most 8 bytes, these 14 bytes need at least two.
  EXPECT_EQ(Encode(one, 8, &announced, nullptr), "the whole file");
  EXPECT_EQ(announced, 14);

  // Raw bodies.
  PostBody* raw = Http_NewPostBody(POST_KIND_RAW, POST_MULTIPART);
  // Raw multipart data has to begin with a delimiter line. The refusal leaves the body unset,
  // which is why the valid data below is still accepted.
  EXPECT_EQ(Http_SetPostData(raw, "not a boundary\r\n", 16), -8);
  EXPECT_EQ(Http_AddPostField(raw, "a", 1, "b", 1), -1);
  const std::string multipart =
      "--xyz\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--xyz--\r\n";
  EXPECT_EQ(Http_SetPostData(raw, multipart.data(), Len(multipart)), 0);
  EXPECT_EQ(Http_SetPostData(raw, multipart.data(), Len(multipart)), -1);  // once only
  std::string boundary;
  // The boundary is taken from the data itself: the leading "--xyz" gives "xyz", and the bytes go
  // out unchanged.
  EXPECT_EQ(Encode(raw, 6, &announced, &boundary), multipart);
  EXPECT_EQ(boundary, "xyz");
  EXPECT_EQ(std::strlen(kPostRawBoundary), 42u);
  // Raw bytes of a type no encoding names (a plug-in's own body) travel as
  // they stand.
  for (uint32_t encoding : {0u, 3u}) {
    PostBody* bytes = Http_NewPostBody(POST_KIND_RAW, encoding);
    // The explicit length carries the zero byte in the middle; measured as a C string, this would
    // be 3 bytes.
    ASSERT_EQ(Http_SetPostData(bytes, "abc\0def", 7), 0);
    EXPECT_EQ(Encode(bytes, 6, &announced, nullptr), std::string("abc\0def", 7)) << encoding;
    EXPECT_EQ(announced, 7);
    Http_ReleasePostBody(bytes);
  }

  PostBody* fields = MakeBody(POST_URL_ENCODED, {{"a", "1"}});
  EXPECT_EQ(Http_SetPostData(fields, "x", 1), -1);
  PostBody* same = MakeBody(POST_URL_ENCODED, {{"a", "1"}});
  PostBody* other = MakeBody(POST_URL_ENCODED, {{"a", "2"}});
  PostBody* other_encoding = MakeBody(POST_TEXT_PLAIN, {{"a", "1"}});
  EXPECT_EQ(Http_PostBodyEqual(fields, same), 1);
  EXPECT_EQ(Http_PostBodyEqual(fields, other), 0);
  EXPECT_EQ(Http_PostBodyEqual(fields, other_encoding), 0);
  // A body equals itself even though it holds a file part; the comparison with a separate but
  // identical copy below does not.
  EXPECT_EQ(Http_PostBodyEqual(one, one), 1);
  PostBody* copy = MakeBody(POST_ONE_PART, {{"f", "", true, "whole.txt", "text/plain", path}});
  EXPECT_EQ(Http_PostBodyEqual(one, copy), 0);  // a file part is never equal to another body
  // Retain answers the same pointer and adds a reference. The release below drops the count back
  // to 1, and the loop at the end gives up the last one.
  EXPECT_EQ(Http_RetainPostBody(same), same);
  EXPECT_EQ(same->ref_count, 2);
  Http_ReleasePostBody(same);

  // Encoding 3 passes raw bytes but has no form for fields. The encoder is still created; the
  // failure appears as -1 from both the length and the first piece.
  PostBody* unknown = MakeBody(3, {{"a", "1"}});
  BodyEncoder* e = Http_NewBodyEncoder(unknown, kPostPieceSize);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(Http_BodyEncodedLength(e), -1);
  EXPECT_EQ(Http_EncodeNextPiece(e), -1);
  Http_FreeBodyEncoder(e);
  PostBody* empty = MakeBody(POST_MULTIPART, {});
  // Multipart without fields gives no bytes at all, not even a closing delimiter.
  EXPECT_EQ(Encode(empty, kPostPieceSize, &announced, nullptr), "");
  for (PostBody* b : {one, raw, fields, same, other, other_encoding, copy, unknown, empty})
    Http_ReleasePostBody(b);
}

// A loopback server that records one request's body.
class RecordingServer {
 public:
  RecordingServer() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    // The port is left at zero, so the system picks a free one and getsockname reads it back. On
    // failure port_ stays 0, which the test checks, and no thread starts. Listening begins before
    // the thread does, so a client may connect before accept is reached.
    if (bind(listener_, reinterpret_cast<sockaddr*>(&a), size) != 0 || listen(listener_, 1) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &size) != 0)
      return;
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~RecordingServer() {
    // The thread uses the listening socket, so it is joined before the socket is closed. Serve
    // waits in accept until a client connects; a started server therefore needs one connection
    // before this or Wait can return.
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) close(listener_);
  }
  int port() const { return port_; }
  // Waits for the request; answers its head and body.
  void Wait() {
    // The join also orders the thread's writes to head and body before the caller's reads, so no
    // lock is needed. Read those two only after this returns.
    if (thread_.joinable()) thread_.join();
  }
  std::string head, body;

 private:
  void Serve() {
    int c = accept(listener_, nullptr, nullptr);
    if (c < 0) return;
    std::string all;
    char chunk[4096];
    // npos means the end of the head has not arrived yet; afterwards this is the total byte count
    // of head and body.
    size_t need = std::string::npos;
    for (;;) {
      ssize_t n = recv(c, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      all.append(chunk, size_t(n));
      size_t end = all.find("\r\n\r\n");
      if (end == std::string::npos) continue;
      if (need == std::string::npos) {
        size_t at = all.find("Content-Length: ");
        // 16 is the length of "Content-Length: ", and stoul stops at the CR after the digits. With
        // the head's end found at 150 and a length of 300, need becomes 300 + 150 + 4 = 454.
        // Without the header, the request counts as complete after its head.
        need = at == std::string::npos ? 0 : std::stoul(all.substr(at + 16));
        need += end + 4;
      }
      if (all.size() >= need) break;
    }
    size_t end = all.find("\r\n\r\n");
    if (end != std::string::npos) {
      // The CR LF of the last header line is kept, so a search for the end of a header's value
      // succeeds even when that header comes last.
      head = all.substr(0, end + 2);
      body = all.substr(end + 4);
    }
    const char answer[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    // The terminating zero is not sent. MSG_NOSIGNAL makes a closed connection an error result
    // here instead of a signal that would end the test process.
    send(c, answer, sizeof answer - 1, MSG_NOSIGNAL);
    close(c);
  }
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

TEST_F(PostBodyTest, MultipartMatchesWhatCurlSends) {
  ASSERT_EQ(system("curl --version >/dev/null 2>&1"), 0) << "curl is not installed";
  std::string path = MakeFile("notes.txt", "some notes\r\nand more\n");
  RecordingServer server;
  ASSERT_NE(server.port(), 0);
  // The empty Expect header stops curl from asking for a 100 Continue answer, which this server
  // never sends. The type is given outright so that it does not depend on curl's own guess from
  // the file name.
  std::string command =
      "curl -s -o /dev/null -H 'Expect:' -F 'greeting=hello world' "
      "-F 'upload=@" +
      root_ +
      "/files/notes.txt;type=text/plain' "
      "http://127.0.0.1:" +
      std::to_string(server.port()) + "/form";
  ASSERT_EQ(system(command.c_str()), 0);
  server.Wait();
  size_t at = server.head.find("boundary=");
  ASSERT_NE(at, std::string::npos) << server.head;
  // 9 is the length of "boundary="; the value runs from there to the end of its header line.
  std::string curl_boundary = server.head.substr(at + 9, server.head.find("\r\n", at) - at - 9);

  PostBody* body = MakeBody(
      POST_MULTIPART,
      {{"greeting", "hello world"}, {"upload", "", true, "notes.txt", "text/plain", path}});
  int32_t announced;
  std::string boundary;
  std::string ours = Encode(body, kPostPieceSize, &announced, &boundary);
  Http_ReleasePostBody(body);
  // The two senders choose different boundaries, so both are replaced by one word before
  // comparing. The two dashes in front of each delimiter are outside the boundary and stay in the
  // comparison.
  auto replace = [](std::string s, const std::string& from) {
    for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p))
      s.replace(p, from.size(), "BOUNDARY");
    return s;
  };
  // Everything else must match byte for byte, including the order and spelling of the part
  // headers.
  EXPECT_EQ(replace(ours, boundary), replace(server.body, curl_boundary));
}

}  // namespace
