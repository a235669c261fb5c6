// The parse driver end to end: loads read through the loader become
// documents in their records, with the plain-text builder; chunked feeds,
// charsets, re-parses, the record pool, failures, the text-run scanner and
// the link actions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/charset.h"
#include "base/cs_names.h"
#include "base/mem.h"
#include "base/text_detect.h"
#include "markup/auto_link.h"
#include "markup/doc_driver.h"
#include "markup/doc_sniff.h"
#include "markup/dom_builder.h"
#include "net/builtin_handlers.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/mime.h"
#include "net/scheme.h"
#include "port/clock.h"
#include "port/files.h"
#include "markup/tests/doc_fixture.h"
#include "port/tests/device_root.h"

namespace {

// The tree as text: elements as <name>, text nodes as their bytes, with
// their attributes.
std::string Dump(DomTree* tree, CellRef node) {
  // Recursion builds the dump: a call returns the text of one node with its whole subtree, and the
  // parent appends those strings in sibling order. Two parses can then be compared with a plain
  // string comparison.
  std::string out;
  const DomNodeType* type = Doc_NodeType(tree, node);
  if (type->kind == DOM_KIND_TEXT) {
    // The payload holds an offset and a length into the tree's shared text, not a pointer or a
    // terminated string, so the text is cut out by its length. The brackets show where one text
    // node stops, which tells one node "ab" from two nodes "a" and "b".
    auto* t = static_cast<DomTextPayload*>(Doc_NodePayload(tree, node));
    return "[" + std::string(Doc_TextBase(tree) + t->offset, t->length) + "]";
  }
  // The name stays empty for a node that is neither text nor element, such as the root the tests
  // start from. Such a node adds nothing of its own, so the dump of a whole tree starts directly
  // with <html>.
  std::string name;
  if (type->kind == DOM_KIND_ELEMENT) {
    NameText text;
    auto* e = static_cast<DomElementPayload*>(Doc_NodePayload(tree, node));
    // The bytes are copied into name before the reference is released, because the text is only
    // borrowed between the two calls. The copy is used once more for the closing tag, after the
    // children are done.
    if (Doc_NameRefGetText(&e->name, 1, &text)) {
      name.assign(text.text, text.length);
      Doc_NameRefReleaseText(&e->name, 1);
    }
    out += "<" + name;
    CellRef list = e->attrs;
    AttrIterator it;
    if (Doc_AttrIterBegin(&it, tree, list)) {
      AttrEntry* entry;
      const char* value;
      int32_t length;
      while (Doc_AttrIterNext(&it, &entry, &value, &length)) {
        NameText an;
        if (Doc_NameRefGetText(&entry->name, 0, &an)) {
          out += " " + std::string(an.text, an.length) + "=" + std::string(value, length);
          Doc_NameRefReleaseText(&entry->name, 0);
        }
      }
      Doc_AttrIterEnd(&it);
    }
    out += ">";
  }
  // Cell reference 0 ends the sibling list. The links are looked up again from the reference at
  // each step, so no pointer into the store is held across the recursive call.
  for (CellRef c = Coll_TreeLinks(&tree->store, node)->first_child; c != 0;
       c = Coll_TreeLinks(&tree->store, c)->next)
    out += Dump(tree, c);
  if (type->kind == DOM_KIND_ELEMENT) out += "</" + name + ">";
  return out;
}

// Empty text gives no brackets at all, because the builder is expected to make no text node for
// it. PageOf("abc") has <pre>[abc]</pre> and PageOf("") has <pre></pre>.
std::string PageOf(const std::string& text) {
  return "<html><head></head><body><pre>" + (text.empty() ? "" : "[" + text + "]") +
         "</pre></body></html>";
}

// Encodes UTF-8 text with iconv, or with a python3 codec for names that
// start with "py:"; empty when that cannot be done.
std::string Encode(const std::string& utf8, const char* codec) {
  // The text goes through a temporary file, so arbitrary bytes never have to be quoted for the
  // shell. Only the path and the codec name enter the command line, and mkstemp fills in the X
  // characters with ones that need no quoting.
  char path[] = "/tmp/lark_encode_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return "";
  FILE* f = fdopen(fd, "wb");
  fwrite(utf8.data(), 1, utf8.size(), f);
  fclose(f);
  std::string name = codec;
  // Looking for "py:" with rfind at position 0 tests for a prefix only, and substr(3) drops it:
  // "py:koi8_r" runs python3 with the codec koi8_r. Error output is discarded, so a failure shows
  // through the exit status alone.
  std::string command =
      name.rfind("py:", 0) == 0
          ? std::string("python3 -c \"import sys; sys.stdout.buffer.write(open('") + path +
                "','rb').read().decode('utf-8').encode('" + name.substr(3) + "'))\" 2>/dev/null"
          : "iconv -f UTF-8 -t " + name + " " + path + " 2>/dev/null";
  FILE* p = popen(command.c_str(), "r");
  std::string out;
  if (p != nullptr) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    // A converter may write part of its output before it fails. Clearing on a non-zero status
    // turns that into the empty result which callers test for, so no test runs on half a text.
    if (pclose(p) != 0) out.clear();
  }
  std::remove(path);
  return out;
}

// Counts the pool's heap records.
struct Counter {
  // The pool takes plain function pointers without a context argument, so the counts have to be
  // static. They outlive a test, and a test that uses them must set both to zero first.
  static void* Allocate(int32_t size) {
    allocated++;
    return Mem_Alloc(size);
  }
  static void Release(void* block) {
    released++;
    Mem_Free(block);
  }
  static inline int allocated = 0;
  static inline int released = 0;
};

// Adds the plain-text builder to the loader, chain and record pool of the base fixture, with
// helpers that start a load and parse it. The base calls the two overrides to set the builder up
// and take it down.
class DocDriverTest : public DocLoadFixture {
 protected:
  void InitBuilder() override {
    ASSERT_EQ(Doc_InitAutoLinkBuilder(&plain_, &schemes_, &text_options_, &callbacks_,
                                      &vocabularies_, settings_),
              1);
  }
  void TermBuilder() override { Doc_TermAutoLinkBuilder(&plain_); }
  LoadHandle StartFile(const char* path, const std::string& content) {
    PortFile file = Port_FileOpen(path, PORT_FILE_READ | PORT_FILE_WRITE | PORT_FILE_REPLACE);
    EXPECT_NE(file, PORT_INVALID_FILE);
    Port_FileWrite(file, content.data(), static_cast<int32_t>(content.size()));
    Port_FileClose(file);
    LoadRequest request;
    EXPECT_EQ(Load_InitRequest(&request, &loader_, LOAD_KIND_DOCUMENT, LOAD_METHOD_GET, nullptr,
                               Atom(std::string("file://") + path), CS_UTF8, nullptr),
              0);
    LoadHandle handle = nullptr;
    EXPECT_EQ(Load_StartRequest(&loader_, &request, &handle), 0);
    // The request is only a description and is freed once the load has started; from then on the
    // handle stands for the load. The handle is also put in the fixture's list, so callers do not
    // release it themselves.
    Load_FreeRequest(&request);
    handles_.push_back(handle);
    return handle;
  }
  // Makes a load whose bytes the test supplies itself with Load_AppendMemoryData and closes with
  // Load_FinishMemoryData. A charset id in forced fixes the decoding, while the tests pass -2
  // where a byte order mark, a declaration or the default is to decide.
  LoadHandle Memory(const char* url, int32_t type, int32_t forced) {
    LoadHandle handle = nullptr;
    EXPECT_EQ(Load_NewMemoryHandle(&loader_, Atom(url), type, forced, 0, &handle), 0);
    handles_.push_back(handle);
    return handle;
  }
  // Parses text fed to a memory load in the given chunks.
  std::string ParseChunks(const std::string& text, const std::vector<size_t>& cuts,
                          int32_t forced = CS_UTF8) {
    // Clearing first lets one test call this many times. The document begins before any byte has
    // arrived, so even an uncut text takes the path of a load that is still running.
    Doc_ChainClear(&chain_);
    LoadHandle h = Memory("about:plain", MIME_TEXT_PLAIN, forced);
    EXPECT_EQ(Doc_ChainBegin(&chain_, h, &pair_), 1);
    size_t at = 0;
    for (size_t cut : cuts) {
      // Cuts are ascending positions, not lengths, and may lie past the end. With 6 bytes and cuts
      // {3, 7} the second cut becomes 6, which gives chunks of 3 and 3 bytes and leaves nothing
      // for the append after the loop.
      if (cut > text.size()) cut = text.size();
      if (cut > at) Load_AppendMemoryData(h, text.data() + at, static_cast<int32_t>(cut - at));
      at = cut;
      int32_t wake = 0x7FFFFFFF;
      // Servicing between the appends is what makes the cuts count. Without it the chunks would
      // pile up in the load and the parser would see them as one piece. The wake time starts at
      // the largest value because a service pass can only bring it nearer.
      Doc_ChainService(&chain_, &wake);
    }
    if (at < text.size()) Load_AppendMemoryData(h, text.data() + at, static_cast<int32_t>(text.size() - at));
    // Finishing comes after the last append, since it tells the reader that no more bytes will
    // follow. Until then a parse cannot end, and Run would have no end to reach.
    Load_FinishMemoryData(h);
    EXPECT_EQ(Run(), 1);
    DomTree* tree = &chain_.current->tree;
    EXPECT_TRUE(tree->flags & DOM_TREE_COMPLETE);
    return Dump(tree, tree->store.root);
  }

  AutoLinkHandler plain_;
  DocumentClass plain_class_ = {nullptr, nullptr};
  // The pair refers to plain_.base by address, so a test that swaps a function in plain_.base
  // changes what the next document begun with pair_ calls. The document class has no callbacks and
  // therefore refuses nothing.
  DocTypePair pair_ = {&plain_.base, &plain_class_};
};

TEST_F(DocDriverTest, PlainTextFileBecomesACompletePage) {
  // The 41 bytes hold a CRLF, a tab and a tag. The CRLF becomes one line feed, the tab one space
  // and the tag stays text, so the tree holds 40 bytes while the source position still has to
  // reach 41.
  const std::string content = "first line\r\nsecond\tline\n<b>not markup</b>";
  LoadHandle h = StartFile("/notes.txt", content);
  // The content type is checked before the parse begins, so the load is pumped by hand here. The
  // limit of 100 passes turns a load that never completes into a failed check instead of a hang.
  for (int i = 0; i < 100 && !Load_IsComplete(h); i++) Load_Service(&loader_, nullptr);
  ASSERT_EQ(Load_GetContentType(h), MIME_TEXT_PLAIN);
  ASSERT_EQ(Doc_ChainBegin(&chain_, h, &pair_), 1);
  // The first document of a chain lives in the record embedded in the chain itself. Pool slots are
  // used from the second document on.
  ASSERT_EQ(chain_.current, &chain_.first);
  ASSERT_EQ(Run(), 1);
  DomTree* tree = &chain_.first.tree;
  EXPECT_TRUE(tree->flags & DOM_TREE_COMPLETE);
  EXPECT_TRUE(tree->flags & DOM_TREE_TEXT_CHARSET);
  EXPECT_EQ(tree->mimeType, MIME_TEXT_HTML);  // shown as a page
  EXPECT_EQ(tree->textCharset, CS_UTF8);
  EXPECT_EQ(Dump(tree, tree->store.root),
            PageOf("first line\nsecond line\n<b>not markup</b>"));
  EXPECT_EQ(chain_.first.flags & (DOC_ENDED | DOC_FAILED), DOC_ENDED);
  // Source positions count every byte written.
  EXPECT_EQ(tree->sourceOffsetBase, static_cast<int32_t>(content.size()));
  // The parse position stands after the document.
  EXPECT_EQ(tree->parseNode, tree->store.root);
  EXPECT_EQ(tree->parseEdge, 0);
  // Once ended, further passes report it ended and change nothing.
  int32_t wake = 0x7FFFFFFF;
  EXPECT_EQ(Doc_ChainService(&chain_, &wake), 1);
}

TEST_F(DocDriverTest, EmptyAndMissingFiles) {
  LoadHandle empty = StartFile("/empty.txt", "");
  for (int i = 0; i < 100 && !Load_IsComplete(empty); i++) Load_Service(&loader_, nullptr);
  ASSERT_EQ(Doc_ChainBegin(&chain_, empty, &pair_), 1);
  ASSERT_EQ(Run(), 1);
  EXPECT_EQ(Dump(&chain_.first.tree, chain_.first.tree.store.root), PageOf(""));
  EXPECT_TRUE(chain_.first.tree.flags & DOM_TREE_COMPLETE);
  Doc_ChainClear(&chain_);

  // A load that ends without a byte ever arriving ends its page too.
  LoadHandle none = Memory("about:none", MIME_TEXT_XML, CS_UTF8);
  // The load says XML, yet the result is the plain page: the type pair handed to the chain picks
  // the builder, not the content type of the load.
  ASSERT_EQ(Doc_ChainBegin(&chain_, none, &pair_), 1);
  Load_FinishMemoryData(none);
  ASSERT_EQ(Run(), 1);
  EXPECT_EQ(Dump(&chain_.first.tree, chain_.first.tree.store.root), PageOf(""));
  EXPECT_TRUE(chain_.first.tree.flags & DOM_TREE_COMPLETE);
  EXPECT_EQ(chain_.first.flags & (DOC_ENDED | DOC_FAILED), DOC_ENDED);
  Doc_ChainClear(&chain_);

  LoadRequest request;
  ASSERT_EQ(Load_InitRequest(&request, &loader_, LOAD_KIND_DOCUMENT, LOAD_METHOD_GET, nullptr,
                             Atom("file:///none.txt"), CS_UTF8, nullptr),
            0);
  LoadHandle missing = nullptr;
  // The result of the start is not checked, because the failure has to be visible in the record. A
  // failed document carries both the ended and the failed bit, so code that waits only for the
  // ended bit also stops on a failure.
  Load_StartRequest(&loader_, &request, &missing);
  Load_FreeRequest(&request);
  handles_.push_back(missing);
  ASSERT_EQ(Doc_ChainBegin(&chain_, missing, &pair_), 1);
  ASSERT_EQ(Run(), 1);
  EXPECT_EQ(chain_.first.flags & (DOC_ENDED | DOC_FAILED), DOC_ENDED | DOC_FAILED);
}

TEST_F(DocDriverTest, EveryChunkingGivesTheSameTree) {
  // The fixed inputs aim at state carried from one chunk to the next: a CR whose LF may come
  // later, a CR as the last byte, characters of 2, 3 and 4 bytes that a cut can split, and lines
  // of 5000 and 3000 bytes without a break.
  std::vector<std::string> inputs = {
      "a\r\nb\rc\nd",
      "tabs\there\tand\r\n\tthere\r",
      "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80 end\n",
      std::string(5000, 'x') + "\r\n" + std::string(3000, 'y'),
      "\r\r\n\n\r",
  };
  // Plain-text files from the documentation of installed packages.
  if (DIR* dir = opendir("/usr/share/doc")) {
    int taken = 0;
    while (dirent* e = readdir(dir)) {
      // At most six files are taken, and hidden entries, packages without the file and files above
      // 40000 bytes are skipped, which bounds the run time. On a system without the directory only
      // the fixed inputs are used.
      if (taken >= 6 || e->d_name[0] == '.') continue;
      std::ifstream in(std::string("/usr/share/doc/") + e->d_name + "/copyright", std::ios::binary);
      if (!in) continue;
      std::stringstream s;
      s << in.rdbuf();
      if (s.str().size() > 40000) continue;
      inputs.push_back(s.str());
      taken++;
    }
    closedir(dir);
  }
  // A fixed seed gives the same cuts in each run, so a failing chunking can be repeated.
  std::mt19937 random(12345);
  for (const std::string& text : inputs) {
    SCOPED_TRACE(text.substr(0, 40));
    settings_[0] = -1;
    std::string whole = ParseChunks(text, {});
    // A budget of one pipe step a write gives the same tree.
    settings_[0] = 0;
    EXPECT_EQ(ParseChunks(text, {}), whole);
    EXPECT_EQ(ParseChunks(text, {text.size() / 2}), whole);
    settings_[0] = -1;
    std::vector<size_t> every;
    // The size test inside the loop condition restricts cuts at every byte to texts below 64
    // bytes. The 8 bytes of the first input get cuts 1 to 7; a longer text leaves the list empty
    // and is simply parsed whole again.
    for (size_t i = 1; i < text.size() && text.size() < 64; i++) every.push_back(i);
    EXPECT_EQ(ParseChunks(text, every), whole);
    for (int round = 0; round < 3; round++) {
      std::vector<size_t> cuts;
      for (size_t at = 0; at < text.size();) {
        // Steps are 1 to 97 bytes long. The last one usually passes the end of the text, which
        // ParseChunks allows by limiting the cut.
        at += 1 + random() % 97;
        cuts.push_back(at);
      }
      EXPECT_EQ(ParseChunks(text, cuts), whole);
    }
  }
}

TEST_F(DocDriverTest, NoAddressIsKeptAcrossAnAllocation) {
  // Every allocation moves every unlocked movable block: the driver, the
  // reader's consumer and the builder must find their records again.
  std::string text = "first\tline\r\nsecond line\r\n" + std::string(300, 'z') + "\nend";
  std::string expected = ParseChunks(text, {});
  Mem_SetMoveOnAllocate(1);
  // The cuts fall inside open text: 7 lies in the first line, and 30 and 200 lie in the run of z,
  // which covers bytes 25 to 324. A text node must thus grow across moves. The dump is taken
  // inside ParseChunks, so reading the tree is tried under moves as well.
  std::string moved = ParseChunks(text, {7, 30, 200});
  // The switch is global to the memory manager, so it is turned off before the comparison and does
  // not reach the tests that follow.
  Mem_SetMoveOnAllocate(0);
  EXPECT_EQ(moved, expected);
}

TEST_F(DocDriverTest, DocumentsInSeveralEncodings) {
  struct Case {
    const char* codec;
    const char* charset;
    std::string text;
  } cases[] = {
      {"ISO-8859-1", "iso-8859-1", "na\xc3\xafve caf\xc3\xa9"},
      {"py:cp1252", "windows-1252", "\xe2\x82\xac 5 \xe2\x80\x94 ok"},
      {"SHIFT_JIS", "shift_jis", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xae\xe6\x96\x87"},
      {"EUC-JP", "euc-jp", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"},
      {"KOI8-R", "koi8-r", "\xd0\xbf\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82"},
      {"UTF-16", nullptr, "wide text \xc3\xa9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codec);
    std::string bytes = Encode(c.text, c.codec);
    ASSERT_FALSE(bytes.empty()) << "cannot encode " << c.codec << " (iconv, python3)";
    int32_t forced = -2;  // UTF-16 with its mark: the mark decides
    if (c.charset != nullptr) {
      const CharsetInfo* info = Cs_FindCharset(c.charset, Str_Length(c.charset));
      ASSERT_NE(info, nullptr);
      forced = info->id;
    }
    // A first cut at 3 splits a two-byte character in Shift_JIS and EUC-JP, and in UTF-16 it
    // splits the first unit after the two-byte mark. The expected text is the UTF-8 original in
    // each case, since the tree stores UTF-8 whatever the source was.
    EXPECT_EQ(ParseChunks(bytes, {3, 7}, forced), PageOf(c.text));
  }
}

TEST_F(DocDriverTest, DeclaredCharsetDecidesTheDecoding) {
  // The reader's charset resolution asks the document sniffer: a META
  // charset in an HTML body or an XML declaration decides how it is read.
  std::string cyrillic = "\xd0\xbc\xd0\xb8\xd1\x80";
  std::string koi = Encode(cyrillic, "KOI8-R");
  ASSERT_FALSE(koi.empty()) << "iconv has no KOI8-R";
  struct Case {
    int32_t type;
    std::string head;
  } cases[] = {
      {MIME_TEXT_HTML, "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=koi8-r\">"},
      {MIME_TEXT_XML, "<?xml version=\"1.0\" encoding=\"KOI8-R\"?>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head);
    Doc_ChainClear(&chain_);
    LoadHandle h = Memory("about:declared", c.type, -2);
    // The head is ASCII and so has the same bytes in KOI8-R; only the Cyrillic tail depends on the
    // decision. The plain-text builder shows the declaration as text, which is why it appears in
    // the expected page.
    std::string body = c.head + koi;
    // The first bytes alone cannot decide; the declaration arrives in a later chunk.
    ASSERT_EQ(Doc_ChainBegin(&chain_, h, &pair_), 1);
    // Chunks of 5 bytes spread the declaration over many passes, and the sniffer has to wait for
    // more instead of settling on a default. The last chunk is whatever remains, from 1 to 5
    // bytes.
    for (size_t at = 0; at < body.size(); at += 5) {
      Load_AppendMemoryData(h, body.data() + at, static_cast<int32_t>(std::min<size_t>(5, body.size() - at)));
      int32_t wake = 0x7FFFFFFF;
      Doc_ChainService(&chain_, &wake);
    }
    Load_FinishMemoryData(h);
    ASSERT_EQ(Run(), 1);
    EXPECT_EQ(Dump(&chain_.first.tree, chain_.first.tree.store.root), PageOf(c.head + cyrillic));
    EXPECT_EQ(chain_.first.tree.sourceCharset, Cs_FindCharset("koi8-r", 6)->id);
  }
}

TEST_F(DocDriverTest, ReparseInAnotherCharset) {
  std::string bytes = Encode("\xd0\xbc\xd0\xb8\xd1\x80", "py:koi8_r");  // "mir" in KOI8-R
  ASSERT_FALSE(bytes.empty()) << "python3 has no koi8_r codec";
  LoadHandle h = Memory("about:koi", MIME_TEXT_PLAIN, -2);
  Load_AppendMemoryData(h, bytes.data(), static_cast<int32_t>(bytes.size()));
  Load_FinishMemoryData(h);
  ASSERT_EQ(Doc_ChainBegin(&chain_, h, &pair_), 1);
  ASSERT_EQ(Run(), 1);
  std::string first = Dump(&chain_.first.tree, chain_.first.tree.store.root);
  EXPECT_NE(first, PageOf("\xd0\xbc\xd0\xb8\xd1\x80"));  // read as the default charset
  // The document declares KOI8-R (a different script group): a fresh
  // decision takes it, and the engine parses again from the received bytes.
  ParserInstance* parser = Doc_RecordParser(&chain_.first);
  int32_t koi = Cs_FindCharset("koi8-r", 6)->id;
  // The return value tells the caller whether a re-parse is needed: 1 when the charset changed, 0
  // when nothing did. The call itself does not parse again; the chain calls below do that.
  EXPECT_EQ(Doc_SessionSwitchCharset(parser, koi), 1);
  EXPECT_EQ(Doc_SessionSwitchCharset(parser, koi), 0);  // already in effect
  Doc_ChainResetToFirst(&chain_);
  EXPECT_TRUE(chain_.first.flags & DOC_CLOSED);
  // The preset is put in place between the reset and the re-parse, so the second pass resolves to
  // KOI8-R. Plain text carries no declaration, and without the preset nothing in the bytes would
  // point to that charset.
  parser->resolver.preset_charset = koi;
  ASSERT_EQ(Doc_ChainReparse(&chain_), 1);
  ASSERT_EQ(Run(), 1);
  EXPECT_EQ(Dump(&chain_.first.tree, chain_.first.tree.store.root),
            PageOf("\xd0\xbc\xd0\xb8\xd1\x80"));
  // A preset charset is never replaced by a declaration.
  EXPECT_EQ(Doc_SessionSwitchCharset(parser, CS_WINDOWS_1252), 0);
}

// Counts the restarts the plain-text builder's begin sees.
DocBeginFn g_plain_begin = nullptr;
std::vector<int> g_restarts;
// Notes the restart argument and passes the call on unchanged, so the parse behaves as without it.
// As a plain function pointer it can keep its log and the wrapped function only in globals.
int RecordingBegin(ParserInstance* instance, DocTypeHandler* handler, LoadHandle load,
                   DocumentRecord* record, DomTree* tree, int restart) {
  g_restarts.push_back(restart);
  return g_plain_begin(instance, handler, load, record, tree, restart);
}

TEST_F(DocDriverTest, ReparseDropsLaterDocumentsAndRestarts) {
  // The real function is saved before it is replaced, or the recorder would have nothing to call.
  // It is put back at the end of the test, before the builder is taken down.
  g_plain_begin = plain_.base.begin;
  g_restarts.clear();
  plain_.base.begin = RecordingBegin;
  LoadHandle h = Memory("about:re", MIME_TEXT_PLAIN, CS_UTF8);
  Load_AppendMemoryData(h, "abc", 3);
  Load_FinishMemoryData(h);
  ASSERT_EQ(Doc_ChainBegin(&chain_, h, &pair_), 1);
  // The second begin comes before the first document has run, so two records share one load. The
  // later one is taken from the pool, its first slot, and becomes the current document.
  ASSERT_EQ(Doc_ChainBegin(&chain_, h, &pair_), 1);  // a follow-up document on the same load
  DocumentRecord* second = chain_.current;
  EXPECT_EQ(second, &slots_[0]);
  EXPECT_EQ(chain_.first.next, second);
  ASSERT_EQ(Run(), 1);
  Doc_ChainResetToFirst(&chain_);
  EXPECT_EQ(chain_.first.next, nullptr);
  EXPECT_EQ(slots_[0].flags, 0u);  // given back to the pool
  EXPECT_EQ(chain_.first.load, h);  // kept for the re-parse
  ASSERT_EQ(Doc_ChainReparse(&chain_), 1);
  ASSERT_EQ(Run(), 1);
  EXPECT_EQ(Dump(&chain_.first.tree, chain_.first.tree.store.root), PageOf("abc"));
  // The two zeros come from the two fresh begins and the 1 from the re-parse. The dropped second
  // document is not begun again, or there would be a fourth entry.
  EXPECT_EQ(g_restarts, (std::vector<int>{0, 0, 1}));
  plain_.base.begin = g_plain_begin;
}

TEST_F(DocDriverTest, WrittenInputKeepsSourcePositions) {
  LoadHandle h = Memory("about:nested", MIME_TEXT_PLAIN, CS_UTF8);
  ASSERT_EQ(Doc_ChainBegin(&chain_, h, &pair_), 1);
  ParserInstance* parser = Doc_RecordParser(chain_.current);
  DomTree* tree = &chain_.current->tree;
  const char text[] = "one\ntwo\n";
  ASSERT_EQ(Doc_SessionWrite(parser, text, 4, text, CS_UTF8, 0), 4);
  EXPECT_EQ(tree->sourceOffsetBase, 4);
  // The position is the 4 source bytes taken so far plus the distance of 2 from the start of the
  // buffer last written, which gives 6.
  EXPECT_EQ(Doc_SessionSourceOffset(parser, text + 2), 6);
  // Text written at a nested depth does not come from the source. It is consumed in full, with 4
  // returned, but the base stays at 4 and a pointer into it maps to -1.
  parser->nestedDepth = 1;  // script-written text
  ASSERT_EQ(Doc_SessionWrite(parser, text + 4, 4, text + 4, CS_UTF8, 0), 4);
  EXPECT_EQ(tree->sourceOffsetBase, 4);
  EXPECT_EQ(Doc_SessionSourceOffset(parser, text + 5), -1);
  parser->nestedDepth = 0;
  EXPECT_EQ(Doc_SessionSourceOffset(parser, text), -1);  // before the chunk
  // A handler without fragment operations refuses a fragment.
  EXPECT_EQ(Doc_SessionBeginFragment(parser, tree->store.root, 0), -1);
  EXPECT_EQ(Doc_SessionCreateElement(parser, "p", 1, 0, nullptr), -8);
}

TEST_F(DocDriverTest, SwitchCharsetRules) {
  LoadHandle h = Memory("about:x", MIME_TEXT_HTML, -2);
  Load_AppendMemoryData(h, "abc", 3);
  // A bare zeroed instance is enough here: the switch is tried with a load, a resolver and a
  // charset record set up, without a session, handler or tree.
  ParserInstance instance{};
  instance.load = h;
  Load_InitTypeResolver(&instance.resolver, nullptr, h, nullptr);
  Cs_InitTextCharset(&group_, &instance.charset);
  int32_t sjis = Cs_FindCharset("shift_jis", 9)->id;
  int32_t eucjp = Cs_FindCharset("euc-jp", 6)->id;
  // The calls build on each other, so their order matters. An id of -1 is refused, Shift_JIS is
  // taken, EUC-JP is refused against it and leaves it in effect, and windows-1252 then replaces it
  // because it belongs to another group.
  EXPECT_EQ(Doc_SessionSwitchCharset(&instance, -1), 0);
  EXPECT_EQ(Doc_SessionSwitchCharset(&instance, sjis), 1);  // none in effect: taken at once
  EXPECT_EQ(Doc_SessionSwitchCharset(&instance, eucjp), 0);  // same script group
  EXPECT_EQ(instance.charset.charset, sjis);
  EXPECT_EQ(Doc_SessionSwitchCharset(&instance, CS_WINDOWS_1252), 1);
  instance.resolver.preset_group = CS_GROUP_WESTERN;  // a preset is never replaced
  EXPECT_EQ(Doc_SessionSwitchCharset(&instance, sjis), 0);
}

TEST_F(DocDriverTest, PoolHandsOutSlotsThenHeapRecords) {
  pool_.allocate = Counter::Allocate;
  pool_.release = Counter::Release;
  Counter::allocated = Counter::released = 0;
  std::vector<DocumentRecord*> records;
  DocumentRecord* previous = nullptr;
  // Two records more than the pool has slots are requested, which forces exactly two heap
  // allocations. Passing the previous record links each new one behind it in both directions.
  for (int i = 0; i < DOC_POOL_RECORDS + 2; i++) {
    DocumentRecord* r = Doc_NewRecord(&pool_, previous);
    ASSERT_NE(r, nullptr);
    if (previous) {
      EXPECT_EQ(previous->next, r);
    }
    EXPECT_EQ(r->previous, previous);
    EXPECT_EQ(r->writtenType, MIME_TEXT_HTML);
    records.push_back(r);
    previous = r;
  }
  for (int i = 0; i < DOC_POOL_RECORDS; i++) EXPECT_EQ(records[i], &slots_[i]);
  EXPECT_EQ(records[DOC_POOL_RECORDS]->flags, DOC_IN_USE | DOC_FROM_HEAP);
  EXPECT_EQ(Counter::allocated, 2);
  // One call frees both kinds, going by the record's own flags: a heap record goes back through
  // the release function, and a slot has its flags cleared to 0, which marks it as free for reuse.
  for (DocumentRecord* r : records) Doc_FreeRecord(r);
  EXPECT_EQ(Counter::released, 2);
  for (int i = 0; i < DOC_POOL_RECORDS; i++) EXPECT_EQ(slots_[i].flags, 0u);
}

TEST_F(DocDriverTest, FailedBeginKeepsThePreviousDocument) {
  LoadHandle h = Memory("about:one", MIME_TEXT_PLAIN, CS_UTF8);
  Load_AppendMemoryData(h, "one", 3);
  Load_FinishMemoryData(h);
  ASSERT_EQ(Doc_ChainBegin(&chain_, h, &pair_), 1);
  ASSERT_EQ(Run(), 1);
  DocumentClass refusing = {[](DocumentRecord*, const DocumentClass*) { return 0; }, nullptr};
  DocTypePair bad = {&plain_.base, &refusing};
  // A refused begin returns 0 and leaves current on the document that was there before. The failed
  // record still stays linked behind it, without load or url, until the chain is cleared.
  EXPECT_EQ(Doc_ChainBegin(&chain_, h, &bad), 0);
  EXPECT_EQ(chain_.current, &chain_.first);
  DocumentRecord* failed = chain_.first.next;
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->flags & (DOC_ENDED | DOC_FAILED), DOC_ENDED | DOC_FAILED);
  EXPECT_EQ(failed->load, nullptr);
  EXPECT_EQ(failed->url, nullptr);
  EXPECT_EQ(Doc_ChainBegin(&chain_, h, nullptr), 0);  // no type pair
  // A document begun after failed ones keeps them linked for the clear.
  ASSERT_EQ(Doc_ChainBegin(&chain_, h, &pair_), 1);
  int32_t linked = 0;
  for (DocumentRecord* r = &chain_.first; r != nullptr; r = r->next) linked++;
  // The four are the first document, the one its class refused, the one begun without a type pair
  // and the new one. The last three occupy pool slots 0 to 2, checked next.
  EXPECT_EQ(linked, 4);
  for (int i = 0; i < 3; i++) EXPECT_EQ(slots_[i].flags & DOC_IN_USE, DOC_IN_USE);
  int32_t wake = 0x7FFFFFFF;
  EXPECT_EQ(Doc_ChainService(&chain_, &wake), 1);  // failed records count as ended
  // A closed record counts as ended; an empty chain has every document ended.
  Doc_DiscardRecord(&chain_.first);
  EXPECT_EQ(Doc_ServiceRecord(&chain_.first, &wake), DOC_STEP_ENDED);
  Doc_ChainClear(&chain_);
  EXPECT_EQ(chain_.current, nullptr);
  for (const DocumentRecord& slot : slots_) EXPECT_EQ(slot.flags, 0u);  // all given back
  EXPECT_EQ(Doc_ChainService(&chain_, &wake), 1);
}

TEST_F(DocDriverTest, StopFinishesWithWhatWasParsed) {
  LoadHandle h = Memory("about:stop", MIME_TEXT_PLAIN, CS_UTF8);
  ASSERT_EQ(Doc_ChainBegin(&chain_, h, &pair_), 1);
  // The load is left unfinished and its last line has no line end, so "de" is still open when the
  // stop comes. The stop has to flush it and close the page as a normal end would, without the
  // failed bit.
  Load_AppendMemoryData(h, "abc\nde", 6);
  int32_t wake = 0x7FFFFFFF;
  EXPECT_EQ(Doc_ChainService(&chain_, &wake), 0);  // the load goes on
  Doc_ChainStop(&chain_);
  EXPECT_EQ(chain_.first.flags & (DOC_ENDED | DOC_FAILED), DOC_ENDED);
  EXPECT_EQ(Doc_ChainService(&chain_, &wake), 1);
  DomTree* tree = &chain_.first.tree;
  EXPECT_EQ(Dump(tree, tree->store.root), PageOf("abc\nde"));  // the unfinished line too
  EXPECT_EQ(tree->parseNode, tree->store.root);
  Doc_StopRecord(&chain_.first);  // a second stop changes nothing
  EXPECT_EQ(chain_.first.flags & (DOC_ENDED | DOC_FAILED), DOC_ENDED);
}

TEST_F(DocDriverTest, WrittenTextWaitingLowersTheWakeTime) {
  LoadHandle h = Memory("about:w", MIME_TEXT_PLAIN, CS_UTF8);
  ASSERT_EQ(Doc_ChainBegin(&chain_, h, &pair_), 1);
  DocumentRecord* r = chain_.current;
  // The waiting state is set by hand, with a deadline 5000 ticks ahead. The pass must lower wake
  // from its maximum to the time left, which may be slightly below 5000 because the clock runs on
  // between the calls.
  r->flags |= DOC_WRITTEN_WAITING;
  r->writtenDeadline = Port_GetEngineTicks() + 5000;
  int32_t wake = 0x7FFFFFFF;
  EXPECT_EQ(Doc_ServiceRecord(r, &wake), 0u);
  EXPECT_GT(wake, 0);
  EXPECT_LE(wake, 5000);
  r->flags &= ~DOC_WRITTEN_WAITING;
}

TEST_F(DocDriverTest, ObserverSeesBeginAndEnd) {
  // The observer is a plain function pointer, so its lambda cannot capture and has to write to a
  // static list. That list survives the test body and is cleared before use.
  static std::vector<int32_t> codes;
  codes.clear();
  DocumentRecord* r = &chain_.first;
  Doc_InitRecord(r, &pool_, nullptr);
  r->observer = [](DocumentRecord*, int32_t code, CellRef) {
    codes.push_back(code);
    return code == DOC_OBSERVE_BEGIN ? 1 : 0;
  };
  EXPECT_EQ(Doc_MutationBegin(r), 1);
  Doc_MutationEnd(r);
  // Ending a mutation also removes the observer, so it serves a single mutation and has to be set
  // again for the next one.
  EXPECT_EQ(r->observer, nullptr);
  EXPECT_EQ(codes, (std::vector<int32_t>{DOC_OBSERVE_BEGIN, DOC_OBSERVE_END}));
}

TEST_F(DocDriverTest, LinksInPlainText) {
  LoadHandle h = Memory("about:links", MIME_TEXT_PLAIN, CS_UTF8);
  ASSERT_EQ(Doc_ChainBegin(&chain_, h, &pair_), 1);
  ParserInstance* parser = Doc_RecordParser(chain_.current);
  ASSERT_EQ(Doc_AutoLinkAppendText(parser, "see ", 4), 1);
  ASSERT_EQ(Doc_AutoLinkEmit(parser, "http://a/", 9, "http://a/", 9, 4), 1);
  // The cast relies on the parser instance standing at the start of the larger builder instance.
  // One link has already been made, so a limit of 1 is reached: the next call still returns 1, but
  // it adds the shown text "1" and no <a> element.
  reinterpret_cast<AutoLinkInstance*>(parser)->linkLimit = 1;
  ASSERT_EQ(Doc_AutoLinkEmit(parser, "tel:1", 5, "1", 1, 20), 1);  // at the limit: text only
  DomTree* tree = &chain_.current->tree;
  Load_FinishMemoryData(h);
  ASSERT_EQ(Run(), 1);
  EXPECT_EQ(Dump(tree, tree->store.root),
            "<html><head></head><body><pre>[see ]<a href=http://a/>[http://a/]</a>[1]</pre>"
            "</body></html>");

  // A missing scheme is added in front of the text, while one already present is kept as written,
  // whatever its case. The text itself is not tidied, so the spaces and dashes of a phone number
  // stay in the target.
  struct Case {
    uint32_t pattern;
    const char* text;
    const char* target;
  } cases[] = {
      {AUTOLINK_PHONE, "012-345 6789", "tel:012-345 6789"},
      {AUTOLINK_PHONE, "TEL:0123", "TEL:0123"},
      {AUTOLINK_PHONE, "tel-av:0123", "tel-av:0123"},
      {AUTOLINK_MAIL, "Mailto:me@example.org", "Mailto:me@example.org"},
      {AUTOLINK_MAIL, "me@example.org", "mailto:me@example.org"},
  };
  for (const Case& c : cases) {
    // The target comes back as a movable buffer that belongs to the caller: it is read through one
    // more dereference and must be freed with Mem_FreeBuffer.
    StrBuf target = Doc_AutoLinkTarget(c.pattern, c.text, Str_Length(c.text));
    ASSERT_NE(target, nullptr);
    EXPECT_STREQ(static_cast<const char*>(*target), c.target);
    Mem_FreeBuffer(target);
  }
}

// The scanner splits the text into runs at its line ends (shown here as
// "|"); with a recogniser of web addresses added to its matcher it makes
// links (shown as <target>text) wherever they stand in the lines, the text
// after a link among them however the reader hands it over.
TEST_F(DocDriverTest, TextRunScannerSplitsLinesAndLinksWhatItsRecognisersFind) {
  const struct {
    const char* text;
    bool addresses;  // a recogniser of web addresses is added
    std::vector<std::string> runs;
  } cases[] = {
      {"one\r\ntwo", false, {"one", "|", "two"}},
      {"http://a.example/x\nmore\n",
       true,
       {"<http://a.example/x>http://a.example/x", "|", "more", "|"}},
      {"see http://a.example/ now\nend",
       true,
       {"see ", "<http://a.example/>http://a.example/", " now", "|", "end"}},
      {"no address\n", true, {"no address", "|"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    AutoLinkHandler scanner;
    ASSERT_EQ(Doc_InitTextRunScanner(&scanner, &schemes_, &text_options_, &callbacks_,
                                     &vocabularies_, settings_),
              1);
    // The recogniser is registered by address, so it is declared outside the if and stays alive
    // until the scanner has been taken down at the end of the loop body.
    UrlDetectorClass addresses;
    Strm_InitUrlDetector(&addresses);
    if (c.addresses) {
      ASSERT_EQ(Strm_RegisterMatcher(&scanner.matcher, AUTOLINK_URL, &addresses.base, 1), 1);
    }
    LoadHandle h = Memory("about:runs", MIME_TEXT_PLAIN, CS_UTF8);
    // The first line arrives before the rest: the reader hands it over
    // alone.
    const char* rest = std::strchr(c.text, '\n') + 1;
    // Each text must contain a line feed, since the split is one past the first one. In the first
    // case "one\r\n" arrives and is stepped through before "two" is added.
    Load_AppendMemoryData(h, c.text, int32_t(rest - c.text));
    DomTree tree{};
    Doc_SetDomSettings(&tree, &dom_settings_);
    ASSERT_EQ(Doc_InitTree(&tree, nullptr), 1);
    ParserInstanceRoom room{};
    // The room gives storage for the larger instance behind a plain parser instance, and both
    // pointers name the same memory: the session calls take room.base, the scanner's own fields
    // are reached through self. splitLines is set before the session begins.
    auto* self = reinterpret_cast<AutoLinkInstance*>(&room);
    self->splitLines = 1;
    ASSERT_EQ(Doc_SessionBegin(&room.base, &scanner.base, h, nullptr, &tree), 1);
    Doc_SessionStep(&room.base);
    Load_AppendMemoryData(h, rest, int32_t(std::strlen(rest)));
    Load_FinishMemoryData(h);
    // The end flag stops the loop, and the limit of 10 steps keeps a scanner that never ends from
    // hanging the test. The runs compared below would then show what is missing.
    for (int i = 0; i < 10 && !(self->flags & AUTOLINK_ENDED); i++) Doc_SessionStep(&room.base);
    EXPECT_EQ(self->flags & AUTOLINK_FAILED, 0u);
    const auto span = [&](const TextRunRecord* run) {
      return std::string(Doc_TextBase(&tree) + run->offset, run->length);
    };
    std::vector<std::string> runs;
    for (CellRef r = Coll_TreeLinks(&tree.store, self->runs)->first_child; r != 0;
         r = Coll_TreeLinks(&tree.store, r)->next) {
      auto* run = static_cast<TextRunRecord*>(Coll_TreePayload(&tree.store, r));
      if (run->kind == TEXTRUN_BREAK) {
        runs.push_back("|");
      } else if (run->kind == TEXTRUN_TEXT) {
        runs.push_back(span(run));
      } else {
        // A link run covers its target, and the text to show is its first child. A link without a
        // child gives an empty string, so it shows up as a mismatch in the list and reference 0 is
        // not looked up.
        const CellRef shown = Coll_TreeLinks(&tree.store, r)->first_child;
        runs.push_back(
            "<" + span(run) + ">" +
            (shown != 0 ? span(static_cast<TextRunRecord*>(Coll_TreePayload(&tree.store, shown)))
                        : std::string()));
      }
    }
    EXPECT_EQ(runs, c.runs);
    // The session ends first, while the tree and scanner it works on still exist; the tree and
    // then the scanner follow.
    Doc_SessionEnd(&room.base);
    Doc_TermTree(&tree);
    Doc_TermTextRunScanner(&scanner);
  }
}

// A resolver record as the sniffers see it: callbacks (or none) and a type.
ContentTypeResolver SniffResolver(ResolverCallbacks* callbacks, int32_t type) {
  ContentTypeResolver resolver;
  Load_InitTypeResolver(&resolver, callbacks, nullptr, nullptr);
  resolver.type = type;
  return resolver;
}

TEST(DocSniff, RootElementDecisions) {
  // A document type, an XML declaration and comments may precede the deciding element. Case
  // matters for some names: <BODY> counts as HTML, but <Feed> is not taken for Atom. The cut-off
  // "<ht" is passed with enough set to 0 and stays undecided.
  struct Case {
    const char* text;
    int enough;
    int32_t type;
  } cases[] = {
      {"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\"><p>", 1, MIME_TEXT_HTML},
      {"<?xml version=\"1.0\"?><html xmlns=\"x\">", 1, MIME_APPLICATION_XHTML_XML},
      {"<?xml version=\"1.0\"?>\n<!-- c --><rss version=\"2.0\">", 1, MIME_APPLICATION_RSS_XML},
      {"<feed xmlns=\"http://purl.org/atom/ns#\">", 1, MIME_APPLICATION_ATOM_XML},
      {"<Feed>", 1, DOC_SNIFF_UNDECIDED},
      {"<rdf:RDF>", 1, MIME_APPLICATION_RDF_XML},
      {"<!DOCTYPE wml PUBLIC \"-//WAPFORUM//DTD WML 1.1//EN\" \"x\"><wml>", 1,
       MIME_TEXT_VND_WAP_WML},
      {"<smil><body/></smil>", 1, MIME_APPLICATION_SMIL},
      {"<BODY>", 1, MIME_TEXT_HTML},
      {"just text", 1, DOC_SNIFF_UNDECIDED},
      {"<ht", 0, DOC_SNIFF_UNDECIDED},
      {"", 1, DOC_SNIFF_UNDECIDED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ContentTypeResolver resolver = SniffResolver(nullptr, -1);
    EXPECT_EQ(Doc_SniffRootType(&resolver, reinterpret_cast<const uint8_t*>(c.text),
                                Str_Length(c.text), c.enough),
              c.type);
  }
  ContentTypeResolver resolver = SniffResolver(nullptr, -1);
  // Looking for the root element also reads the XML declaration on the way. The charset found
  // there is left in the resolver, although the return value reports only the type.
  const char* declared = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><rss>";
  EXPECT_EQ(Doc_SniffRootType(&resolver, reinterpret_cast<const uint8_t*>(declared),
                              Str_Length(declared), 1),
            MIME_APPLICATION_RSS_XML);
  EXPECT_EQ(resolver.charset, Cs_FindCharset("shift_jis", 9)->id);
}

TEST(DocSniff, MetaCharsetDecisions) {
  int32_t utf8 = CS_UTF8;
  int32_t sjis = Cs_FindCharset("shift_jis", 9)->id;
  // In the long form the http-equiv attribute must be present but its value is not compared:
  // refresh works, while a tag without the attribute is undecided. A charset name that is empty or
  // unknown also leaves the matter undecided.
  struct Case {
    const char* text;
    int32_t type;
    int32_t charset;
  } cases[] = {
      {"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">", MIME_TEXT_HTML,
       utf8},
      {"<META HTTP-EQUIV=refresh CONTENT='text/html;charset=shift_jis'>", MIME_TEXT_HTML, sjis},
      {"<meta http-equiv=\"Content-Type\" content=\"text/html\">", MIME_TEXT_HTML,
       DOC_SNIFF_UNDECIDED},
      {"<meta content=\"text/html; charset=utf-8\">", MIME_TEXT_HTML, DOC_SNIFF_UNDECIDED},
      {"<?xml version=\"1.0\" encoding=\"utf-8\"?><a/>", MIME_TEXT_XML, utf8},
      {"<meta http-equiv=x content=\"text/html; charset=utf-8\">", MIME_TEXT_PLAIN,
       DOC_SNIFF_FAILED},
      {"<p>no meta</p>", MIME_TEXT_HTML, DOC_SNIFF_UNDECIDED},
      // The short form: a charset attribute declares the same.
      {"<meta charset=\"windows-1252\">", MIME_TEXT_HTML, CS_WINDOWS_1252},
      {"<META CHARSET=iso-8859-1>", MIME_TEXT_HTML, CS_ISO_8859_1},
      {"<meta name=x charset=' Shift_JIS '/>", MIME_TEXT_HTML, sjis},
      {"<head><title>t</title><meta charset=\"utf-8\"></head>", MIME_TEXT_HTML, utf8},
      {"<meta charset=\"no-such-charset\">", MIME_TEXT_HTML, DOC_SNIFF_UNDECIDED},
      {"<meta charset=\"\">", MIME_TEXT_HTML, DOC_SNIFF_UNDECIDED},
      {"<meta charset=\"utf-8\">", MIME_TEXT_PLAIN, DOC_SNIFF_FAILED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The type picks the syntax searched for: META tags in HTML, the declaration in XML. For plain
    // text the answer is failed, not undecided, even when the text holds a well-formed META tag. A
    // new resolver for each case keeps one result from affecting the next.
    ContentTypeResolver resolver = SniffResolver(nullptr, c.type);
    EXPECT_EQ(Doc_SniffMetaCharset(&resolver, reinterpret_cast<const uint8_t*>(c.text),
                                   Str_Length(c.text), 1),
              c.charset);
  }
}

}  // namespace
