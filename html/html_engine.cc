// The document layer's hooks in the engine core (see html_engine.h).
#include "html/html_engine.h"

#include <cstdint>

#include "base/mem.h"
#include "engine/document_hooks.h"
#include "engine/page.h"
#include "engine/page_elements.h"
#include "html/dom_changes.h"
#include "html/forms/form_page.h"
#include "html/frame_documents.h"
#include "html/html_frames.h"
#include "html/html_layout.h"
#include "html/restyle_hooks.h"

namespace {

LayoutHandler* CreateHtmlHandler() {
  auto* handler = static_cast<HtmlLayoutHandler*>(Mem_Alloc(sizeof(HtmlLayoutHandler)));
  if (!handler) return nullptr;
  Html_InitLayoutHandler(handler, nullptr);
  // Scripts' DOM and attribute changes go through the change queue.
  Html_InstallChangeSlots(handler);
  return &handler->base;
}

void DestroyHtmlHandler(LayoutHandler* handler) {
  // The generic slots are the record's first member.
  Mem_Free(reinterpret_cast<HtmlLayoutHandler*>(handler));
}

const LayoutHandlerHooks kHooks = {CreateHtmlHandler, DestroyHtmlHandler};

// The sequence number of an element node of the page's document.
int32_t NodeSequence(PageObject* page, intptr_t node) {
  if (!page || !page->frame || node <= 0 || node > intptr_t(UINT32_MAX)) return -1;
  return Html_ElementSequence(page->frame, CellRef(node));
}

}  // namespace

void Html_InstallEngineHooks() {
  Eng_SetLayoutHandlerHooks(&kHooks);
  Html_InstallFrameHooks(1);
  Form_InstallHooks();
  Html_InstallRestyleHooks(1);
  Page_SetNodeSequenceHook(NodeSequence);
}

void Html_RemoveEngineHooks() {
  Eng_SetLayoutHandlerHooks(nullptr);
  Html_InstallFrameHooks(0);
  Form_RemoveHooks();
  Html_InstallRestyleHooks(0);
  Page_SetNodeSequenceHook(nullptr);
}
