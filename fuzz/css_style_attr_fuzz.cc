// The CSS parser over a style attribute: the input is the "style" value of
// three elements, which are matched against a small fixed sheet; the lists
// are walked, and the script style-property read and write run over it.
#include "fuzz/css_fuzz_support.h"

namespace {

const char kSheet[] = "p { color: red } .a p + p { width: 1px !important } a:hover { top: 2px }";

int SetStyle(const void*, CssNode, const char*, int32_t, const char*, int32_t) {
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzEnsureHeap();
  CssEnvironment env;
  Css_InitEnvironment(&env, nullptr);
  CssParser parser;
  Require(Css_OpenParser(&parser, &env, nullptr) == 1);
  CssSheetContext sheet = {};
  sheet.text = kSheet;
  sheet.length = static_cast<int32_t>(sizeof(kSheet) - 1);
  Css_ParseAuthorSheet(&parser, &sheet);
  css_fuzz::Tree tree(reinterpret_cast<const char*>(data), static_cast<int32_t>(size));
  CssTreeAccess access = css_fuzz::kAccess;
  access.Doc_LayoutSetAttribute = SetStyle;
  CssDocument doc = {&access, &tree, &tree.html, 0};
  for (const css_fuzz::Node* n : {&tree.p1, &tree.p2, &tree.a}) {
    const CssCascadeList* list = nullptr;
    Require(Css_MatchElement(&parser, &doc, nullptr, n, &list) == 1);
    css_fuzz::CheckList(list);
    css_fuzz::WalkStates(&parser, list);
    css_fuzz::CheckWrittenText(&env, list);
  }
  uint8_t pick = size ? data[size / 2] : 0;
  int32_t index = pick % kCssPropertyCount;
  StrBuf text = nullptr;
  Require(Css_GetStyleProperty(&env, nullptr, &doc, &tree.p1, index, &text) == 0);
  Mem_FreeBuffer(text);
  const char* value = size > 4 ? reinterpret_cast<const char*>(data) + size - 4 : "";
  Require(Css_ParseStyleAttribute(&env, nullptr, &doc, &tree.a, &kCssPropertyRecords[index], value,
                                  size > 4 ? 4 : 0, 0, nullptr) == 0);
  Css_CloseParser(&parser);
  Css_FreeEnvironment(&env);
  return 0;
}
