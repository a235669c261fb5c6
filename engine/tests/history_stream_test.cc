// Saved session histories: a save and a load give the same entries, trees,
// documents and forms (passwords empty); the loaded documents go to the
// host for approval; bad records and other streams are refused.
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/record_file.h"
#include "engine/history_stream.h"
#include "engine/tests/history_fixture.h"
#include "engine/tests/packed_reader.h"
#include "engine/visited_store.h"

namespace histtest {
namespace {

HistoryEntry* EntryAtEnd(SessionHistory* h) {
  HistoryEntry* e = h->oldest;
  while (e && e->newer) e = e->newer;
  return e;
}

// Writes two entry records by hand: a page, then a second page whose
// attach reference and node parent come from the case.
struct RecordProducerFake {
  std::string name;
  uint32_t version = 1;
  int32_t origin = 0;
  int32_t parent = -1;
  int32_t next_record = 0;

  RecordProducer Table() {
    next_record = 0;
    return {this, Describe, Next, Release, Write};
  }
  static RecordProducerFake* Of(RecordProducer* p) {
    return static_cast<RecordProducerFake*>(p->context);
  }
  static void Describe(RecordProducer* p, StreamDescription* out) {
    Pkd_SetDescription(out, Of(p)->name.c_str(), -1, Of(p)->version, 0, 0);
  }
  static int32_t Next(RecordProducer* p, void** cursor) {
    RecordProducerFake* self = Of(p);
    if (self->next_record >= 2) return REC_END;
    *cursor = reinterpret_cast<void*>(intptr_t(++self->next_record));
    return REC_OK;
  }
  static void Release(RecordProducer*, void*) {}
  static void Int(RecordSink* s, int32_t v) {
    RecordValue value = {v, nullptr, 0, 0};
    s->writeValue(s, REC_INT, &value);
  }
  static void Bytes(RecordSink* s, const std::string& b, int32_t type = REC_BYTES) {
    RecordValue value = {0, reinterpret_cast<const uint8_t*>(b.data()), int32_t(b.size()), 31};
    s->writeValue(s, type, &value);
  }
  static void Node(RecordSink* s, int32_t parent, const std::string& url) {
    Int(s, parent);
    Bytes(s, "");
    for (int i = 0; i < 4; ++i) Int(s, 0);
    Int(s, 1);  // has a document (bool)
    Int(s, HIST_GET);
    Int(s, 0);
    Int(s, -1);
    Int(s, 0);
    Int(s, 0);
    Bytes(s, url);
    Bytes(s, "");
    Int(s, 0);
    Int(s, 0);
    Int(s, 0);
    Bytes(s, "");
    Int(s, 0);  // no forms
  }
  static int32_t Write(RecordProducer* p, void* cursor, RecordSink* s) {
    RecordProducerFake* self = Of(p);
    const bool first = reinterpret_cast<intptr_t>(cursor) == 1;
    Int(s, first ? -1 : self->origin);
    Int(s, first ? -1 : 0);
    Bytes(s, first ? "http://a/" : "http://b/");
    Bytes(s, first ? "A" : "", REC_TEXT);
    Node(s, -1, first ? "http://a/" : "http://b/");
    if (!first && self->parent != -1) Node(s, self->parent, "http://c/");
    return REC_OK;
  }
};

class HistoryStreamTest : public HistoryFixture {
 protected:
  std::vector<uint8_t> Save() {
    const int32_t size = Hist_SaveToBuffer(&history_, nullptr, 0);
    std::vector<uint8_t> bytes(size_t(size > 0 ? size : 0));
    if (size > 0) {
      EXPECT_EQ(Hist_SaveToBuffer(&history_, bytes.data(), size), size);
    }
    return bytes;
  }
  // The saved stream as the independent reader decodes it, "" without it.
  std::string Decode(const std::vector<uint8_t>& bytes) {
    const std::string json = DecodePacked("history", bytes);
    EXPECT_TRUE(!json.empty() || !std::getenv("LARK_SOURCE_DIR")) << "python3 reader failed";
    return json;
  }
  // A description of every entry's tree: entry URL, then per node its
  // name and document URL, method, body and form texts.
  static std::string Describe(SessionHistory* h) {
    std::string out;
    for (HistoryEntry* e = h->oldest; e; e = e->newer) {
      out += std::string("[") + Str_AtomText(e->url) + " '" +
             (e->title ? static_cast<const char*>(*e->title) : "") + "'";
      DescribeNode(e->root, &out);
      out += "]";
    }
    return out;
  }
  static void DescribeNode(const HistoryFrameNode* n, std::string* out) {
    for (; n; n = n->next_sibling) {
      *out += std::string(" (") + Str_AtomText(n->name);
      if (const HistoryDocState* d = n->document) {
        *out += std::string(" ") + Str_AtomText(d->url) + " m" + std::to_string(d->method) +
                " y" + std::to_string(d->scroll_y);
        if (d->body && d->body->data)
          *out += " body=" + std::string(static_cast<const char*>(*d->body->data),
                                         size_t(d->body->length));
        for (const SavedForm* f = d->forms; f; f = f->next)
          for (const SavedControl* c = f->controls; c; c = c->next) {
            *out += " c" + std::to_string(c->kind) + "=";
            if (c->text) *out += static_cast<const char*>(*c->text);
            if (c->kind == HIST_CONTROL_CHECKBOX) *out += std::to_string(c->value);
            for (const SavedOption* o = c->options; o; o = o->next)
              *out += std::to_string(o->flags);
          }
      }
      DescribeNode(n->first_child, out);
      *out += ")";
    }
  }
};

TEST_F(HistoryStreamTest, EmptyHistorySavesNoRecords) {
  const std::vector<uint8_t> bytes = Save();
  EXPECT_EQ(Hist_LoadFromBuffer(&history_, bytes.data(), int32_t(bytes.size())),
            int32_t(bytes.size()));
  EXPECT_EQ(history_.count, 0);
}

TEST_F(HistoryStreamTest, SaveAndLoadGiveTheSameHistory) {
  Navigate(&top_, "http://a/");
  top_.scroll_y = 30;
  top_.forms = {{{HIST_CONTROL_TEXT, "alice", 0, {}},
                 {HIST_CONTROL_PASSWORD, "secret", 0, {}},
                 {HIST_CONTROL_CHECKBOX, "", 1, {}},
                 {HIST_CONTROL_SELECT, "", 0, {0, 1, 1}}}};
  Navigate(&top_, "http://form/", HIST_POST, "q=1&r=2");
  FramesetWithTwoNavigations();
  ASSERT_TRUE(GoApproved(-1));
  CommitLoads();
  // Current is the fourth of five entries; the save keeps it.
  ASSERT_EQ(CurrentIndex(), 3);
  HistoryEntry* before_current = history_.current;
  const std::vector<uint8_t> bytes = Save();
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(history_.current, before_current);
  EXPECT_EQ(history_.flags & HIST_SAVING, 0u);

  // The oldest holds the full tree in the saved form; compare both
  // histories with their oldest entry current.
  history_.current = Hist_MoveCurrent(&history_, -3, 1);
  const std::string expected = Describe(&history_);
  history_.current = Hist_MoveCurrent(&history_, 3, 0);

  const std::string json = Decode(bytes);
  if (!json.empty()) {
    EXPECT_NE(json.find("\"description\": [\"BrowserHistory\", 1, 0, 0]"), std::string::npos);
    EXPECT_NE(json.find("\"body\": \"q=1&r=2\", \"body_kind\": 2, \"body_length\": 7"),
              std::string::npos)
        << json;
    // The password is written empty; the other values as they were.
    EXPECT_NE(json.find("[[0, \"alice\"], [1, \"\"], [2, true], [11, [false, true, true]]]"),
              std::string::npos)
        << json;
    // The frame navigations attach to the left and right frame nodes
    // (numbers 1 and 2) of the frameset's entry (number 2).
    EXPECT_NE(json.find("\"attach\": 1, \"nodes\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"attach\": 2, \"nodes\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"origin\": 2, \"title\": \"T http://set/\""), std::string::npos)
        << json;
  }

  SessionHistory loaded;
  Hist_Init(&loaded, &class_, nullptr, nullptr, &ops_);
  loads_.clear();
  EXPECT_EQ(Hist_LoadFromBuffer(&loaded, bytes.data(), int32_t(bytes.size())),
            int32_t(bytes.size()));
  EXPECT_EQ(loaded.count, 5);
  EXPECT_EQ(loaded.current, loaded.oldest);
  EXPECT_EQ(loaded.flags, 0u);
  // Passwords come back empty: the reference loses its password too.
  const std::string got = Describe(&loaded);
  std::string want = expected;
  EXPECT_EQ(got, want);
  // The loaded current entry's document goes to the host for approval,
  // with the history load kind.
  ASSERT_EQ(loads_.size(), 1u);
  EXPECT_EQ(loads_[0].url, "http://a/");
  EXPECT_EQ(loads_[0].options & 1, 1u);
  EXPECT_EQ(loads_[0].flags & HIST_LOAD_KIND_HISTORY, uint32_t(HIST_LOAD_KIND_HISTORY));
  // Every entry's delta finds its place again when the list is walked.
  loaded.current = Hist_MoveCurrent(&loaded, 4, 0);
  EXPECT_EQ(loaded.current, EntryAtEnd(&loaded));
  ASSERT_NE(loaded.current->root, nullptr);
  EXPECT_NE(loaded.current->root->first_child, nullptr);
  loaded.current = Hist_MoveCurrent(&loaded, -4, 0);
  EXPECT_EQ(Describe(&loaded), want);
  Hist_Term(&loaded);
}

// Entries far larger than the record file's buffer (a long URL, a large
// POST body, long form text) are saved and read back whole.
TEST_F(HistoryStreamTest, LargeEntriesSaveAndLoad) {
  const std::string url = "http://big/" + std::string(3000, 'u');
  std::string body;
  for (int i = 0; body.size() < 9000; ++i) body += "f" + std::to_string(i) + "=v&";
  Navigate(&top_, url.c_str(), HIST_POST, body.c_str());
  top_.forms = {{{HIST_CONTROL_TEXT, std::string(6000, 't'), 0, {}}}};
  Navigate(&top_, "http://next/");
  const std::string expected = Describe(&history_);
  ASSERT_NE(expected.find(body), std::string::npos);
  const std::vector<uint8_t> bytes = Save();
  ASSERT_GT(bytes.size(), 18000u);
  const std::string json = Decode(bytes);
  if (!json.empty()) {
    EXPECT_NE(json.find("\"body_length\": " + std::to_string(body.size())), std::string::npos);
  }
  SessionHistory loaded;
  Hist_Init(&loaded, &class_, nullptr, nullptr, &ops_);
  EXPECT_EQ(Hist_LoadFromBuffer(&loaded, bytes.data(), int32_t(bytes.size())),
            int32_t(bytes.size()));
  ASSERT_EQ(loaded.count, 2);
  loaded.current = Hist_MoveCurrent(&loaded, 1, 0);
  EXPECT_EQ(Describe(&loaded), expected);
  Hist_Term(&loaded);
}

TEST_F(HistoryStreamTest, BadRecordsAndOtherStreams) {
  Navigate(&top_, "http://a/");
  Navigate(&top_, "http://b/");
  const std::vector<uint8_t> bytes = Save();
  EXPECT_EQ(Hist_LoadFromBuffer(&history_, bytes.data(), int32_t(bytes.size())),
            int32_t(bytes.size()));
  EXPECT_EQ(history_.count, 2);
  // Streams written by hand: a sound one, then bad references, another
  // name and another version.
  struct Case {
    std::string name;
    uint32_t version;
    int32_t origin;
    int32_t parent;
    int32_t count;  // entries after the load
  };
  const Case cases[] = {
      {"BrowserHistory", 1, 0, -1, 2},
      {"BrowserHistory", 1, 5, -1, 1},   // no such entry
      {"BrowserHistory", 1, 0, 7, 1},    // a parent number that matches nothing
      {"BrowserVisit", 1, 0, -1, 0},     // another stream
      {"BrowserHistory", 2, 0, -1, 0},   // another version
  };
  for (const Case& c : cases) {
    RecordProducerFake fake;
    fake.name = c.name;
    fake.version = c.version;
    fake.origin = c.origin;
    fake.parent = c.parent;
    RecordProducer p = fake.Table();
    const int32_t size = Eng_WritePackedStream(&p, nullptr, 0);
    std::vector<uint8_t> stream(size_t(size > 0 ? size : 1));
    p = fake.Table();
    ASSERT_EQ(Eng_WritePackedStream(&p, stream.data(), size), size);
    Hist_LoadFromBuffer(&history_, stream.data(), size);
    EXPECT_EQ(history_.count, c.count) << c.name << " " << c.origin << " " << c.parent;
    EXPECT_EQ(history_.flags, 0u);
  }
}

TEST_F(HistoryStreamTest, NoSaveOrLoadWhileBusy) {
  Navigate(&top_, "http://a/");
  for (uint32_t flag : {uint32_t(HIST_SAVING), uint32_t(HIST_LOADING)}) {
    history_.flags = flag;
    EXPECT_EQ(Hist_SaveToBuffer(&history_, nullptr, 0), 0);
    RecordProducer p;
    Hist_GetRecordProducer(&history_, &p);
    void* cursor = nullptr;
    EXPECT_EQ(p.next(&p, &cursor), REC_FAILED);
  }
  history_.flags = 0;
}

}  // namespace
}  // namespace histtest
