// Loading documents from a data source in time slices: character data by
// xml:space mode, unlisted elements, per-element notifications, parse
// errors with their text, and a document served in chunks building the same
// tree and the same requests as the whole.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/charset.h"
#include "markup/dom_builder.h"
#include "svg/loader.h"
#include "svg/raster/results.h"
#include "svg/requests.h"

namespace {

const char kSvgOpen[] = "<svg xmlns='http://www.w3.org/2000/svg'>";

// The tree as text: elements as name(children), text nodes quoted.
void Dump(SvgDocument* document, CellRef node, std::string* out) {
  // Children are followed through the tree's sibling links, and 0 ends the list. Nodes that are
  // neither elements nor text print nothing, so they cannot be seen in an expected string.
  for (CellRef child = Coll_TreeLinks(&document->tree.store, node)->first_child; child != 0;
       child = Coll_TreeLinks(&document->tree.store, child)->next) {
    uint32_t kind = Svg_NodeKind(document, child);
    if (kind == DOM_KIND_ELEMENT) {
      NameText name;
      Svg_ElementNameText(Svg_ElementAt(document, child)->dom.name.word, &name);
      out->append(name.text, size_t(name.length));
      out->push_back('(');
      Dump(document, child, out);
      out->push_back(')');
    } else if (kind == DOM_KIND_TEXT) {
      auto* text = static_cast<DomTextPayload*>(Doc_NodePayload(&document->tree, child));
      out->push_back('\'');
      // The payload holds an offset and a length into the tree's text, not a pointer, so the base
      // is added at each use and the length bounds the copy.
      out->append(Doc_TextBase(&document->tree) + text->offset, size_t(text->length));
      out->push_back('\'');
    }
  }
}

// One call of PostEvent, kept in order of arrival.
struct Event {
  int32_t kind;
  int32_t resource;
};

// Holds one loader, one request queue and at most one source and one record. A test that loads
// several documents runs TearDown, clears the two pointers and runs SetUp again for each of them.
class LoaderFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    Svg_SettingsDefaults(&settings_);
    settings_.words[SVG_SETTING_TEXT_CHARSET] = 31;
    ASSERT_EQ(Svg_LoaderInit(&loader_), 1);
    // The settings are passed by address, so settings_ has to outlive the loader.
    // ThePoolBoundsOpenRecords changes a word after this call and counts on the loader seeing it.
    Svg_LoaderSetSettings(&loader_, &settings_);
    ASSERT_TRUE(Coll_TreeInit(&store_));
    ASSERT_EQ(Svg_HandleListInit(Svg_RequestClass(), &queue_, &store_), 1);
  }
  void TearDown() override {
    // The record goes back to the loader and the queue sits in store_, so both are freed before
    // what they depend on. The alive count at the end shows that no memory source was left
    // unreleased.
    if (record_) Svg_ParseRecordFree(&loader_, record_);
    if (source_) Svg_SourceRelease(&source_->base);
    Svg_HandleListFree(&queue_);
    Coll_TreeTerm(&store_);
    Svg_LoaderTerm(&loader_);
    EXPECT_EQ(Svg_MemorySourceTable()->alive, 0);
  }

  static int PostEvent(void* context, int32_t kind, int32_t resource) {
    // The context is the fixture itself, which Load puts into the SvgParseHost next to this
    // function.
    static_cast<LoaderFixture*>(context)->events_.push_back({kind, resource});
    return 1;
  }

  // Serves the text in pieces of `chunk` bytes (0: whole), stepping after
  // each; answers the step results in order.
  std::vector<int> Load(const std::string& text, size_t chunk) {
    std::vector<int> results;
    source_ = Svg_MemorySourceNew(nullptr, SVG_MIME_SVG, SVG_LOAD_RECEIVING);
    record_ = Svg_ParseRecordNew(&loader_, 7);
    if (!source_ || !record_) return results;
    SvgParseHost host{&queue_, nullptr, this, PostEvent};
    SvgDeadline deadline;
    size_t at = 0;
    // One more than the size makes the first pass take the whole text, and keeps the chunk above
    // zero for an empty text too.
    if (chunk == 0) chunk = text.size() + 1;
    // The bound ends the loop if the parser keeps asking for more and never finishes.
    for (int guard = 0; guard < 100000; ++guard) {
      if (at < text.size()) {
        size_t n = std::min(chunk, text.size() - at);
        Svg_MemorySourceAppend(source_, reinterpret_cast<const uint8_t*>(text.data() + at),
                               int32_t(n));
        at += n;
      }
      // Set in the same pass that appends the last bytes, before the step, so that step already
      // knows the end. With 10 bytes in chunks of 7, the first pass appends 7 and the second
      // appends 3 and completes the source.
      if (at >= text.size()) Svg_MemorySourceSetStatus(source_, SVG_LOAD_COMPLETE);
      Svg_DeadlineStart(&deadline, kSvgNoTimeLimit);
      int result = Svg_ParseStep(record_, &loader_, &host, &deadline, &source_->base);
      // Equal results in a row are kept once, so the list does not depend on the number of chunks:
      // a document in many pieces that waits between them gives {SVG_LATER, 0}, a whole one {0}.
      if (results.empty() || results.back() != result) results.push_back(result);
      if (result == 0 && record_->state == SVG_PARSE_FINISHED) break;
      // Waiting for data and running out of time go round again; any other result ends the load.
      if (result != SVG_LATER && result != SVG_OUT_OF_TIME) break;
    }
    return results;
  }

  std::string Tree() {
    std::string out;
    // The walk starts below the store's root, so the output begins with the document element, as
    // in "svg(...)".
    Dump(&record_->document, record_->document.tree.store.root, &out);
    return out;
  }

  // The queued requests as "kind:code" (notify) or "kind".
  std::vector<std::string> Requests() {
    std::vector<std::string> out;
    SvgRequest request;
    // Popping empties the queue, so a second call answers an empty list. A test that needs the
    // requests twice has to keep the first answer.
    while (Svg_HandleListPop(&queue_, &request)) {
      std::string line = std::to_string(request.kind);
      if (request.kind == SVG_REQUEST_NOTIFY) {
        line += ":" + std::to_string(request.notify.value.code);
        // A notification with text gets a third part, as in "2:1:" followed by the text. The text
        // is reached through a handle, hence the second dereference.
        if (request.notify.value.text) {
          line += ":" + std::string(static_cast<const char*>(*request.notify.value.text));
        }
      }
      // Released after the line has copied the text out of the request.
      Svg_RequestRelease(&queue_, &request);
      out.push_back(line);
    }
    return out;
  }

  SvgSettings settings_{};
  SvgLoaderContext loader_;
  TreeStore store_{};
  SvgHandleList queue_{};
  SvgMemorySource* source_ = nullptr;
  SvgParseRecord* record_ = nullptr;
  std::vector<Event> events_;
};

struct TreeCase {
  const char* body;  // inside the svg element
  const char* tree;  // the svg element's children
};

TEST_F(LoaderFixture, CharacterDataByMode) {
  // Neighbouring quoted runs are separate text nodes, since a line break splits the data. By
  // default breaks vanish, blanks at the ends of a line go and an inner tab stays. With preserve
  // each break becomes a space, \r\n counting as one, so \r\n\n gives two spaces, and a tab
  // becomes a space. Text directly in g is dropped, script keeps its break as \n, and an unlisted
  // element keeps its children.
  const TreeCase cases[] = {
      {"<text>a\r\nb</text>", "text('a''b')"},
      {"<text xml:space='preserve'>a\r\nb</text>", "text('a'' ''b')"},
      {"<text xml:space='preserve'>a\r\n\nb</text>", "text('a''  ''b')"},
      {"<text>  a\tb  \n  c </text>", "text('a\tb''c')"},
      {"<text xml:space='preserve'>a\tb</text>", "text('a b')"},
      {"<g>dropped</g>", "g()"},
      {"<script>x\r\ny &lt; z</script>", "script('x\ny ''<'' z')"},  // a reference is its own call
      {"<foo bar='1'><rect/></foo>", "<unknown-el>(rect())"},
  };
  for (const TreeCase& c : cases) {
    // The test framework has already run SetUp for the first row and will run TearDown after the
    // last one, so each row first takes down the state before it. TearDown leaves the pointers as
    // they were; they are cleared so that nothing releases the old objects again.
    TearDown();
    events_.clear();
    record_ = nullptr;
    source_ = nullptr;
    SetUp();
    std::string text = std::string(kSvgOpen) + c.body + "</svg>";
    std::vector<int> results = Load(text, 0);
    EXPECT_EQ(results, (std::vector<int>{0})) << c.body;
    EXPECT_EQ(Tree(), std::string("svg(") + c.tree + ")") << c.body;
    EXPECT_EQ(Requests(), (std::vector<std::string>{"4"})) << c.body;  // the document event
  }
}

TEST_F(LoaderFixture, BreaksEndingADeliveryCountBeforeTheNextPiece) {
  // Cut after the breaks, the text keeps its spaces; breaks before the end
  // tag are dropped.
  for (size_t chunk : {0u, 1u, 68u, 69u, 70u, 71u}) {
    // The opening svg tag is 40 bytes and the text tag 27, so the letter a is byte 68. Chunks of
    // 68, 69, 70 and 71 therefore cut after a, between \r and \n, after \r\n and after the second
    // \n. Chunk 0 sends the whole, chunk 1 cuts everywhere.
    TearDown();
    record_ = nullptr;
    source_ = nullptr;
    SetUp();
    Load(std::string(kSvgOpen) + "<text xml:space='preserve'>a\r\n\nb\n</text></svg>", chunk);
    EXPECT_EQ(Tree(), "svg(text('a''  ''b'))") << chunk;
  }
}

TEST_F(LoaderFixture, MalformedAndOutOfRangeValuesAreNotifiedPerElement) {
  // Kind 2 is a notification: code 3 answers the malformed 'abc', code 4 the width out of range,
  // and the third rect adds none. A bad value does not remove its element from the tree.
  Load(std::string(kSvgOpen) +
           "<rect width='abc' height='5'/><rect width='99999999'/><rect width='3'/></svg>",
       0);
  EXPECT_EQ(Requests(), (std::vector<std::string>{"2:3", "2:4", "4"}));
  EXPECT_EQ(Tree(), "svg(rect()rect()rect())");
}

TEST_F(LoaderFixture, AFatalErrorKeepsTheTreeAndIsReportedOnce) {
  // The end tag of svg arrives while g is still open, which is fatal in XML. What was built before
  // it stays, and the circle after it never enters the tree.
  std::vector<int> results = Load(std::string(kSvgOpen) + "<g><rect/></svg><circle/>", 0);
  EXPECT_EQ(results, (std::vector<int>{0}));
  EXPECT_EQ(record_->state, SVG_PARSE_FINISHED);
  EXPECT_EQ(record_->error_reported, 1);
  EXPECT_EQ(Tree(), "svg(g(rect()))");
  std::vector<std::string> requests = Requests();
  // The error is the single request: the document event "4" that ends a good load does not follow.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].rfind("2:1:", 0), 0u) << requests[0];  // code 1 with the error's id
  ASSERT_EQ(events_.size(), 2u);
  EXPECT_EQ(events_[0].kind, 0);  // started
  EXPECT_EQ(events_[1].kind, 3);  // error reported
  // The resource is the id that Load gave to Svg_ParseRecordNew.
  EXPECT_EQ(events_[1].resource, 7);
}

TEST_F(LoaderFixture, ATruncatedDocumentEndsWithAnError) {
  // The source is complete while g and svg are still open, so the step reports an error instead of
  // waiting for more data.
  Load(std::string(kSvgOpen) + "<g><rect/>", 0);
  EXPECT_EQ(Tree(), "svg(g(rect()))");
  std::vector<std::string> requests = Requests();
  ASSERT_EQ(requests.size(), 1u);
  // Compares the start of the line; the error's text after the code is left open.
  EXPECT_EQ(requests[0].rfind("2:1:", 0), 0u) << requests[0];
}

TEST_F(LoaderFixture, ChunksBuildWhatTheWholeBuilds) {
  std::string text =
      "<?xml version='1.0' encoding='UTF-8'?>\n<!DOCTYPE svg PUBLIC '-//W3C//DTD SVG 1.1//EN' "
      "'http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd'>\n" +
      std::string(kSvgOpen) +
      "<title>Caf\xC3\xA9</title><g id='a' transform='rotate(30)'><rect width='bad'/>"
      "<text xml:space='preserve'>one\r\ntwo</text><![CDATA[ignored in g]]></g>"
      "<script><![CDATA[if (a < b) {}]]></script></svg>\n";
  // The whole document is loaded first and its tree and requests are kept as the reference,
  // because TearDown frees the record and the queue.
  Load(text, 0);
  std::string whole_tree = Tree();
  std::vector<std::string> whole_requests = Requests();
  // The tree is also held against a fixed string, so chunks and whole cannot agree on a wrong
  // result. CDATA follows the rules of plain text: dropped directly in g, kept in script.
  EXPECT_EQ(whole_tree,
            "svg(title('Caf\xC3\xA9')g(rect()text('one'' ''two'))script('if (a < b) {}'))");
  // A chunk of 1 cuts inside every tag, between the two UTF-8 bytes of the accented letter and
  // between \r and \n.
  for (size_t chunk : {1u, 2u, 3u, 7u, 64u}) {
    TearDown();
    record_ = nullptr;
    source_ = nullptr;
    events_.clear();
    SetUp();
    std::vector<int> results = Load(text, chunk);
    EXPECT_EQ(results.front(), SVG_LATER) << chunk;  // waits between chunks
    EXPECT_EQ(results.back(), 0) << chunk;
    EXPECT_EQ(Tree(), whole_tree) << chunk;
    EXPECT_EQ(Requests(), whole_requests) << chunk;
  }
}

struct DoctypeCase {
  const char* prolog;       // before the svg element
  const char* name;         // the DOCTYPE kept
  const char* system_id;
};

// The first DOCTYPE names the document; a second one changes nothing.
TEST_F(LoaderFixture, TheFirstDoctypeIsKept) {
  // In the last row the second DOCTYPE carries a public id that the first lacks, which shows that
  // it does not fill gaps either.
  const DoctypeCase cases[] = {
      {"<!DOCTYPE svg SYSTEM 'a.dtd'>", "svg", "a.dtd"},
      {"<!DOCTYPE svg SYSTEM 'a.dtd'><!DOCTYPE other SYSTEM 'b.dtd'>", "svg", "a.dtd"},
      {"<!DOCTYPE svg SYSTEM 'a.dtd'>\n<!DOCTYPE svg PUBLIC 'p' 'b.dtd'>", "svg", "a.dtd"},
  };
  for (const DoctypeCase& c : cases) {
    TearDown();
    events_.clear();
    record_ = nullptr;
    source_ = nullptr;
    SetUp();
    Load(std::string(c.prolog) + kSvgOpen + "<rect/></svg>", 0);
    const DomTree& tree = record_->document.tree;
    // Checked before the text is read; an empty atom means the DOCTYPE part was not given.
    ASSERT_NE(tree.doctypeName, StrAtom{}) << c.prolog;
    EXPECT_STREQ(Str_AtomText(tree.doctypeName), c.name) << c.prolog;
    ASSERT_NE(tree.doctypeSystemId, StrAtom{}) << c.prolog;
    EXPECT_STREQ(Str_AtomText(tree.doctypeSystemId), c.system_id) << c.prolog;
    EXPECT_EQ(tree.doctypePublicId, StrAtom{}) << c.prolog;
    EXPECT_EQ(Tree(), "svg(rect())") << c.prolog;
  }
}

// Memory sources reach their text records through the operations the
// records' module fills: its release, lock and unlock, and a poll of the
// source's own that says the bytes are complete.
TEST(MemorySource, UsesTheTextRecordsOperations) {
  const BindSvgTextOps* ops = Svg_MemoryRecordOps();
  ASSERT_NE(ops, nullptr);
  EXPECT_EQ(ops->release, &Bind_ReleaseSvgTextRecord);
  EXPECT_EQ(ops->lock, &Bind_LockSvgTextRecord);
  EXPECT_EQ(ops->unlock, &Bind_UnlockSvgTextRecord);
  ASSERT_NE(ops->poll, nullptr);
  EXPECT_EQ(ops->end, nullptr);
  // Taken as a base, so the test counts its own source whatever the table held before.
  const int32_t alive = Svg_MemorySourceTable()->alive;
  SvgMemorySource* source = Svg_MemorySourceNew(nullptr, SVG_MIME_SVG, SVG_LOAD_RECEIVING);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(Svg_MemorySourceTable()->alive, alive + 1);
  // Both polls answer 0 although the source was created as receiving and has no bytes yet.
  EXPECT_EQ(ops->poll(source->record), 0);
  EXPECT_EQ(Svg_SourcePoll(&source->base), 0);
  Svg_MemorySourceAppend(source, reinterpret_cast<const uint8_t*>("<svg/>"), 6);
  SvgFetchView view;
  Svg_SourceDescribe(&source->base, &view);
  EXPECT_EQ(view.length, 6);
  // The data obtained by the describe call is given back before the source itself is released.
  Svg_SourceReleaseData(&source->base);
  Svg_SourceRelease(&source->base);
  EXPECT_EQ(Svg_MemorySourceTable()->alive, alive);
}

TEST_F(LoaderFixture, ALatin1SourceIsConvertedToUtf8) {
  // Built by hand instead of through Load, because the charset has to be set before the first
  // step. The source starts complete and gets its bytes at once, so a single step finishes the
  // document.
  source_ = Svg_MemorySourceNew(nullptr, SVG_MIME_SVG, SVG_LOAD_COMPLETE);
  record_ = Svg_ParseRecordNew(&loader_, 1);
  ASSERT_NE(source_, nullptr);
  ASSERT_NE(record_, nullptr);
  Svg_MemorySourceSetCharset(source_, Cs_FindCharset("ISO-8859-1", 10)->id);
  // The byte E9 is the accented e in Latin-1; in the tree it has become the two UTF-8 bytes C3 A9.
  std::string text = std::string(kSvgOpen) + "<title>Caf\xE9</title></svg>";
  Svg_MemorySourceAppend(source_, reinterpret_cast<const uint8_t*>(text.data()),
                         int32_t(text.size()));
  SvgParseHost host{&queue_, nullptr, this, PostEvent};
  SvgDeadline deadline;
  Svg_DeadlineStart(&deadline, kSvgNoTimeLimit);
  EXPECT_EQ(Svg_ParseStep(record_, &loader_, &host, &deadline, &source_->base), 0);
  EXPECT_EQ(Tree(), "svg(title('Caf\xC3\xA9'))");
}

TEST_F(LoaderFixture, ThePoolBoundsOpenRecords) {
  settings_.words[SVG_SETTING_PARSE_RECORDS] = 2;
  SvgParseRecord* a = Svg_ParseRecordNew(&loader_, 1);
  SvgParseRecord* b = Svg_ParseRecordNew(&loader_, 2);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // Two records are open and the limit is 2, so the third is refused with null. Freeing one makes
  // room, and the same request then succeeds.
  EXPECT_EQ(Svg_ParseRecordNew(&loader_, 3), nullptr);
  Svg_ParseRecordFree(&loader_, a);
  SvgParseRecord* c = Svg_ParseRecordNew(&loader_, 3);
  EXPECT_NE(c, nullptr);
  // These records were never stored in record_, so TearDown would not free them.
  Svg_ParseRecordFree(&loader_, b);
  Svg_ParseRecordFree(&loader_, c);
}

}  // namespace
