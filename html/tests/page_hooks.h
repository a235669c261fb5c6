// Installs what the whole page pipeline needs below the engine, before an
// instance is made: images, box services over the page, layout hooks, line
// formatting of the document's text, painting and the HTML engine's hooks.
#pragma once

#include "html/html_engine.h"
#include "style/images/images.h"
#include "style/layout/box_page_services.h"
#include "style/layout/box_services.h"
#include "style/layout/document_text.h"
#include "style/layout/inline_format.h"
#include "style/layout/layout_install.h"
#include "style/paint/paint.h"

inline void HtmlTest_InstallPageHooks() {
  Paint_InstallImages();
  static LayoutServices services;
  Lay_FillPageBoxServices(&services);
  Lay_InstallBoxServices(&services);
  Lay_InstallLayoutHooks();
  Lay_InstallLineFormatting(Lay_DocumentTextSource());
  Paint_InstallHooks();
  Html_InstallEngineHooks();
}
