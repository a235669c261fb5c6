// What the CSS fuzz targets share: a small fixed document tree behind
// CssTreeAccess (its "style" attribute is the input when a target says so),
// and checks over the cascade lists and the written text.
#pragma once

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "base/bytes.h"
#include "fuzz/containers_fuzz_input.h"
#include "markup/vocabulary.h"
#include "style/css_cascade.h"

namespace css_fuzz {

struct Node {
  const void* name;     // element name entry, null for text
  const Node* parent;
  const Node* previous;
  const char* id;       // null: none
  const char* cls;      // null: none
  const char* style;    // null: none
  int32_t style_length;
};

inline CssNode Parent(const void*, CssNode n) { return static_cast<const Node*>(n)->parent; }
inline CssNode Previous(const void*, CssNode n) { return static_cast<const Node*>(n)->previous; }
inline int IsElement(const void*, CssNode n) { return static_cast<const Node*>(n)->name != nullptr; }
inline const void* Name(const void*, CssNode n) { return static_cast<const Node*>(n)->name; }
inline int Find(const void*, CssNode n, const char* name, int32_t length, const char** value,
                int32_t* value_length) {
  const Node* node = static_cast<const Node*>(n);
  if (Str_SpanEqualsCStrNoCase(name, length, "style") && node->style) {
    *value = node->style;
    *value_length = node->style_length;
    return 1;
  }
  const char* v = Str_SpanEqualsCStrNoCase(name, length, "id")      ? node->id
                  : Str_SpanEqualsCStrNoCase(name, length, "class") ? node->cls
                                                                     : nullptr;
  if (!v) return 0;
  *value = v;
  *value_length = static_cast<int32_t>(std::strlen(v));
  return 1;
}
inline const CssTreeAccess kAccess = {Parent, Previous, IsElement, Name, Find, nullptr, nullptr};

// html > body > (div#main.a.b > (p, text, p.a), a)
struct Tree {
  Node html, body, div, p1, text, p2, a;
  explicit Tree(const char* style = nullptr, int32_t style_length = 0) {
    auto tag = [](const char* t) {
      return static_cast<const void*>(Doc_LookupHtmlTag(t, static_cast<int32_t>(std::strlen(t))));
    };
    html = {tag("html"), nullptr, nullptr, nullptr, nullptr, nullptr, 0};
    body = {tag("body"), &html, nullptr, nullptr, nullptr, nullptr, 0};
    div = {tag("div"), &body, nullptr, "main", "a b", nullptr, 0};
    p1 = {tag("p"), &div, nullptr, nullptr, nullptr, style, style_length};
    text = {nullptr, &div, &p1, nullptr, nullptr, nullptr, 0};
    p2 = {tag("p"), &div, &text, nullptr, "A", style, style_length};
    a = {tag("a"), &body, &div, "x", nullptr, style, style_length};
  }
  CssDocument Document() const { return {&kAccess, this, &html, 0}; }
};

// A list's entries are sorted, few enough, and each has a value.
inline void CheckList(const CssCascadeList* list) {
  if (!list) return;
  Require(list->count > 0 && list->count <= CSS_LIST_MAX_ENTRIES);
  for (int32_t i = 0; i < list->count; ++i) {
    const CssCascadeEntry& e = list->entries[i];
    Require(e.value != nullptr && e.value->value.record.property < CSS_PROPERTY_COUNT);
    if (i > 0) {
      const CssCascadeEntry& d = list->entries[i - 1];
      Require(d.order < e.order || (d.order == e.order && d.sequence <= e.sequence));
    }
  }
}

// Walks the list in every state the engine asks for.
inline void WalkStates(CssParser* parser, const CssCascadeList* list) {
  static const uint32_t kStates[] = {0,
                                     CSS_STATE_LINK,
                                     CSS_STATE_VISITED | CSS_STATE_HOVER,
                                     CSS_STATE_FOCUS | CSS_STATE_ACTIVE,
                                     CSS_STATE_AFTER,
                                     CSS_STATE_BEFORE,
                                     0xFFFFFFFF};
  for (uint32_t state : kStates) {
    for (int32_t origin = -1; origin <= 3; ++origin) {
      CssCascadeCursor cursor;
      Css_CascadeCursorOpen(parser, list, state, &cursor);
      int32_t n = 0;
      while (Css_NextWinningDeclaration(&cursor, 1, origin)) Require(++n <= CSS_LIST_MAX_ENTRIES);
      Css_CascadeCursorRelease(&cursor);
      Css_CascadeCursorClose(&cursor);
    }
  }
  for (int32_t index = 0; index < kCssPropertyCount; ++index) {
    StrBuf text = Css_PropertyText(&parser->store, list, index);
    Require(text != nullptr);
    Mem_FreeBuffer(text);
  }
}

// The declarations text of a list, read back as a style attribute, gives
// the same text again. (Only lists without pseudo entries are a style
// attribute's shape: entries of one property in several states are not.)
// The text is read back for the same owner (its media), as the user's
// sheet in the environment applies by the owner's media too.
inline void CheckWrittenText(CssEnvironment* env, const CssCascadeList* list,
                             const CssOwner* owner = nullptr) {
  if (list && list->pseudo_bits) return;
  StrBuf text = Css_DeclarationsText(nullptr, list);
  Require(text != nullptr);
  Tree tree(static_cast<const char*>(*text), Str_BufLength(text));
  CssDocument doc = tree.Document();
  CssParser parser;
  Require(Css_OpenParser(&parser, env, owner) == 1);
  const CssCascadeList* again = nullptr;
  Require(Css_MatchElement(&parser, &doc, nullptr, &tree.p1, &again) == 1);
  CheckList(again);
  StrBuf second = Css_DeclarationsText(nullptr, again);
  Require(second != nullptr);
  if (!Str_BufEqualsBuf(text, second)) {
    std::fprintf(stderr, "written:   [%s]\nread back: [%s]\n", static_cast<const char*>(*text),
                 static_cast<const char*>(*second));
    std::abort();
  }
  Mem_FreeBuffer(second);
  Css_CloseParser(&parser);
  Mem_FreeBuffer(text);
}

}  // namespace css_fuzz
