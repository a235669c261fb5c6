// Test support for the CSS parser, cascade and writer: a small document
// tree behind CssTreeAccess, and a fixture that parses sheets and prints
// what the cascade gives.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/bytes.h"
#include "base/mem.h"
#include "markup/vocabulary.h"
#include "style/css_cascade.h"

namespace css_test {

// Builds a page in memory and runs sheets against it. FakeTree owns the nodes and shows them to
// the cascade through a table of static callbacks, while CssFixture owns the environment, parser
// and sheet texts and turns match results into strings. A test adds nodes in document order, feeds
// sheets with Author, then asks Get or Winners for the outcome. Environment settings that must be
// in place before the parser opens go into the fixture's members and take effect through Reopen.
// FullHeap stands apart and serves tests of failing allocations.
struct FakeNode {
  const void* name = nullptr;  // element name entry; null for text
  bool element = false;
  std::vector<std::pair<std::string, std::string>> attrs;
  FakeNode* parent = nullptr;
  FakeNode* previous = nullptr;
  FakeNode* last_child = nullptr;
};

class FakeTree {
 public:
  FakeTree() { root_ = Element(nullptr, "html"); }

  FakeNode* root() { return root_; }

  // The new node becomes the parent's last child, so siblings must be added in document order. The
  // tag name is looked up in the shared vocabulary, which gives the same entry pointers that
  // selectors are matched by.
  FakeNode* Element(FakeNode* parent, const char* tag,
                    std::vector<std::pair<std::string, std::string>> attrs = {}) {
    FakeNode* n = Add(parent);
    n->element = true;
    n->name = Doc_LookupHtmlTag(tag, static_cast<int32_t>(std::strlen(tag)));
    n->attrs = std::move(attrs);
    return n;
  }
  FakeNode* Text(FakeNode* parent) { return Add(parent); }

  void SetAttr(FakeNode* n, const std::string& name, const std::string& value) {
    for (auto& a : n->attrs) {
      if (a.first == name) {
        a.second = value;
        return;
      }
    }
    n->attrs.emplace_back(name, value);
  }

  // The result points back at this tree, which must outlive it and stay at its address.
  CssDocument Document() const { return {&kAccess, this, root_, 0}; }

  int set_calls = 0;

 private:
  FakeNode* Add(FakeNode* parent) {
    // A deque keeps its elements in place while it grows at the end, so node pointers already
    // handed out stay valid.
    nodes_.emplace_back();
    FakeNode* n = &nodes_.back();
    n->parent = parent;
    if (parent) {
      // Links run only to the parent and to the previous sibling, which is all that the access
      // callbacks offer.
      n->previous = parent->last_child;
      parent->last_child = n;
    }
    return n;
  }

  static const FakeNode* N(CssNode node) { return static_cast<const FakeNode*>(node); }
  static CssNode Parent(const void*, CssNode n) { return N(n)->parent; }
  static CssNode Previous(const void*, CssNode n) { return N(n)->previous; }
  static int IsElement(const void*, CssNode n) { return N(n)->element; }
  static const void* Name(const void*, CssNode n) { return N(n)->name; }
  // Attribute names match without regard to case. The value points into the node's own string, so
  // it is good only until that attribute is changed.
  static int Find(const void*, CssNode n, const char* name, int32_t length, const char** value,
                  int32_t* value_length) {
    for (const auto& a : N(n)->attrs) {
      if (Str_SpanEqualsNoCase(a.first.data(), static_cast<int32_t>(a.first.size()), name,
                               length)) {
        *value = a.second.data();
        *value_length = static_cast<int32_t>(a.second.size());
        return 1;
      }
    }
    return 0;
  }
  static int Set(const void* tree, CssNode n, const char* name, int32_t name_length,
                 const char* value, int32_t length) {
    // The callback receives the tree as const; the cast is sound because the trees used here are
    // not const objects.
    auto* self = const_cast<FakeTree*>(static_cast<const FakeTree*>(tree));
    self->SetAttr(const_cast<FakeNode*>(N(n)), std::string(name, static_cast<size_t>(name_length)),
                  std::string(value, static_cast<size_t>(length)));
    ++self->set_calls;
    return 0;
  }

  // Filled by position, so the order must follow the members of CssTreeAccess; one slot is left
  // null.
  static constexpr CssTreeAccess kAccess = {Parent, Previous, IsElement, Name, Find, nullptr, Set};

  std::deque<FakeNode> nodes_;
  FakeNode* root_;
};

// Takes every free block of the engine heap while it lives, and counts the
// low-memory callbacks that failed allocations run meanwhile (it releases
// nothing, so each failed allocation runs it once).
class FullHeap {
 public:
  // Large blocks are taken first, then the remainders in halving sizes from 2048 down to 8 bytes,
  // each size until it is refused.
  FullHeap() {
    for (void* p; (p = Mem_Alloc(4096)) != nullptr;) taken_.push_back(p);
    for (int32_t size = 2048; size >= 8; size /= 2) {
      for (void* p; (p = Mem_Alloc(size)) != nullptr;) taken_.push_back(p);
    }
    // Registered last, so that the refusals which end the filling loops are not counted.
    Mem_AddLowMemoryCallback(Count, this);
  }
  ~FullHeap() {
    Mem_RemoveLowMemoryCallback(Count, this);
    for (void* p : taken_) Mem_Free(p);
  }
  // A copy would free the same blocks twice, and the callback is tied to this object's address.
  FullHeap(const FullHeap&) = delete;
  FullHeap& operator=(const FullHeap&) = delete;

  int32_t callbacks() const { return callbacks_; }

 private:
  static int Count(void* self, int32_t) {
    ++static_cast<FullHeap*>(self)->callbacks_;
    return 0;
  }
  std::vector<void*> taken_;
  int32_t callbacks_ = 0;
};

// Takes over the buffer: the bytes are copied out and the buffer is freed, so the caller must not
// use it again.
inline std::string BufText(StrBuf buf) {
  std::string s(static_cast<const char*>(*buf), static_cast<size_t>(Str_BufLength(buf)));
  Mem_FreeBuffer(buf);
  return s;
}

inline std::string RecordText(const DeclarationRecord* r) {
  StrBuf buf = Str_BufFromBytes("", 0);
  StrBuilder b;
  Str_BuilderBegin(buf, &b);
  EXPECT_EQ(Css_ValueText(buf, &b, r), 1);
  // The builder has to be ended before BufText asks the buffer for its length.
  Str_BuilderEnd(buf, &b);
  return BufText(buf);
}

// The id indexes the record table directly and is not range checked.
inline std::string PropertyName(int32_t id) {
  return kCssPropertyNames + kCssPropertyRecords[id].name_offset;
}

// A parser over an environment, with the page as a screen view.
class CssFixture : public testing::Test {
 protected:
  void SetUp() override { Open(); }
  void TearDown() override { Close(); }

  void Open() {
    Css_InitEnvironment(&env_, nullptr);
    // Flags and sheet texts go in between initialising the environment and opening the parser. An
    // empty sheet string leaves that sheet unset.
    env_.flags = env_flags_;
    owner_.media_mask = 1u << CSS_MEDIA_SCREEN;
    owner_.media_groups = kMediaTypeRecords[CSS_MEDIA_SCREEN].groups;
    if (!default_sheet_.empty()) {
      Css_SetDefaultSheetText(&env_, default_sheet_.data(),
                              static_cast<int32_t>(default_sheet_.size()));
    }
    if (!user_sheet_.empty()) {
      Css_SetUserSheetText(&env_, user_sheet_.data(), static_cast<int32_t>(user_sheet_.size()));
    }
    ASSERT_EQ(Css_OpenParser(&parser_, &env_, &owner_), 1);
  }
  void Close() {
    // The parser was opened on the environment, so it is closed first.
    Css_CloseParser(&parser_);
    Css_FreeEnvironment(&env_);
  }
  // Settings written straight into env_ have to be made again afterwards; only those held in
  // env_flags_, default_sheet_ and user_sheet_ are applied by Open.
  void Reopen() {
    Close();
    Open();
  }

  // Adds to what was parsed before, since there is no reset here. The text is stored in a deque so
  // that pointers into it stay valid as more sheets are added.
  void Author(const std::string& text) {
    sheets_.push_back(text);
    CssSheetContext sheet = {};
    sheet.text = sheets_.back().data();
    sheet.length = static_cast<int32_t>(sheets_.back().size());
    Css_ParseAuthorSheet(&parser_, &sheet);
  }

  const CssCascadeList* Match(FakeNode* n) {
    CssDocument doc = tree_.Document();
    const CssCascadeList* list = nullptr;
    EXPECT_EQ(Css_MatchElement(&parser_, &doc, nullptr, n, &list), 1);
    return list;
  }

  // The winners of a walk, as "property: text" lines in walk order, each
  // later winner of a property replacing the earlier.
  std::map<std::string, std::string> Winners(const CssCascadeList* list, uint32_t state = 0,
                                             int32_t origin = -1) {
    std::map<std::string, std::string> out;
    CssCascadeCursor cursor;
    Css_CascadeCursorOpen(&parser_, list, state, &cursor);
    while (const DeclarationRecord* r = Css_NextWinningDeclaration(&cursor, 0, origin)) {
      out[PropertyName(r->property)] = RecordText(r);
    }
    Css_CascadeCursorClose(&cursor);
    return out;
  }

  // Matches afresh on each call, so it sees sheets and attributes added since the last one. A
  // property without a winner gives an empty string.
  std::string Get(FakeNode* n, const char* property, uint32_t state = 0) {
    auto w = Winners(Match(n), state);
    auto it = w.find(property);
    return it == w.end() ? "" : it->second;
  }

  CssEnvironment env_;
  CssOwner owner_ = {};
  CssParser parser_;
  FakeTree tree_;
  uint32_t env_flags_ = 0;
  std::string default_sheet_, user_sheet_;
  std::deque<std::string> sheets_;
};

}  // namespace css_test
