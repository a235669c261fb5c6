// A stand-in frame tree for the session history tests: frames with a
// document (URL, method, body, title, scroll, forms), the loads the history
// starts, and helpers that navigate and commit as the frame layer does.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "engine/session_history.h"
#include "net/post_body.h"

namespace histtest {

// One form control as a test describes it; CaptureForms copies its fields into a saved control.
struct FakeControl {
  int32_t kind;
  std::string text;
  uintptr_t value = 0;
  std::vector<uintptr_t> options;
};

// Stands in for the engine's frame record: the history gets this object's address as an opaque
// handle. A parent owns its children, and `parent` is a plain back pointer.
struct FakeFrame {
  std::string name;
  uint32_t kind_bits = 0;
  FakeFrame* parent = nullptr;
  std::vector<std::unique_ptr<FakeFrame>> children;
  // The shown document.
  std::string url;
  int32_t method = HIST_GET;
  uint32_t load_flags = 0;
  PostBody* body = nullptr;  // held
  std::string title;
  int32_t scroll_x = 0, scroll_y = 0;
  std::vector<std::vector<FakeControl>> forms;
  bool form_store = true;
  // Load stores the address of the history entry here, Marker hands out a pointer to it, and
  // CommitLoads zeroes it once the load has committed.
  intptr_t marker = 0;
  // Restored state.
  int32_t restored_scroll_y = -1;

  // This is only a cast, so the result must go back through Of before any field is read; it is not
  // a real FrameRecord.
  FrameRecord* Record() { return reinterpret_cast<FrameRecord*>(this); }
  static FakeFrame* Of(FrameRecord* f) { return reinterpret_cast<FakeFrame*>(f); }
  // Each child is allocated on its own, so the returned pointer and its Record handle stay valid
  // when later additions make the vector grow.
  FakeFrame* Add(const std::string& child_name) {
    children.push_back(std::make_unique<FakeFrame>());
    children.back()->name = child_name;
    children.back()->parent = this;
    return children.back().get();
  }
  ~FakeFrame() {
    if (body) Http_ReleasePostBody(body);
  }
};

struct LoadSeen {
  FakeFrame* frame;
  std::string url;
  int32_t method;
  uint32_t flags;
  uint32_t options;
  bool confirm_post;
  bool about_blank;
  std::string body;
};

class HistoryFixture : public testing::Test {
 protected:
  // The table is filled by position, so its order must match HistoryFrameOps. Its first field is
  // the context that every callback gets back and Self casts to the fixture.
  void SetUp() override {
    Hist_InitClass(&class_, nullptr);
    ops_ = {this,    Top,    FirstChild, NextSibling, Info,         Load,    LoadBlank,
            Restore, Marker, PostGo,     KeepCached,  CaptureForms, nullptr, nullptr};
    Hist_Init(&history_, &class_, nullptr, nullptr, &ops_);
    top_.name = "";
  }
  // The history ends before the atoms lent to it are released. Title buffers and frame bodies go
  // later still, when the fixture's members are destroyed.
  void TearDown() override {
    Hist_Term(&history_);
    for (StrAtom a : atoms_) Str_AtomRelease(a);
  }

  // Empty text gives null, not an empty atom. Every other call adds a reference that the fixture
  // keeps until TearDown, so callers must not release the result.
  StrAtom Atom(const std::string& text) {
    if (text.empty()) return nullptr;
    StrAtom a = Str_AtomFromBytes(text.data(), int32_t(text.size()));
    atoms_.push_back(a);
    return a;
  }

  static HistoryFixture* Self(void* c) { return static_cast<HistoryFixture*>(c); }
  static FrameRecord* Top(void* c, EngineView*) { return Self(c)->top_.Record(); }
  static FrameRecord* FirstChild(void*, FrameRecord* f) {
    FakeFrame* frame = FakeFrame::Of(f);
    return frame->children.empty() ? nullptr : frame->children[0]->Record();
  }
  static FrameRecord* NextSibling(void*, FrameRecord* f) {
    FakeFrame* frame = FakeFrame::Of(f);
    if (!frame->parent) return nullptr;
    auto& list = frame->parent->children;
    // The loop stops before the last child, which therefore falls through to null. With left and
    // right, left matches at index 0 and returns right, while right is never compared.
    for (size_t i = 0; i + 1 < list.size(); ++i)
      if (list[i].get() == frame) return list[i + 1]->Record();
    return nullptr;
  }
  // Everything handed out is lent: the fixture keeps the atoms and the title buffer, and the frame
  // keeps the body. A frame with an empty URL reports no load.
  static void Info(void* c, FrameRecord* f, HistoryFrameInfo* out) {
    FakeFrame* frame = FakeFrame::Of(f);
    *out = HistoryFrameInfo{};
    out->name = Self(c)->Atom(frame->name);
    out->kind_bits = frame->kind_bits;
    out->has_load = !frame->url.empty();
    out->method = frame->method;
    out->load_flags = frame->load_flags;
    out->url = Self(c)->Atom(frame->url);
    out->url_charset = 31;
    out->body = frame->body;
    out->title = nullptr;
    if (!frame->title.empty()) {
      Self(c)->titles_.push_back(Str_BufFromCStr(frame->title.c_str()));
      out->title = Self(c)->titles_.back();
    }
    out->title_charset = 31;
    out->scroll_x = frame->scroll_x;
    out->scroll_y = frame->scroll_y;
    out->focus = -1;
  }
  static int32_t Load(void* c, FrameRecord* f, const HistoryLoad* load) {
    std::string body;
    // The body's data is a pointer to a pointer, hence the double dereference. The bytes are
    // copied so that the record does not depend on the body's lifetime.
    if (load->body && load->body->data)
      body.assign(static_cast<const char*>(*load->body->data), size_t(load->body->length));
    Self(c)->loads_.push_back({FakeFrame::Of(f), Str_AtomText(load->url), load->method,
                               load->flags, load->options, load->confirm_post != 0, false, body});
    FakeFrame::Of(f)->marker = reinterpret_cast<intptr_t>(load->entry);
    return 1;
  }
  // Unlike Load, this leaves the frame's marker alone.
  static int LoadBlank(void* c, FrameRecord* f, uint32_t load_kind) {
    Self(c)->loads_.push_back({FakeFrame::Of(f), "about:blank", HIST_GET, load_kind, 0, false,
                               true, ""});
    return 1;
  }
  // A node without a document leaves the frame's -1 in place, which tells "not restored" apart
  // from a restored scroll of 0.
  static void Restore(void*, FrameRecord* f, const HistoryFrameNode* node, const HistoryEntry*) {
    if (node->document) FakeFrame::Of(f)->restored_scroll_y = node->document->scroll_y;
  }
  static intptr_t* Marker(void*, FrameRecord* f) { return &FakeFrame::Of(f)->marker; }
  // Only records the offset; a test has to carry out the move itself, for example with GoApproved.
  static int PostGo(void* c, EngineView*, int32_t offset, uint32_t, intptr_t) {
    Self(c)->posted_.push_back(offset);
    return 1;
  }
  // Matches on the URL alone, ignoring method and body; a URL not listed in `cached_` gives 0.
  static intptr_t KeepCached(void* c, FrameRecord*, StrAtom url, int32_t, PostBody*) {
    for (const std::string& u : Self(c)->cached_)
      if (u == Str_AtomText(url)) return 77;
    return 0;
  }
  static int CaptureForms(void*, FrameRecord* f, SessionHistory*, HistoryDocState* d) {
    FakeFrame* frame = FakeFrame::Of(f);
    if (!frame->form_store) return 0;
    for (const auto& form : frame->forms) {
      SavedForm* saved = Hist_AddSavedForm(d);
      for (const FakeControl& fc : form) {
        SavedControl* sc = Hist_AddSavedControl(saved, fc.kind);
        sc->value = fc.value;
        // Text and password controls get a buffer even when empty; other kinds get one only if
        // they have text.
        if (!fc.text.empty() || fc.kind == HIST_CONTROL_TEXT || fc.kind == HIST_CONTROL_PASSWORD) {
          sc->text = Str_BufFromCStr(fc.text.c_str());
          sc->charset = 31;
        }
        for (uintptr_t o : fc.options) Hist_AddSavedOption(sc, o);
      }
    }
    return 1;
  }

  // A navigation that commits at once: the before-load step, the new
  // document, the commit.
  void Navigate(FakeFrame* frame, const std::string& url, int32_t method = HIST_GET,
                const std::string& body = "", uint32_t flags = 0) {
    HistoryFrameInfo next{};
    next.url = Atom(url);
    next.method = method;
    next.load_flags = flags;
    next.has_load = 1;
    // This runs before the frame's fields change, so an Info call made from it still describes the
    // page being left. A frame with no URL yet has nothing to leave, so the step is skipped.
    if (!frame->url.empty()) Hist_OnBeforeLoad(&history_, frame->Record(), &next);
    frame->url = url;
    frame->method = method;
    frame->load_flags = flags;
    frame->title = "T " + url;
    frame->scroll_y = 0;
    frame->forms.clear();
    // The old body is released only after the before-load step, during which Info could still lend
    // it out.
    if (frame->body) Http_ReleasePostBody(frame->body);
    frame->body = nullptr;
    if (method == HIST_POST) {
      frame->body = Http_NewPostBody(POST_KIND_RAW, POST_URL_ENCODED);
      Http_SetPostData(frame->body, body.data(), int32_t(body.size()));
    }
    Hist_OnDocumentCommitted(&history_, frame->Record());
  }

  // The top frame becomes a frameset of "left" and "right" showing
  // http://l/1 and http://r/1 (one entry), then each frame navigates once.
  std::pair<FakeFrame*, FakeFrame*> FramesetWithTwoNavigations() {
    top_.kind_bits = HIST_FRAMESET_OUTER;
    FakeFrame* left = top_.Add("left");
    FakeFrame* right = top_.Add("right");
    left->url = "http://l/1";
    right->url = "http://r/1";
    Navigate(&top_, "http://set/");
    Navigate(left, "http://l/2");
    // Set after left's own navigation, since Navigate zeroes the scroll, and before right's, so
    // the 9 is in place when right leaves its first page.
    left->scroll_y = 9;
    Navigate(right, "http://r/2");
    return {left, right};
  }

  // Commits every load the history started, as the frame layer would.
  void CommitLoads() {
    std::vector<LoadSeen> loads;
    // Swapping first means a load started during these commits lands in the emptied `loads_`,
    // without disturbing the loop, and waits for the next call.
    loads.swap(loads_);
    for (const LoadSeen& l : loads) {
      Hist_OnBeforeLoad(&history_, l.frame->Record(), nullptr);
      l.frame->url = l.url;
      l.frame->method = l.method;
      l.frame->load_flags = l.flags & HIST_LOAD_KIND_MASK;
      Hist_OnHistoryLoadCommitted(&history_, l.frame->Record());
      // Cleared only after the commit, which can still reach the entry through Marker.
      l.frame->marker = 0;
    }
  }

  // Back or forward as the host approves it: request, collect, answer.
  bool GoApproved(int32_t offset, bool approve = true) {
    if (!Hist_RequestGo(&history_, offset, 0, 0)) return false;
    // The first call passes no buffer and just counts; the second fills an array of that size and
    // must report the same count. With a count of 0 the array still has one element, so its
    // pointer is not null.
    const int32_t n = Hist_CollectLoads(&history_, offset, 0, nullptr, 0);
    std::vector<HistoryGoItem> items(size_t(n > 0 ? n : 1));
    EXPECT_EQ(Hist_CollectLoads(&history_, offset, 0, items.data(), n), n);
    return Hist_AnswerGo(&history_, offset, n, items.data(), 0, approve) == 1;
  }

  std::vector<std::string> Urls() {
    std::vector<std::string> out;
    for (HistoryEntry* e = history_.oldest; e; e = e->newer)
      out.push_back(Str_AtomText(e->url));
    return out;
  }
  // Counts from the oldest entry, so the result indexes the list from Urls; -1 means the current
  // entry is not in the chain, as when the history is empty.
  int32_t CurrentIndex() {
    int32_t i = 0;
    for (HistoryEntry* e = history_.oldest; e; e = e->newer, ++i)
      if (e == history_.current) return i;
    return -1;
  }

  HistoryClass class_;
  // The history is given this table's address, so it must outlive Hist_Term.
  HistoryFrameOps ops_;
  SessionHistory history_;
  FakeFrame top_;
  std::vector<StrAtom> atoms_;
  std::vector<LoadSeen> loads_;
  std::vector<int32_t> posted_;
  std::vector<std::string> cached_;
  // Owns the title buffers that Info lends out and frees them when the fixture is destroyed, which
  // is after TearDown has ended the history.
  struct TitleBufs {
    std::vector<StrBuf> list;
    void push_back(StrBuf b) { list.push_back(b); }
    StrBuf back() { return list.back(); }
    ~TitleBufs() {
      for (StrBuf b : list) Mem_FreeBuffer(b);
    }
  } titles_;
};

}  // namespace histtest
