// The snapshot stream and the MIME parser.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/mem.h"
#include "base/strings.h"
#include "offline/archive/archive.h"
#include "offline/archive/archive_capture.h"
#include "offline/archive/mime_parser.h"
#include "offline/archive/tests/archive_fixture.h"

namespace {

// Checks the snapshot reader and writer, the MIME parser and the header filter against bytes laid
// out by hand. Word and Stream build snapshot streams without the writer, so a layout mistake
// shared by writer and reader would still show. The snapshot tests feed such streams through
// ReadAll in pieces, inspect the context and write it out again; the MIME message test feeds text
// through Feed and walks the resulting entity tree. A context keeps its position between calls, so
// a test that abandons a write sets the stream state back to 0 first.
void Word(std::string* s, int32_t v) {
  for (int i = 0; i < 4; ++i) s->push_back(char(uint32_t(v) >> (8 * i)));
}

// The content length, both dates and the certificates cannot be chosen: Stream writes fixed values
// for them, and the tests expect those values.
struct Res {
  int32_t type;  // <= -1000: a back-reference
  std::string url, alias = std::string(), header = std::string(), body = std::string();
  int32_t flags = 0, expiry_kind = 0;
};

// A stream of the given version with the resources.
std::string Stream(bool first_version, const std::vector<Res>& resources, int32_t count = -1) {
  std::string s = first_version ? "QZ30PS00" : "QZ32PS00";
  // A count of 0 or more replaces the real number, so the header can disagree with what follows.
  Word(&s, count >= 0 ? count : int32_t(resources.size()));
  for (const Res& r : resources) {
    Word(&s, r.type);
    Word(&s, int32_t(r.url.size()));
    if (!first_version) Word(&s, int32_t(r.alias.size()));
    Word(&s, int32_t(r.header.size()));
    Word(&s, int32_t(r.body.size()));
    Word(&s, -1);
    Word(&s, 0);
    Word(&s, 20000);
    Word(&s, 5);
    // With the alias length above, these four words are what the older layout lacks: 8 words
    // there, 13 here.
    if (!first_version) {
      Word(&s, r.flags);
      Word(&s, r.expiry_kind);
      Word(&s, 20001);
      Word(&s, 6);
    }
    // A back-reference consists of its fixed block alone.
    if (r.type <= -1000) continue;
    s += r.url + (first_version ? "" : r.alias) + r.header + r.body;
  }
  return s;
}

class SnapshotTest : public ArchiveTest {};

// Each stream is read three times with different splits and has to give the same result and
// contents, so nothing may depend on where a piece ends.
TEST_F(SnapshotTest, StreamsReadAsTheirHeadersSay) {
  struct Case {
    const char* name;
    bool first_version;
    std::vector<Res> resources;
    int32_t count;
    int32_t index_only;
    int32_t result;
  };
  const Case cases[] = {
      {"first version", true, {{10, "http://a/", "", "HTTP/1.0 200 OK\r\n\r\n", "<p>"}}, -1, 0, 0},
      {"current", false, {{10, "http://a/", "http://b/", "", "<p>", 6, 2}}, -1, 0, 0},
      {"count 0", false, {}, 0, 0, ARCH_ERR_COUNT},
      {"url length 0", false, {{10, "", "", "", "x"}}, -1, 0, ARCH_ERR_MALFORMED},
      {"back-reference", false, {{10, "http://a/", "", "", "A"}, {14, "http://b/", "", "", "BB"},
                                 {-1001, "", "", "", ""}}, -1, 0, 0},
      {"forward reference", false, {{10, "http://a/", "", "", "A"}, {-1001, "", "", "", ""},
                                    {14, "http://b/", "", "", "BB"}}, -1, 0, ARCH_ERR_BAD_REFERENCE},
      {"self reference", false, {{-1000, "", "", "", ""}}, -1, 0, ARCH_ERR_BAD_REFERENCE},
      {"index only", false, {{10, "http://a/", "", "", "body"}}, -1, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string s = Stream(c.first_version, c.resources, c.count);
    // Every split of the stream: one byte at a time and all at once.
    for (int32_t step : {1, 7, int32_t(s.size())}) {
      // A new context for each split, so nothing left by an earlier read can influence the next.
      ArchiveContext ctx;
      Arch_InitArchiveContext(&ctx, nullptr);
      ctx.index_only = c.index_only;
      const int32_t result = ReadAll(&ctx, ARCH_FORMAT_SNAPSHOT, s, step);
      EXPECT_EQ(result, c.result);
      if (result == 0) {
        ASSERT_EQ(ctx.count, int32_t(c.resources.size()));
        // The upper 16 bits of the format hold the version.
        EXPECT_EQ(ctx.format >> 16, c.first_version ? 0u : 1u);
        for (int32_t i = 0; i < ctx.count; ++i) {
          const Res& want = c.resources[size_t(c.resources[size_t(i)].type <= -1000
                                                   ? -1000 - c.resources[size_t(i)].type
                                                   : i)];
          const ArchiveResource& r = ctx.resources[i];
          EXPECT_EQ(r.type, want.type);
          EXPECT_EQ(std::string(Str_AtomText(r.url), size_t(Str_AtomLength(r.url))), want.url);
          // Holds for index_only too, where the length is kept although the body is skipped.
          EXPECT_EQ(r.body_length, int32_t(want.body.size()));
          if (c.index_only) {
            EXPECT_EQ(r.body, nullptr);
          } else {
            EXPECT_EQ(Body(r), want.body);
          }
          EXPECT_EQ(r.flags, c.first_version ? 0u : uint32_t(want.flags));
          EXPECT_EQ(r.expiry_kind, c.first_version ? 0 : want.expiry_kind);
          EXPECT_EQ(r.expiry.days, c.first_version ? 0 : 20001);
          EXPECT_EQ(r.date.days, 20000);
          // Aliases are found by URL, so a copied resource shares the alias of its source.
          StrAtom alias = Arch_AliasOf(&ctx.aliases, r.url);
          EXPECT_EQ(alias ? std::string(Str_AtomText(alias)) : std::string(),
                    c.first_version ? std::string() : want.alias);
        }
      }
      Arch_FreeArchiveContext(&ctx);
    }
  }
}

// The stream takes 12 + 2 * 52 + 3037 + 20 = 3173 bytes. The first resource has 9 bytes of URL, 9
// of alias, 19 of headers and 3000 of body; the second has 14 of URL and 6 of body.
TEST_F(SnapshotTest, TheMeasuredSizeIsWhatAnyBufferSequenceWrites) {
  ArchiveContext ctx;
  Arch_InitArchiveContext(&ctx, nullptr);
  const std::string s = Stream(false, {{10, "http://a/", "http://z/", "HTTP/1.1 200 OK\r\n\r\n",
                                        std::string(3000, 'x')},
                                       {14, "http://b/i.gif", "", "", "GIF89a"}});
  ASSERT_EQ(ReadAll(&ctx, ARCH_FORMAT_SNAPSHOT, s, 100), 0);
  const int32_t size = Arch_WriteArchive(&ctx, ARCH_FORMAT_SNAPSHOT, nullptr, 0);
  EXPECT_EQ(size, int32_t(s.size()));
  // 52 is the smallest buffer that holds a resource's fixed block, and 53 leaves a single byte
  // behind it for a field. One context serves all five writes because the final 0 puts its state
  // back to the start.
  for (int32_t buffer : {52, 53, 100, 1000, 100000}) {
    SCOPED_TRACE(buffer);
    const std::string written = WriteAll(&ctx, ARCH_FORMAT_SNAPSHOT, buffer);
    EXPECT_EQ(int32_t(written.size()), size);
    EXPECT_EQ(written, s);
  }
  char small[8];
  // Begins again at the stream header, whose 12 bytes do not fit into 8.
  Arch_SetStreamState(&ctx, 0);
  EXPECT_EQ(Arch_WriteArchive(&ctx, ARCH_FORMAT_SNAPSHOT, small, 8), ARCH_ERR_MALFORMED);
  EXPECT_EQ(Arch_WriteArchive(&ctx, 2, small, 8), ARCH_ERR_MALFORMED);
  EXPECT_EQ(ctx.error, 1);
  Arch_FreeArchiveContext(&ctx);
}

// A stream read back writes out again in either format, whatever alias
// lengths its headers gave: no stored number stands in for a pointer of
// the writers, and a writer left part-way is freed with its context.
TEST_F(SnapshotTest, AStreamReadWritesOutInEitherFormat) {
  const std::string kOk = "HTTP/1.1 200 OK\r\n\r\n";  // a part's alias goes with its headers
  const struct {
    const char* name;
    std::vector<Res> resources;
    const char* alias;  // the first resource's alias written as MHT, or 0
  } cases[] = {
      {"no alias", {{10, "http://a/", "", kOk, "<p>"}}, nullptr},
      {"a two-byte alias", {{10, "http://a/", "/z", kOk, "<p>"}}, "Content-Alias: /z\r\n"},
      {"aliases on two resources",
       {{10, "http://a/", "http://z/", kOk, "<p>"},
        {14, "http://b/i.gif", "http://y/i", kOk, "GIF"}},
       "Content-Alias: http://z/\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ArchiveContext ctx;
    Arch_InitArchiveContext(&ctx, nullptr);
    ASSERT_EQ(ReadAll(&ctx, ARCH_FORMAT_SNAPSHOT, Stream(false, c.resources), 5), 0);
    // Measured before writing; the 64-byte pieces must add up to the same size.
    const int32_t size = Arch_WriteArchive(&ctx, ARCH_FORMAT_MHT, nullptr, 0);
    const std::string mht = WriteAll(&ctx, ARCH_FORMAT_MHT, 64);
    EXPECT_EQ(int32_t(mht.size()), size);
    EXPECT_EQ(mht.find("Content-Alias") != std::string::npos, c.alias != nullptr);
    if (c.alias) {
      EXPECT_NE(mht.find(c.alias), std::string::npos);
    }
    // An MHT write stopped part-way, then a snapshot written: the
    // writer's state goes with the context.
    Arch_SetStreamState(&ctx, 0);
    char buffer[64];
    EXPECT_GT(Arch_WriteArchive(&ctx, ARCH_FORMAT_MHT, buffer, int32_t(sizeof buffer)), 0);
    // Otherwise the snapshot writer would start from the state in which the MHT write stopped.
    Arch_SetStreamState(&ctx, 0);
    EXPECT_EQ(WriteAll(&ctx, ARCH_FORMAT_SNAPSHOT, 1000), Stream(false, c.resources));
    Arch_FreeArchiveContext(&ctx);
  }
}

// The first stream is a bare 12-byte header. Answering ARCH_ERR_COUNT and not ARCH_ERR_MORE shows
// that the count is judged before any resource is awaited.
TEST_F(SnapshotTest, ACountBeyondTheLimitReservesNothing) {
  std::string s = "QZ32PS00";
  Word(&s, 0x7FFFFFFF);
  ArchiveContext ctx;
  Arch_InitArchiveContext(&ctx, nullptr);
  EXPECT_EQ(Arch_ReadArchive(&ctx, ARCH_FORMAT_SNAPSHOT, s.data(), int32_t(s.size())),
            ARCH_ERR_COUNT);
  Arch_FreeArchiveContext(&ctx);
  // A body that claims 2 GB and brings four bytes waits for the rest.
  std::string t = Stream(false, {{10, "http://a/", "", "", "abcd"}});
  Arch_InitArchiveContext(&ctx, nullptr);
  // The first resource's block starts at byte 12 and its body length stands 16 bytes into it. Low
  // byte first, FF FF FF 7F is 2147483647.
  t[12 + 16] = '\xFF';
  t[12 + 17] = '\xFF';
  t[12 + 18] = '\xFF';
  t[12 + 19] = '\x7F';
  // The four body bytes are consumed, then the end of the data finds the body short. The context
  // is freed with that body partly filled.
  EXPECT_EQ(ReadAll(&ctx, ARCH_FORMAT_SNAPSHOT, t, 3), ARCH_ERR_MORE);
  Arch_FreeArchiveContext(&ctx);
}

// ---- MIME ----

struct Parsed {
  // Frees the parser also when the loop body is left early by continue or by a failed ASSERT.
  MimeParser* parser = nullptr;
  ~Parsed() { Arch_MimeFreeParser(parser); }
};

std::string EntityBody(MimeEntity* e) {
  if (!e->body) return std::string();
  std::string s(static_cast<const char*>(Mem_LockBuffer(e->body)), size_t(e->body_length));
  Mem_UnlockBuffer(e->body);
  return s;
}

// Unlike ReadAll, this offers each piece once and ignores a positive answer, so the parser itself
// has to keep a line or group that is not finished yet.
int32_t Feed(MimeParser* p, const std::string& text, int32_t step) {
  for (size_t at = 0; at < text.size(); at += size_t(step)) {
    const int32_t n = int32_t(std::min(size_t(step), text.size() - at));
    const int32_t r = Arch_MimeFeed(p, text.data() + at, n);
    if (r < 0) return r;
    if (r == 0 && p->state == 5) return 0;
  }
  // A null piece of length 0 marks the end of the data. Its answer is the result for messages that
  // are cut off or have no closing boundary.
  return Arch_MimeFeed(p, nullptr, 0);
}

TEST_F(ArchiveTest, MimeMessagesSplitAndDecode) {
  // The first part of R is itself a multipart, so --A-- must close the inner level only and the
  // next --R must continue the outer one. Blanks after --A do not spoil the boundary, and the
  // preamble gives no leaf.
  const std::string related =
      "Content-Type: multipart/related; boundary=\"R\"\r\n\r\n"
      "preamble\r\n"
      "--R\r\n"
      "Content-Type: multipart/alternative; boundary=A\r\n\r\n"
      "--A\r\nContent-Type: text/plain\r\n\r\nplain\r\n"
      "--A  \r\nContent-Type: text/html\r\n\r\n<p>\r\n"
      "--A--\r\n"
      "--R\r\nContent-Type: image/gif\r\nContent-Transfer-Encoding: base64\r\n\r\n"
      "R0lG\r\nODlh\r\n"
      "--R--\r\n";
  struct Case {
    const char* name;
    std::string message;
    int32_t result;
    std::vector<std::string> leaves;  // bodies in document order
  };
  // Line ends depend on the encoding. Plain text turns CR LF into LF and keeps the one before a
  // boundary; binary keeps CR LF but gives up the last one to the boundary. In quoted-printable,
  // a=3Db= joins the next line to make a=bc. The base64 group Zw== is split over two lines and
  // still yields g. A line of 1048577 bytes without an end is refused, while a message cut inside
  // a part keeps what arrived.
  const Case cases[] = {
      {"7bit lines end in LF", "Content-Type: text/plain\r\n\r\na\r\nb\r\n", 0, {"a\nb\n"}},
      {"underscore in a name", "Content_Type: text/plain\r\n\r\na\r\n", -1, {}},
      {"continuation first", " x: y\r\n\r\na\r\n", -1, {}},
      {"alternative inside related", related, 0, {"plain\n", "<p>\n", "GIF89a"}},
      {"binary kept exactly",
       "Content-Type: multipart/mixed; boundary=B\r\n\r\n--B\r\n"
       "Content-Transfer-Encoding: binary\r\n\r\n\x01\r\n\x02\r\n\r\n--B--\r\n",
       0, {"\x01\r\n\x02\r\n"}},
      {"quoted-printable", "Content-Transfer-Encoding: quoted-printable\r\n\r\na=3Db=\r\nc\r\n", 0,
       {"a=bc\r\n"}},
      {"base64 lines of any length",
       "Content-Transfer-Encoding: base64\r\n\r\nYWJj\r\nZGVm\r\nZw\r\n==\r\n", 0, {"abcdefg"}},
      {"a long line", "Content-Type: text/plain\r\n\r\n" + std::string(5000, 'x') + "\r\n", 0,
       {std::string(5000, 'x') + "\n"}},
      {"a line without end past the bound",
       "Content-Type: text/plain\r\n\r\n" + std::string((1 << 20) + 1, 'x'),
       -1,
       {}},
      {"cut inside a part",
       "Content-Type: multipart/mixed; boundary=B\r\n\r\n--B\r\n\r\none\r\n--B\r\n\r\ntw", 0,
       {"one\n", "tw"}},
      {"bare line feeds", "Content-Type: text/plain\n\nx\ny\n", 0, {"x\ny\n"}},
      {"multipart without boundary", "Content-Type: multipart/mixed\r\n\r\nx\r\n", -1, {}},
      {"nested too deep", [] {
         // Each round opens a multipart and its first part, whose headers come from the next
         // round, so the levels nest MIME_MAX_DEPTH + 2 deep.
         std::string m;
         for (int i = 0; i < MIME_MAX_DEPTH + 2; ++i)
           m += "Content-Type: multipart/mixed; boundary=B" + std::to_string(i) + "\r\n\r\n--B" +
                std::to_string(i) + "\r\n";
         return m;
       }(), -1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int32_t step : {1, 3, int32_t(c.message.size())}) {
      Parsed p;
      p.parser = Arch_MimeNewParser();
      const int32_t r = Feed(p.parser, c.message, step);
      EXPECT_EQ(r, c.result);
      if (r != 0) continue;
      std::vector<MimeEntity*> leaves;
      std::vector<MimeEntity*> stack = {p.parser->root};
      // A std::function because the lambda calls itself by name. Visiting children in order yields
      // the leaves in document order.
      std::function<void(MimeEntity*)> walk = [&](MimeEntity* e) {
        if (e->children.empty()) leaves.push_back(e);
        for (MimeEntity* child : e->children) walk(child);
      };
      walk(p.parser->root);
      // Fatal, because the loop below indexes both lists with the same number.
      ASSERT_EQ(leaves.size(), c.leaves.size());
      for (size_t i = 0; i < leaves.size(); ++i) EXPECT_EQ(EntityBody(leaves[i]), c.leaves[i]);
    }
  }
}

TEST_F(ArchiveTest, MimeHeaderFieldsAndTheirParameters) {
  MimeHeaderList list;
  const std::string header =
      "Content-Type: text/html; charset=\"utf-8\"\r\n"
      "Content-Type-X: image/gif\r\n"
      "Subject: one\r\n\ttwo\r\n"
      "Content-Location: (comment) http://a/ \r\n"
      "X-Empty: (only a comment)\r\n\r\n";
  int32_t at = 0;
  // Each call answers the bytes it consumed, and line_state 3 ends the header. An answer of 0
  // would repeat the same call for ever, so the test stops there.
  while (list.line_state != 3) {
    const int32_t n = Arch_MimeFeedHeaderLine(&list, header.data() + at, int32_t(header.size()) - at);
    ASSERT_GT(n, 0);
    at += n;
  }
  // Letter case does not matter but the whole name does: Content-Type-X is not taken for this
  // field, and the shorter Content-Typ below finds nothing.
  MimeField* type = Arch_MimeFindHeader(&list, "content-type");
  ASSERT_NE(type, nullptr);
  // The value before the first semicolon counts as a parameter and is held in its name, so one
  // charset makes two.
  EXPECT_EQ(Arch_MimeParseParams(type), 2);
  EXPECT_EQ(type->params[0].name, "text/html");
  EXPECT_STREQ(Arch_MimeParamValue(type, "CHARSET"), "utf-8");
  EXPECT_EQ(Arch_MimeFindHeader(&list, "Content-Typ"), nullptr);
  MimeEntity e;
  e.headers = list;
  // Unfolding removes the line end and the tab without putting a blank in their place.
  EXPECT_STREQ(Arch_MimeHeaderValue(&e, "Subject"), "onetwo");
  EXPECT_STREQ(Arch_MimeHeaderValue(&e, "Content-Location"), "http://a/");
  // A value with nothing left once its comment is removed reads as absent.
  EXPECT_EQ(Arch_MimeHeaderValue(&e, "X-Empty"), nullptr);
  EXPECT_STREQ(Arch_MimeContentType(&e), "text/html");
}

}  // namespace

namespace {

// A captured page's header block keeps only the fields its mode asks for:
// mode 0 a rebuilt block with the Content-Type line alone, mode 4 the
// status line and the three fields; a block with none of them gives none.
TEST(ArchiveCaptureHeaders, ABlockKeepsOnlyTheFieldsOfItsMask) {
  // Last-Modified stands before Content-Type and ETag here but after them in the expected block,
  // so the filter has to write its own order and not the order it finds.
  const std::string full =
      "HTTP/1.1 200 OK\r\nServer: x\r\nLast-Modified: Tue, 07 Mar 2006 12:00:00 GMT\r\n"
      "Content-Type: text/html; charset=utf-8\r\nETag: \"e1\"\r\nSet-Cookie: a=b\r\n\r\n";
  const struct {
    const char* what;
    std::string block;
    // Value 1 asks for the status line and value 2 for Content-Type; 15 covers these together with
    // ETag and Last-Modified.
    uint32_t mask;
    const char* kept;  // null: no block
  } cases[] = {
      {"Content-Type alone", full, 2, "Content-Type: text/html; charset=utf-8\r\n\r\n"},
      {"status line and three fields", full, 15,
       "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nETag: \"e1\"\r\n"
       "Last-Modified: Tue, 07 Mar 2006 12:00:00 GMT\r\n\r\n"},
      {"no asked field present", "HTTP/1.1 200 OK\r\nServer: x\r\n\r\n", 2, nullptr},
      {"the status line alone is no block", full, 1, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StrBuf block = Str_BufFromBytes(c.block.data(), int32_t(c.block.size()));
    ASSERT_NE(block, nullptr);
    StrBuf kept = nullptr;
    // Having nothing to keep is not an error: the answer is still 0 and kept stays null.
    EXPECT_EQ(Arch_FilterHeaderBlock(block, c.mask, &kept), 0);
    if (c.kept == nullptr) {
      EXPECT_EQ(kept, nullptr);
    } else {
      ASSERT_NE(kept, nullptr);
      EXPECT_EQ(std::string(static_cast<const char*>(*kept), size_t(Str_BufLength(kept))), c.kept);
      // The kept block is a buffer of its own, freed separately from the source block.
      Mem_FreeBuffer(kept);
    }
    Mem_FreeBuffer(block);
  }
}

}  // namespace
