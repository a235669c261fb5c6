// The CSS parser over a whole sheet: the first byte picks the mode (strict
// or lenient, the origin, the view's media), the rest is the sheet. Every
// element of a small tree is matched, every state walked, and the written
// declarations of each list must read back to the same text.
#include "fuzz/css_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzEnsureHeap();
  uint8_t mode = size ? data[0] : 0;
  const char* text = size ? reinterpret_cast<const char*>(data) + 1 : "";
  int32_t length = size ? static_cast<int32_t>(size - 1) : 0;
  CssEnvironment env;
  Css_InitEnvironment(&env, nullptr);
  env.flags = mode & (CSS_ENV_STRICT | CSS_ENV_NO_SYSTEM_COLORS);
  if (mode & 8) Require(Css_SetUserSheetText(&env, text, length));
  CssOwner owner = {};
  owner.media_mask = (mode & 16) ? 1u << CSS_MEDIA_PRINT : 1u << CSS_MEDIA_SCREEN;
  owner.media_groups = CSS_GROUP_ALL;
  CssParser parser;
  Require(Css_OpenParser(&parser, &env, &owner) == 1);
  CssSheetContext sheet = {};
  sheet.text = text;
  sheet.length = length;
  sheet.import_pass = (mode & 32) != 0;
  Css_ParseAuthorSheet(&parser, &sheet);
  css_fuzz::Tree tree;
  CssDocument doc = tree.Document();
  for (const css_fuzz::Node* n : {&tree.html, &tree.body, &tree.div, &tree.p1, &tree.p2, &tree.a}) {
    const CssCascadeList* list = nullptr;
    Require(Css_MatchElement(&parser, &doc, nullptr, n, &list) == 1);
    css_fuzz::CheckList(list);
    css_fuzz::WalkStates(&parser, list);
    if (n == &tree.p2) css_fuzz::CheckWrittenText(&env, list, &owner);
  }
  Css_ResetParser(&parser);
  Css_CloseParser(&parser);
  Css_FreeEnvironment(&env);
  return 0;
}
