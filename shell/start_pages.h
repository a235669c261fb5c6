// The start pages the browser ships: top.html for small screens and
// top_VGA.html for large ones, placed in the install folder, where the
// default start page ("StartPageURL") points.
//
// The pages' sources are shell/pages/*.html; the build embeds them in the
// shell library, and start-up writes each one that the install folder lacks.
// A page the user changed or replaced is never overwritten.
#pragma once

#include <cstdint>

#include "device/framework/afx.h"

struct ShellStartPage {
  const char16_t* name;  // file name in the install folder
  const uint8_t* data;   // the page's bytes (UTF-8 HTML)
  uint32_t size;         // bytes at data
};
// The shipped pages, and how many.
const ShellStartPage* Shell_StartPages(int32_t* out_count);

// Writes every shipped page missing from `folder` (made when missing).
// Answers the pages written; a page that cannot be written is skipped.
int32_t Shell_PlaceStartPages(const CString& folder);
