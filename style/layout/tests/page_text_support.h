// Test support for finding and copying page text: a render tree of element
// and text records built from a small markup, over a text store the test
// owns.
//
// Markup: "<b>" a block, "<i>" an inline element, "<r>" a table row, "<c>"
// a table cell, "<p>" a caption, each closed by "</>"; "<br>" a line break
// and "<img>" an image (no content); "<|>" ends one text record and starts
// the next; every other byte is text. The whole is inside the root element.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/cs_names.h"
#include "base/mem.h"
#include "markup/dom_tree.h"
#include "markup/render/render_tree.h"
#include "style/layout/box_construct.h"
#include "style/layout/inline_format.h"
#include "style/layout/page_text.h"

namespace page_text_test {

class PageText {
 public:
  PageText() = default;
  PageText(const PageText&) = delete;
  PageText& operator=(const PageText&) = delete;
  ~PageText() { Reset(); }

  // Builds the tree; false when the markup is unbalanced or memory ran out.
  bool Build(const std::string& markup) {
    Reset();
    if (!Box_InitRenderTree(&tree_)) return false;
    live_ = true;
    // Runs live outside the records the walks visit.
    holder_ = Box_InsertKind19(&tree_, tree_.store.root, 0);
    CellRef root = 0;
    if (!holder_ || !Box_InsertElementRecord(&tree_, tree_.store.root, 0, 0, 0, &root)) return false;
    Box_SetI32(&tree_, root, ELEM_CLASS, LC_ROOT);
    tree_.rootElement = root;
    std::vector<CellRef> open = {root};
    std::string pending;
    auto flush = [&]() {
      if (pending.empty()) return true;
      CellRef record = Box_InsertKind2(&tree_, open.back(), 0);
      int32_t at = static_cast<int32_t>(text_.size());
      text_ += pending;
      pending.clear();
      CellRef run = Box_InsertKind21_0(&tree_, holder_, 0, 0, at,
                                       static_cast<int32_t>(text_.size()) - at);
      if (!record || !run) return false;
      Box_SetRef(&tree_, record, 1, run);
      texts_.push_back(record);
      return true;
    };
    struct Tag {
      const char* name;
      uint8_t layout_class;
      bool empty;
    };
    static const Tag kTags[] = {{"<b>", LC_BLOCK, false},       {"<i>", LC_INLINE, false},
                                {"<r>", LC_ROW, false},         {"<c>", LC_CELL, false},
                                {"<p>", LC_CAPTION, false},     {"<br>", LC_LINE_BREAK, true},
                                {"<img>", LC_IMAGE_INLINE, true}};
    for (size_t i = 0; i < markup.size();) {
      if (markup.compare(i, 3, "<|>") == 0) {
        if (!flush()) return false;
        i += 3;
        continue;
      }
      if (markup.compare(i, 3, "</>") == 0) {
        if (!flush() || open.size() < 2) return false;
        open.pop_back();
        i += 3;
        continue;
      }
      const Tag* tag = nullptr;
      for (const Tag& t : kTags) {
        if (markup.compare(i, std::string(t.name).size(), t.name) == 0) tag = &t;
      }
      if (!tag) {
        pending += markup[i++];
        continue;
      }
      if (!flush()) return false;
      CellRef element = 0;
      if (!Box_InsertElementRecord(&tree_, open.back(), 0, 0, 0, &element)) return false;
      Box_SetI32(&tree_, element, ELEM_CLASS, tag->layout_class);
      elements_.push_back(element);
      if (!tag->empty) open.push_back(element);
      i += std::string(tag->name).size();
    }
    if (!flush() || open.size() != 1) return false;
    dom_ = {};
    dom_.textBuffer = Mem_NewBuffer(static_cast<int32_t>(text_.size()) + 1);
    if (!dom_.textBuffer) return false;
    if (!text_.empty()) std::memcpy(*dom_.textBuffer, text_.data(), text_.size());
    dom_.textEnd = static_cast<int32_t>(text_.size());
    dom_.textCharset = CS_UTF8;
    tree_.document = &dom_;
    return true;
  }

  // The point at byte `at` of the whole text: in the text record holding
  // it (a record end goes to the record that ends there).
  SelectionBoundary At(int32_t at) const {
    for (CellRef record : texts_) {
      CellRef run = Box_GetRef(&tree_, record, 1);
      int32_t start = Box_GetI32(&tree_, run, RUN_START);
      int32_t length = Box_GetI32(&tree_, run, RUN_LENGTH);
      if (at >= start && at <= start + length) return {record, 1, at};
    }
    return {0, 0, 0};
  }
  // The byte offset of a point in a text record, -1 for any other point.
  int32_t OffsetOf(const SelectionBoundary& point) const {
    for (CellRef record : texts_) {
      if (record == point.record) return point.offset;
    }
    return -1;
  }
  SelectionRange All() const {
    return {{tree_.rootElement, 1, 0}, {tree_.rootElement, 0, 0}};
  }

  RenderTree* tree() { return &tree_; }
  const std::string& text() const { return text_; }
  const std::vector<CellRef>& elements() const { return elements_; }
  const std::vector<CellRef>& texts() const { return texts_; }

 private:
  void Reset() {
    if (live_) Box_TermRenderTree(&tree_);
    live_ = false;
    tree_ = {};
    if (dom_.textBuffer) Mem_FreeBuffer(dom_.textBuffer);
    dom_ = {};
    text_.clear();
    texts_.clear();
    elements_.clear();
  }

  RenderTree tree_ = {};
  DomTree dom_ = {};
  bool live_ = false;
  CellRef holder_ = 0;
  std::string text_;
  std::vector<CellRef> texts_;
  std::vector<CellRef> elements_;
};

inline std::string BufText(StrBuf buffer) {
  if (!buffer) return "<null>";
  std::string text(static_cast<const char*>(*buffer), size_t(Str_BufLength(buffer)));
  Mem_FreeBuffer(buffer);
  return text;
}

}  // namespace page_text_test
