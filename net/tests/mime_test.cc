// The MIME type registry, Content-Type values and the content sniffers.
#include "net/mime.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/charset.h"
#include "base/mem.h"

namespace {

// A const char* is accepted too, through a temporary string, and counts up to its terminator.
int32_t Len(const std::string& s) {
  return static_cast<int32_t>(s.size());
}

// Each test gets its own store and registry, so types registered in one test are not seen by
// another and new ids start from the same number each time.
class Mime : public testing::Test {
 protected:
  void SetUp() override {
    // The registry works on the store, so the store is set up first and torn down last.
    ASSERT_EQ(Coll_TreeInit(&store_), 1);
    ASSERT_EQ(Mime_InitRegistry(&registry_, &store_), 1);
  }
  void TearDown() override {
    Mime_TermRegistry(&registry_);
    Coll_TreeTerm(&store_);
  }
  // The extra flags are added to the lookup kind; the tests use this for the wildcard fallback.
  int32_t ByName(const std::string& name, uint32_t extra = 0) {
    return Mime_LookupType(&registry_, name.data(), Len(name), MIME_BY_NAME | extra);
  }
  int32_t ByExtension(const std::string& ext, uint32_t key = 0) {
    return Mime_LookupType(&registry_, ext.data(), Len(ext), MIME_BY_EXTENSION | key);
  }
  TreeStore store_;
  MimeRegistry registry_;
};

TEST_F(Mime, BuiltInTypes) {
  EXPECT_EQ(registry_.next_id, 20001);
  for (int32_t id = 0; id < MIME_BUILTIN_COUNT; ++id) {
    std::string name = Mime_GetTypeName(&registry_, id);
    uint32_t flags = kMimeTypeRecords[id].flags;
    EXPECT_EQ(ByName(name), flags & MIME_CLASS_WILDCARD ? -1 : id) << name;
    EXPECT_EQ(Mime_LookupBuiltinType(name.data(), Len(name))->id, id);
    EXPECT_EQ(Mime_TestTypeFlags(&registry_, id, 0xFFFFFFFF), flags);
    EXPECT_EQ(Mime_TestNameFlags(&registry_, name.data(), Len(name), 0xFFFFFFFF), flags) << name;
  }
  EXPECT_STREQ(Mime_GetTypeName(&registry_, 10), "text/html");
  EXPECT_STREQ(Mime_GetTypeName(&registry_, 87), "application/x-binary-javascript");
  EXPECT_STREQ(Mime_GetTypeName(&registry_, 500), "*/*");
  EXPECT_EQ(Mime_TestTypeFlags(&registry_, 500, 0xFF), 0u);
  struct FlagRow {
    int32_t id;
    uint32_t flags;
  };
  // Pins the low eight flag bits of single ids by number, so a reordered type table is noticed
  // even where the loop above still agrees with itself.
  const FlagRow flags[] = {{0, 0x80},  {1, 0x81},  {3, 0x82},  {8, 0xC0},  {10, 0x09},
                           {11, 0x0D}, {39, 0x0D}, {12, 0x01}, {13, 0x05}, {14, 0x02},
                           {25, 0x40}, {36, 0x15}, {40, 0x04}, {41, 0x14}, {56, 0x60},
                           {59, 0x20}, {24, 0},    {42, 0},    {44, 0},    {62, 0}};
  for (const FlagRow& row : flags) {
    EXPECT_EQ(Mime_TestTypeFlags(&registry_, row.id, 0xFF), row.flags) << row.id;
  }
  // The test returns the masked bits themselves, not 0 or 1.
  EXPECT_EQ(Mime_TestTypeFlags(&registry_, 36, MIME_CLASS_WML), uint32_t{MIME_CLASS_WML});
}

TEST_F(Mime, NameLookups) {
  struct Row {
    const char* name;
    int32_t exact;
    int32_t fallback;
  };
  const Row rows[] = {
      {"Text/HTML", 10, 10}, {"x-unknown/y", -1, 0}, {"image/x-unknown", -1, 3}, {"text/*", -1, 1},
      {"*/*", -1, 0},        {"image/*", -1, 3},     {"plain", -1, 0},           {"", -1, 0},
      {"text/html ", -1, 1},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ByName(row.name), row.exact) << row.name;
    EXPECT_EQ(ByName(row.name, MIME_FALLBACK), row.fallback) << row.name;
  }
  // In a lookup by id the length argument is the id and comes straight back; the text is not
  // looked at.
  EXPECT_EQ(Mime_LookupType(&registry_, "ignored", 12345, MIME_BY_ID), 12345);
  EXPECT_EQ(Mime_LookupType(&registry_, "text/html", 9, 8), -1);
}

TEST_F(Mime, ExtensionLookups) {
  for (int32_t i = 0; i < kMimeExtensionCount; ++i) {
    const MimeExtensionRecord& r = kMimeExtensionRecords[i];
    // The extension names lie in one shared character array, so each one is cut out by offset and
    // length.
    std::string ext(kMimeExtensionNames + r.name_offset, r.length);
    EXPECT_EQ(ByExtension(ext), r.type) << ext;
  }
  EXPECT_EQ(kMimeExtensionCount, 69);
  EXPECT_EQ(ByExtension("HTML"), 10);
  EXPECT_EQ(ByExtension("JpG"), 15);
  EXPECT_EQ(ByExtension("html", 0x10000), -1) << "no mapping with that key";
  EXPECT_EQ(ByExtension("docx"), -1);
  EXPECT_EQ(ByExtension(""), -1);
}

TEST_F(Mime, Registration) {
  // Blanks and tabs, also several in a row, separate the extensions. The id -1 asks for the next
  // free number, which is 20001 in a new registry.
  EXPECT_EQ(Mime_RegisterType(&registry_, "application/x-first", "fst  FST2\tf3", -1, 0x01, 0),
            20001);
  EXPECT_EQ(Mime_RegisterType(&registry_, "application/x-second", nullptr, -1, 0, 0), 20002);
  EXPECT_EQ(ByName("APPLICATION/X-FIRST"), 20001);
  EXPECT_EQ(ByExtension("fst"), 20001);
  EXPECT_EQ(ByExtension("fst2"), 20001);
  EXPECT_EQ(ByExtension("f3"), 20001);
  EXPECT_STREQ(Mime_GetTypeName(&registry_, 20002), "application/x-second");
  EXPECT_EQ(Mime_TestTypeFlags(&registry_, 20001, 0xFF), 0x01u);

  // The shell hands some media types to other programs: a registration at
  // the front shadows the built-in name, the built-in id keeps its own.
  static const char kMpeg[] = "audio/mpeg";
  int32_t id = Mime_RegisterType(&registry_, kMpeg, "mp3", -1, 0x100, 1);
  EXPECT_EQ(ByName("audio/mpeg"), id);
  EXPECT_EQ(ByExtension("mp3"), id) << "the existing mapping is overwritten";
  EXPECT_STREQ(Mime_GetTypeName(&registry_, 55), "audio/mpeg");
  // Flags looked up by id and by name now differ: id 55 keeps its empty flags, while the name
  // leads to the new entry in front with 0x100.
  EXPECT_EQ(Mime_TestTypeFlags(&registry_, 55, 0xFFFF), 0u);
  EXPECT_EQ(Mime_TestNameFlags(&registry_, kMpeg, 10, 0xFFFF), 0x100u);
  // At the end, a duplicate never wins.
  EXPECT_GT(Mime_RegisterType(&registry_, "text/html", nullptr, -1, 0, 0), 20000);
  EXPECT_EQ(ByName("text/html"), 10);
  // A new major with its wildcard entry; a null name goes under "*".
  int32_t any = Mime_RegisterType(&registry_, "chemical/*", nullptr, -1, 0x80, 0);
  // The fallback finds wildcards added at run time too, so an unknown chemical type gets this
  // entry and not id 0.
  EXPECT_EQ(ByName("chemical/x-pdb", MIME_FALLBACK), any);
  int32_t nameless = Mime_RegisterType(&registry_, nullptr, "zzz", 777, 0, 0);
  // An id given by the caller is used as it is, even below the range of the numbers handed out.
  EXPECT_EQ(nameless, 777);
  EXPECT_EQ(ByExtension("zzz"), 777);
  EXPECT_STREQ(Mime_GetTypeName(&registry_, 777), "*/*");
}

TEST_F(Mime, ContentType) {
  struct Row {
    const char* value;
    int result;
    int32_t type;
    int32_t charset;
  };
  // A ";" inside quotes does not start a parameter, so the EUC-JP rows must not yield that
  // charset. An unclosed quote runs to the end of the value. An unknown charset does not end the
  // search: after "bogus" the later utf-8 is taken. A missing type still lets the charset through.
  const Row rows[] = {
      {"text/html; charset=Shift_JIS", 1, 10, CS_SHIFT_JIS},
      {"text/html; charset=\"Shift_JIS\"", 1, 10, CS_SHIFT_JIS},
      {"  TEXT/HTML  ;CHARSET = utf-8 ", 1, 10, CS_UTF8},
      {"text/plain; format=\"a;charset=EUC-JP\"; charset=iso-8859-1", 1, 12, CS_ISO_8859_1},
      {"text/plain; name=\"x\\\";charset=EUC-JP\"", 1, 12, -1},
      {"text/plain; charset=\"utf-8", 1, 12, CS_UTF8},
      {"text/plain; charset=bogus; charset=utf-8", 1, 12, CS_UTF8},
      {"text/plain; charset=", 1, 12, -1},
      {"text/plain; charset", 1, 12, -1},
      {"text/plain; charset=\"\"", 1, 12, -1},
      {"text/plain; xcharset=utf-8", 1, 12, -1},
      {"application/x-unknown", 1, -1, -1},
      {"   ", 1, -1, -1},
      {"", 0, 99, 99},
      {";charset=utf-8", 1, -1, CS_UTF8},
  };
  for (const Row& row : rows) {
    // 99 is no expected answer, so it shows whether the parser wrote anything. The empty value
    // returns 0 and leaves both untouched, while blanks alone return 1 and set both to -1.
    int32_t type = 99;
    int32_t charset = 99;
    EXPECT_EQ(Mime_ParseContentType(&registry_, row.value, Len(row.value), &type, &charset),
              row.result)
        << row.value;
    EXPECT_EQ(type, row.type) << row.value;
    EXPECT_EQ(charset, row.charset) << row.value;
  }
  // Either output may be null if the caller does not need it.
  EXPECT_EQ(Mime_ParseContentType(&registry_, "text/xml", 8, nullptr, nullptr), 1);
}

// Every shorter prefix of a text answers "more data" or the final answer.
void ExpectStableOnPrefixes(int32_t (*sniff)(const uint8_t*, int32_t), const std::string& text) {
  int32_t whole = sniff(reinterpret_cast<const uint8_t*>(text.data()), Len(text));
  for (size_t cut = 0; cut < text.size(); ++cut) {
    int32_t part = sniff(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(cut));
    EXPECT_TRUE(part == MIME_NEED_MORE || part == whole)
        << "cut at " << cut << " of \"" << text << "\": " << part << " vs " << whole;
  }
}

TEST(MimeSniff, Markup) {
  struct Row {
    const char* text;
    int32_t type;
  };
  // -1 is a final "none of these", -2 means that the bytes do not decide yet. An XML declaration
  // changes the outcome: html is 11 after it and 10 without, and the svg doctype is recognized
  // only after it. Tag case matters for wml but not for html, so the upper-case WML tag stays
  // undecided.
  const Row rows[] = {
      {"<?xml version=\"1.0\"?><!-- c --><html xmlns=\"x\">", 11},
      {"<?xml version=\"1.0\"?>\n<!DOCTYPE svg PUBLIC \"x\">", 13},
      {"<!DOCTYPE svg PUBLIC \"x\">", -1},
      {"<HTML><HEAD>", 10},
      {"  \r\n<!-- x --><wml>", 36},
      {"<!DOCTYPE html>", 10},
      {"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\">", 10},
      {"<!DOCTYPE wml PUBLIC \"-//WAPFORUM//DTD WML 1.1//EN\">", 36},
      {"<?xml version='1.0'?><!DOCTYPE html><html>", 11},
      {"<head><title>x</title></head><body>", 10},
      {"<p>text", -2},
      {"plain text", -2},
      {"", -2},
      {"   ", -2},
      {"<", -2},
      {"<ht", -2},
      {"<!DOCTYPE", -2},
      {"<!DOCTYPEhtml><body>", 10},
      {"<WML>", -2},
      {"<?xml\n<feed><entry>", -2},
  };
  for (const Row& row : rows) {
    std::string text = row.text;
    EXPECT_EQ(Mime_SniffMarkup(reinterpret_cast<const uint8_t*>(text.data()), Len(text)), row.type)
        << text;
    ExpectStableOnPrefixes(Mime_SniffMarkup, text);
  }
}

TEST(MimeSniff, Signatures) {
  struct Row {
    std::string bytes;
    int32_t type;
  };
  // Lifts the short signatures over the length the sniffer wants to see: "GIF89a12" with eight
  // bytes is undecided, and with a ninth byte it is a GIF.
  const std::string pad(8, 'x');
  // Rows with zero bytes give their length explicitly, because a plain literal would end at the
  // first zero. Some rows differ from a match in the last byte only, such as 0xBF in place of 0xE0
  // after FF D8 FF, and must give -1.
  const Row rows[] = {
      {"GIF89a" + pad, 14},
      {"GIF87a" + pad, 14},
      {"GIF89a12", -2},
      {"GIF89a123", 14},
      {"\xFF\xD8\xFF\xE0" + pad, 15},
      {"\xFF\xD8\xFF\xBF" + pad, -1},
      {"\x89PNG\r\n\x1A\n" + pad, 17},
      {"BM" + pad, 18},
      {"\x8AMNG\r\n\x1A\n" + pad, 19},
      {std::string("\0\0\1\xBA", 4) + pad, 54},
      {std::string("\0\0\1\xB3", 4) + pad, 54},
      {std::string("\0\0\1\xB4", 4) + pad, -1},
      {"/* XPM */", 83},
      {"FWS" + pad, 45},
      {".RMF" + pad, 48},
      {"%PDF-1.4" + pad, 44},
      {"\x1F\x8B\x08" + pad, 63},
      {"PK\3\4" + pad, 65},
      {"<html>" + pad, -1},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(
        Mime_SniffSignature(reinterpret_cast<const uint8_t*>(row.bytes.data()), Len(row.bytes)),
        row.type)
        << row.bytes;
    ExpectStableOnPrefixes(Mime_SniffSignature, row.bytes);
  }
}

TEST(MimeSniff, Refine) {
  const std::string gif = "GIF89a" + std::string(8, 0);
  const std::string html = "<html><body>";
  struct Row {
    const std::string* bytes;
    uint32_t load_flags;
    int32_t declared;
    int32_t type;
  };
  // With flags 0 the bytes correct one declared image type to another, or fill in an unknown one,
  // but do not replace text/plain, PDF or a registered type. With 0x20 the GIF signature wins even
  // over text/html, and markup is no longer sniffed for an unknown type; 0x60 brings that back.
  const Row rows[] = {
      {&gif, 0, MIME_IMAGE_PNG, 14},
      {&gif, 0, MIME_TEXT_PLAIN, 12},
      {&gif, 0, 20001, 20001},
      {&gif, 0, MIME_APPLICATION_PDF, 44},
      {&html, 0, MIME_IMAGE_PNG, 17},
      {&html, 0, -1, 10},
      {&gif, 0, -1, 14},
      {&gif, 0x20, MIME_TEXT_HTML, 14},
      {&html, 0x20, -1, -1},
      {&html, 0x60, -1, 10},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Mime_RefineGenericType(reinterpret_cast<const uint8_t*>(row.bytes->data()),
                                     Len(*row.bytes), row.load_flags, row.declared),
              row.type)
        << *row.bytes << " " << row.declared;
  }
  // "GIF8" is too short to decide, so the declared type stands. A negative declared type such as
  // -5 comes back as -1.
  EXPECT_EQ(Mime_RefineGenericType(reinterpret_cast<const uint8_t*>("GIF8"), 4, 0x20, 17), 17);
  EXPECT_EQ(Mime_RefineGenericType(reinterpret_cast<const uint8_t*>("GIF8"), 4, 0x20, -5), -1);
  EXPECT_EQ(Mime_RefineGenericType(reinterpret_cast<const uint8_t*>("GIF8"), 4, 0, -1), -1);
}

// The signature and markup sniffers against file(1) on files that Debian
// packages install: whatever file(1) names as one of the sniffed types must
// sniff as that type, and whatever sniffs as a type must be that type for
// file(1) too.
TEST(MimeSniff, AgreesWithFileOnInstalledFiles) {
  // Where file(1) may answer with either of two names for a format, both lead to the same id.
  const std::map<std::string, int32_t> kFileTypes = {
      {"image/gif", 14},        {"image/jpeg", 15},         {"image/png", 17},
      {"image/bmp", 18},        {"image/x-ms-bmp", 18},     {"application/pdf", 44},
      {"application/gzip", 63}, {"application/x-gzip", 63}, {"application/zip", 65},
      {"image/x-xpixmap", 83},
  };
  const char* roots[] = {"/usr/share/doc",    "/usr/share/pixmaps",    "/usr/share/icons",
                         "/usr/share/gitweb", "/usr/share/javascript", "/usr/lib/python3"};
  const char* extensions[] = {".gif", ".png", ".jpg", ".jpeg", ".bmp", ".pdf",
                              ".gz",  ".zip", ".xpm", ".html", ".htm"};
  std::map<std::string, int> per_extension;
  std::vector<std::string> files;
  for (const char* root : roots) {
    // The error code overloads do not throw, so a folder that is not installed is simply passed
    // over.
    std::error_code error;
    std::filesystem::recursive_directory_iterator it(
        root, std::filesystem::directory_options::skip_permission_denied, error);
    for (; !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
      // is_regular_file follows links, so links need their own check; otherwise one file could be
      // compared under several names.
      if (!it->is_regular_file(error) || it->is_symlink(error)) continue;
      std::string ext = it->path().extension().string();
      for (const char* wanted : extensions) {
        // The count goes up only for a wanted extension and is shared by all folders, so at most
        // 40 files of each extension are taken.
        if (ext == wanted && per_extension[ext]++ < 40) files.push_back(it->path().string());
      }
    }
  }
  ASSERT_FALSE(files.empty()) << "no sample files installed";
  // mkstemp writes the final name over the X characters, so this has to be a writable array.
  char list[] = "/tmp/lark_sniff_XXXXXX";
  int fd = mkstemp(list);
  ASSERT_GE(fd, 0);
  {
    // The inner block closes the stream, which puts the whole list on disk before file(1) reads
    // it.
    std::ofstream out(list);
    for (const std::string& f : files) out << f << '\n';
  }
  // With --brief and a name list, file(1) prints one bare type per line in list order, which is
  // what ties the answers to the paths below.
  FILE* pipe = popen(("file --brief --mime-type -f " + std::string(list)).c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string answers;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) answers.append(chunk, n);
  // popen succeeds as soon as the shell starts, so a missing file(1) shows only in this exit
  // status.
  int status = pclose(pipe);
  std::remove(list);
  ASSERT_EQ(status, 0) << "file(1) not available";
  std::istringstream lines(answers);
  int compared = 0;
  for (const std::string& path : files) {
    std::string answer;
    ASSERT_TRUE(std::getline(lines, answer));
    std::ifstream in(path, std::ios::binary);
    std::string head(512, '\0');
    in.read(head.data(), 512);
    // A file shorter than 512 bytes leaves zeros at the end of the buffer; they are cut off so
    // that the sniffer sees real content only.
    head.resize(static_cast<size_t>(in.gcount()));
    const auto* bytes = reinterpret_cast<const uint8_t*>(head.data());
    int32_t signature = Mime_SniffSignature(bytes, Len(head));
    auto known = kFileTypes.find(answer);
    // Checked in both directions: a type that file(1) knows must be sniffed as such, and a sniffed
    // type must be one that file(1) named.
    if (known != kFileTypes.end()) {
      EXPECT_EQ(signature, known->second) << path << " is " << answer;
      ++compared;
    } else if (signature >= 0) {
      ADD_FAILURE() << path << " sniffs as " << signature << " but file(1) says " << answer;
    }
    // Markup is judged only on a full 512 bytes. Undecided is accepted, since the deciding tag may
    // come later, but a final "none" or another type is not.
    if (answer == "text/html" && head.size() == 512) {
      int32_t markup = Mime_SniffMarkup(bytes, Len(head));
      EXPECT_TRUE(markup == 10 || markup == 11 || markup == -2) << path << " sniffs " << markup;
      ++compared;
    }
  }
  // Without this the test would pass even if no file had been compared at all.
  EXPECT_GT(compared, 0);
}

}  // namespace
