// The document layer's hooks in the engine core (see html_engine.h).
#include "html/html_engine.h"

#include "base/mem.h"
#include "engine/document_hooks.h"
#include "html/dom_changes.h"
#include "html/forms/form_page.h"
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

}  // namespace

void Html_InstallEngineHooks() {
  Eng_SetLayoutHandlerHooks(&kHooks);
  Html_InstallFrameHooks(1);
  Form_InstallHooks();
  Html_InstallRestyleHooks(1);
}

void Html_RemoveEngineHooks() {
  Eng_SetLayoutHandlerHooks(nullptr);
  Html_InstallFrameHooks(0);
  Form_RemoveHooks();
  Html_InstallRestyleHooks(0);
}
