// What the HTML fuzz targets share: a page's declaration store and an empty
// rule store for the screen medium, opened and closed around one input.
#pragma once

#include "markup/media_types.names.h"
#include "style/css_parser.h"
#include "style/decl_block.h"

namespace html_fuzz {

struct PageStores {
  DeclStore decls = {};
  CssEnvironment env = {};
  CssOwner owner = {};
  CssParser parser = {};
};

// 1 when all three opened; a failed open leaves nothing to close.
inline int OpenPageStores(PageStores* page) {
  if (Css_InitDeclStore(&page->decls, nullptr, nullptr) != 1) return 0;
  if (Css_InitEnvironment(&page->env, nullptr) != 1) {
    Css_FreeDeclStore(&page->decls);
    return 0;
  }
  page->owner.media_mask = 1u << CSS_MEDIA_SCREEN;
  page->owner.media_groups = kMediaTypeRecords[CSS_MEDIA_SCREEN].groups;
  if (Css_OpenParser(&page->parser, &page->env, &page->owner) != 1) {
    Css_FreeEnvironment(&page->env);
    Css_FreeDeclStore(&page->decls);
    return 0;
  }
  return 1;
}

inline void ClosePageStores(PageStores* page) {
  Css_CloseParser(&page->parser);
  Css_FreeEnvironment(&page->env);
  Css_FreeDeclStore(&page->decls);
}

}  // namespace html_fuzz
