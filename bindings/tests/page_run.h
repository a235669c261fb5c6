// Running a page of the headless screen from tests and fuzz targets: one
// service pass as the engine's pump makes it, passes until the page
// settles, an HTML document loaded from memory into a frame and built, and
// a script run in the page's environment to its end.
#pragma once

#include <string>

#include "bindings/script_host.h"
#include "engine/instance.h"
#include "engine/navigation.h"
#include "engine/page.h"
#include "engine/page_services.h"
#include "engine/views.h"
#include "html/frame_documents.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/mime.h"
#include "script/runtime.h"

namespace pagerun {

// Service passes a page or a script may take (everything is in memory).
constexpr int kMaxPasses = 2000;

// One service pass of the frame as the engine's pump makes it: the page
// modules' pass start (the scripts' time budget is renewed), the frame's
// tick (loads, parse, build, formatting and the page's scripts), a load
// waiting for its dispatch dispatched, and the modules' idle work (the
// script collector). *next: ms until the frame wants another pass.
inline int32_t Pass(EngineInstance* engine, FrameRecord* frame, int32_t* next) {
  const PageServicesHooks* page = engine->page_services;
  if (page != nullptr && page->modules_next_wake != nullptr)
    page->modules_next_wake(page->services);
  const int32_t result = Frm_Tick(frame, next);
  if (result == NAV_TICK_READY) engine->views.frames.dispatch(frame);
  if (page != nullptr && page->modules_idle != nullptr) page->modules_idle(page->services);
  return result;
}

// Service passes of the frame until nothing asks for another pass at once
// (at least `least` of them).
inline void Settle(EngineInstance* engine, FrameRecord* frame, int least = 4) {
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    int32_t next = 0;
    if (Pass(engine, frame, &next) == NAV_TICK_READY) continue;
    if (pass >= least && next != 0 && frame->pending_load == 0) break;
  }
}

// Loads the markup as the frame's document and runs passes until it is
// built: false when the load is refused or the build does not end.
inline bool LoadPage(EngineInstance* engine, FrameRecord* frame, const std::string& html) {
  Page_EnableModule(&engine->pages, engine->pages.module, 1);  // scripts on
  StrAtom url = Str_AtomFromCStr("http://127.0.0.1/page.html");
  const int loaded = Frm_LoadMemoryDocument(frame, url, MIME_TEXT_HTML, html.data(),
                                            int32_t(html.size()), CS_UTF8, 0);
  Str_AtomRelease(url);
  if (loaded != 1) return false;
  Load_FinishMemoryData(reinterpret_cast<LoadHandle>(frame->pending_load));
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    int32_t next = 0;
    if (Pass(engine, frame, &next) == NAV_TICK_READY) continue;
    if (frame->pending_load == 0 && Html_FrameDocumentBuilt(frame)) break;
  }
  if (!Html_FrameDocumentBuilt(frame)) return false;
  Settle(engine, frame);
  return true;
}

// Runs the text as a script of the page to its end and settles the page
// afterwards: false when it does not compile or does not end.
inline bool RunScript(EngineInstance* engine, FrameRecord* frame, const std::string& text) {
  PageModuleSlot* slot = Page_GetModule(&frame->page, kScriptModuleId, 1);
  if (slot == nullptr) return false;
  ScriptContext* context = Bind_CompileScript(slot, text.data(), int32_t(text.size()), 1);
  if (context == nullptr) return false;
  // A script that leaves its page (a navigation, document.open) has its
  // context destroyed with the page's environment: look for it in the
  // runtime, which outlives pages, before touching it.
  ScriptRuntime* runtime = context->runtime;
  auto alive = [&] {
    for (ScriptContext* c = Js_NextContext(runtime, nullptr); c != nullptr;
         c = Js_NextContext(runtime, c)) {
      if (c == context) return true;
    }
    return false;
  };
  bool ended = false;
  for (int pass = 0; pass < kMaxPasses && !ended; ++pass) {
    int32_t next = 0;
    Pass(engine, frame, &next);
    ended = !alive() || !Bind_IsScriptRunnable(slot, context);
  }
  if (alive()) Bind_ResetScriptContext(slot, context);
  Settle(engine, frame);
  return ended;
}

}  // namespace pagerun
