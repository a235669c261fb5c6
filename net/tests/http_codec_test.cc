// Base64 and quoted-printable, against known answers and python3's base64,
// binascii and quopri on random data.
#include "net/http_codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/mem.h"
#include "net/tests/python_files.h"

namespace {

// Runs the codec in both directions, mostly through Encode and Decode, which ask for the size
// first and then fill a buffer of exactly that size. DecodeQp strings together the one-line calls
// of the quoted-printable decoder. The Python comparisons write all blobs end to end into one file
// and pass their lengths as arguments; the script cuts the file up again and prints one line per
// blob, read back in the same order. Fixed seeds make the random data repeat from run to run.
int32_t Len(const std::string& s) {
  return static_cast<int32_t>(s.size());
}

// A view into the string, valid only while the string lives and stays unchanged.
const uint8_t* Bytes(const std::string& s) {
  return reinterpret_cast<const uint8_t*>(s.data());
}

// The null output makes the first call measure only; the second must report the same size. "?" is
// outside the Base64 alphabet, so a character left unwritten shows in the comparison.
std::string Encode(const std::string& data, int32_t line_length = 0,
                   const char* separator = nullptr) {
  int32_t size = Http_Base64Encode(nullptr, Bytes(data), Len(data), nullptr, line_length,
                                   separator);
  std::string out(size_t(size), '?');
  EXPECT_EQ(Http_Base64Encode(out.data(), Bytes(data), Len(data), nullptr, line_length, separator),
            size);
  return out;
}

// Measures with a null output, then decodes with the measured size as the capacity, so a count
// that is too small would lose bytes.
std::string Decode(const std::string& text, const char* separator = nullptr) {
  int32_t size = Http_Base64Decode(text.data(), Len(text), nullptr, 0, separator, nullptr);
  std::string out(size_t(size), '?');
  EXPECT_EQ(Http_Base64Decode(text.data(), Len(text), reinterpret_cast<uint8_t*>(out.data()),
                              size, separator, nullptr),
            size);
  return out;
}

// Every quoted-printable line of the text, decoded call by call.
std::string DecodeQp(const std::string& text) {
  std::string out;
  std::vector<uint8_t> line(text.size() + 1);
  int32_t at = 0;
  while (at < Len(text)) {
    int32_t n = 0;
    int32_t used = Http_QuotedPrintableDecode(text.data() + at, Len(text) - at, line.data(), &n);
    // Zero means no complete line is left. Stopping here also prevents an endless loop, as the
    // position would no longer move.
    if (used == 0) break;
    out.append(reinterpret_cast<const char*>(line.data()), size_t(n));
    at += used;
  }
  return out;
}

// The generator is passed by pointer so that its state moves on and successive blobs differ.
std::string RandomBytes(std::mt19937* random, size_t n) {
  std::string s(n, '\0');
  for (char& c : s) c = char((*random)() & 0xFF);
  return s;
}

TEST(Base64, Rfc4648Vectors) {
  struct Case {
    const char* data;
    const char* text;
  };
  const Case cases[] = {{"", ""},          {"f", "Zg=="},         {"fo", "Zm8="},
                        {"foo", "Zm9v"},   {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
                        {"foobar", "Zm9vYmFy"}};
  for (const Case& c : cases) {
    EXPECT_EQ(Encode(c.data), c.text);
    EXPECT_EQ(Decode(c.text), c.data);
    StrBuf buf = Http_Base64ToBuf(Bytes(c.data), Len(c.data));
    ASSERT_NE(buf, nullptr);
    EXPECT_STREQ(static_cast<const char*>(*buf), c.text);
    Mem_FreeBuffer(buf);
  }
}

TEST(Base64, LinesSeparatorsAndAppends) {
  EXPECT_EQ(Encode("abc"), "YWJj");
  // The separator follows every line, the last one included. Lines may break inside a group of
  // four: below, a length of 6 splits YWJjZA== into "YWJjZA" and "==".
  EXPECT_EQ(Encode("abc", 4, "\r\n"), "YWJj\r\n");
  EXPECT_EQ(Encode("abcd", 4, "\r\n"), "YWJj\r\nZA==\r\n");
  EXPECT_EQ(Encode("abcd", 6, "|"), "YWJjZA|==|");
  EXPECT_EQ(Encode("", 4, "\r\n"), "");
  // Decoding: the separator is skipped, other bytes outside the alphabet
  // too, and "=" ends the data.
  EXPECT_EQ(Decode("YWJj\r\nZA==\r\n", "\r\n"), "abcd");
  // Padding isn't required: "ZA" carries 12 bits, enough for the one byte "d".
  EXPECT_EQ(Decode("YW Jj\nZA"), "abcd");
  EXPECT_EQ(Decode("YWJj=ZA=="), "abc");
  // A single character carries 6 bits, less than a byte, so nothing comes out.
  EXPECT_EQ(Decode("Y"), "");
  uint8_t small[2];
  EXPECT_EQ(Http_Base64Decode("YWJj", 4, small, 2, nullptr, nullptr), 2);  // the capacity holds
  EXPECT_EQ(small[0], 'a');
  EXPECT_EQ(small[1], 'b');

  uint8_t out[16];
  // Goes in as the capacity and comes back as the number of bytes written; the return value counts
  // the characters read.
  int32_t length = 16;
  EXPECT_EQ(Http_Base64DecodeLines("YWJj\r\nZA==", 10, out, &length), 10);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), size_t(length)), "abcd");
  length = 1;
  Http_Base64DecodeLines("YWJj\r\nZA==", 10, out, &length);
  EXPECT_EQ(length, 1);

  // Another alphabet (URL-safe) through its own table.
  const char* url_safe = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  // These 16 bits split into 62, 63 and 60, so both characters that differ from the standard
  // alphabet appear: "-", "_" and then "8".
  const uint8_t data[] = {0xFB, 0xFF};
  char text[8];
  ASSERT_EQ(Http_Base64Encode(text, data, 2, url_safe, 0, nullptr), 4);
  EXPECT_EQ(std::string(text, 4), "-_8=");
  uint8_t table[256];
  // The table is indexed by byte value and holds 0xFF for characters outside the alphabet, which
  // is why "+" is rejected here.
  Http_Base64DecodeTable(url_safe, table);
  EXPECT_EQ(table[uint8_t('-')], 62);
  EXPECT_EQ(table[uint8_t('+')], 0xFF);
  uint8_t back[2];
  EXPECT_EQ(Http_Base64Decode(text, 4, back, 2, nullptr, table), 2);
  EXPECT_EQ(back[0], 0xFB);
  EXPECT_EQ(back[1], 0xFF);

  StrBuf buf = Str_BufFromCStr("Basic ");
  StrBuf user = Str_BufFromCStr("Aladdin:open sesame");
  StrBuilder b;
  Str_BuilderBegin(buf, &b);
  // Each append is encoded and padded on its own, so the result has "==" in the middle. The source
  // buffer is not consumed and is freed separately below.
  EXPECT_NE(Http_AppendBase64Buf(buf, &b, user), 0);
  EXPECT_NE(Http_AppendBase64Text(buf, &b, "!"), 0);
  Str_BuilderEnd(buf, &b);
  EXPECT_STREQ(static_cast<const char*>(*buf), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==IQ==");
  Mem_FreeBuffer(buf);
  Mem_FreeBuffer(user);
}

TEST(Base64, AgreesWithPythonOnRandomData) {
  PythonFiles files;
  ASSERT_TRUE(files.ok());
  std::mt19937 random(20261212);
  std::vector<std::string> blobs;
  std::string all, lengths;
  // 57 bytes fill exactly one line of 76 characters, so 56, 57 and 58 test both sides of the line
  // break.
  for (size_t n : {0, 1, 2, 3, 4, 5, 56, 57, 58, 100, 255, 1000, 4099}) {
    blobs.push_back(RandomBytes(&random, n));
    all += blobs.back();
    lengths += " " + std::to_string(n);
  }
  std::string data_path = files.Write("data.bin", all);
  bool ok = false;
  std::string reference = files.Run(
      "import base64, sys\n"
      "data = open(sys.argv[1], 'rb').read()\n"
      "at = 0\n"
      "for n in map(int, sys.argv[2:]):\n"
      "    blob = data[at:at + n]; at += n\n"
      "    sys.stdout.write(base64.b64encode(blob).decode() + ' ' +\n"
      "                     base64.encodebytes(blob).decode().replace('\\n', '|') + '\\n')\n",
      data_path + lengths, &ok);
  ASSERT_TRUE(ok) << "python3 is needed as the reference";
  // Each line holds the plain form, a blank and the wrapped form with "|" for its line breaks.
  // Base64 contains no blank, so the first one divides them, even for the empty blob, whose line
  // is a single blank.
  std::istringstream lines(reference);
  for (const std::string& blob : blobs) {
    std::string plain, lined;
    std::getline(lines, plain);
    size_t space = plain.find(' ');
    ASSERT_NE(space, std::string::npos);
    lined = plain.substr(space + 1);
    plain = plain.substr(0, space);
    EXPECT_EQ(Encode(blob), plain) << blob.size();
    EXPECT_EQ(Encode(blob, 76, "|"), lined) << blob.size();  // 76 characters a line
    EXPECT_EQ(Decode(plain), blob) << blob.size();
    EXPECT_EQ(Decode(lined, "|"), blob) << blob.size();
  }
}

TEST(QuotedPrintable, LineRules) {
  struct Case {
    const char* in;
    int32_t used;
    const char* out;
  };
  // "used" is the input consumed by one call, line break included: "soft=" and CR LF make 7, and
  // "next" waits for another call. A lone LF doesn't end a line, and without CR LF nothing is
  // consumed.
  const Case cases[] = {
      {"=41=3D\r\n", 8, "A=\r\n"},
      {"soft=\r\nnext\r\n", 7, "soft"},          // a soft break writes no line break
      {"a b\t\r\n", 6, "a b\r\n"},                // trailing blanks are dropped
      {"tail  \t \r\nx", 10, "tail\r\n"},
      {"=3d=3D\r\n", 8, "==\r\n"},                // hex digits in either case
      {"=4g=\r\n", 6, "=4g"},                     // no escape: "=" and the rest as it comes
      {"=\x80x\nz\r\n", 7, "=xz\r\n"},            // bytes outside the printable range dropped
      {"a=20\r\n", 6, "a \r\n"},
      {"no line end", 0, ""},
      {"", 0, ""},
  };
  for (const Case& c : cases) {
    // Starts at -1 to show that the decoder sets it even when it consumes nothing.
    int32_t n = -1;
    uint8_t out[64];
    int32_t length = int32_t(std::strlen(c.in));
    EXPECT_EQ(Http_QuotedPrintableDecode(c.in, length, out, &n), c.used) << c.in;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), size_t(n)), c.out) << c.in;
  }
}

TEST(QuotedPrintable, AgreesWithPythonOnRandomData) {
  PythonFiles files;
  ASSERT_TRUE(files.ok());
  std::mt19937 random(38);
  std::string all, lengths;
  std::vector<std::string> blobs;
  // 75, 76 and 77 lie around the 76-character limit at which Python inserts soft breaks.
  for (size_t n : {1, 2, 75, 76, 77, 300, 2000}) {
    // Mostly text with blanks and line breaks, some binary.
    std::string blob = RandomBytes(&random, n);
    for (char& c : blob) {
      // Of eight values, four give a letter and one each a blank, a line break and "="; 7 keeps
      // the random byte.
      uint32_t r = random() % 8;
      if (r < 4) c = char('a' + random() % 26);
      if (r == 4) c = ' ';
      if (r == 5) c = random() % 2 ? '\r' : '\n';
      if (r == 6) c = '=';
    }
    blobs.push_back(blob);
    all += blob;
    lengths += " " + std::to_string(n);
  }
  std::string data_path = files.Write("data.bin", all);
  bool ok = false;
  std::string reference = files.Run(
      "import binascii, quopri, sys\n"
      "data = open(sys.argv[1], 'rb').read()\n"
      "at = 0\n"
      "for n in map(int, sys.argv[2:]):\n"
      "    blob = data[at:at + n]; at += n\n"
      "    text = binascii.b2a_qp(blob, quotetabs=False, istext=False)\n"
      "    assert quopri.decodestring(text) == blob\n"
      "    sys.stdout.write(text.hex() + '\\n')\n",
      data_path + lengths, &ok);
  ASSERT_TRUE(ok) << "python3 is needed as the reference";
  // The text travels as hex because it may contain line breaks of its own, which would upset
  // reading by line.
  std::istringstream lines(reference);
  for (const std::string& blob : blobs) {
    std::string hex;
    std::getline(lines, hex);
    std::string text;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) text += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    // Lines end in CR LF on the wire; the last line gets one so that it is decoded.
    std::string wire;
    // istext=False makes Python escape the CR and LF of the data, so the raw line breaks found
    // here are only its soft breaks.
    for (char c : text) {
      if (c == '\n') wire += '\r';
      wire += c;
    }
    wire += "\r\n";
    std::string decoded = DecodeQp(wire);
    ASSERT_GE(decoded.size(), 2u);
    // Removes the CR LF that was added to the wire text and isn't part of the blob; the check
    // above keeps the subtraction from wrapping around.
    EXPECT_EQ(decoded.substr(0, decoded.size() - 2), blob) << blob.size();
  }
}

}  // namespace
