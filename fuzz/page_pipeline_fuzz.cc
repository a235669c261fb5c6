// The whole page pipeline over any document: the bytes are loaded into a
// frame of a page view on the headless screen, parsed by the HTML builder,
// built into boxes by the HTML layout handler (sheets from STYLE elements
// included), formatted and painted. Nothing may crash, read out of bounds
// or loop: each document gets a bounded number of service passes and must
// be built within them unless it is still waiting for nothing.
//
// Input: the document's bytes; a first byte 0x01 puts the rest after a
// STYLE element, so that CSS is fuzzed through the page's sheets too.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <string>

#include "device/ui/driver.h"
#include "engine/navigation.h"
#include "engine/page.h"
#include "engine/viewport.h"
#include "engine/views.h"
#include "fuzz/headless_page_support.h"
#include "html/frame_documents.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"

namespace {

// Service passes a document may take (its loads are all in memory).
constexpr int kMaxPasses = 4000;

void Require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "page_pipeline_fuzz: %s\n", what);
  std::abort();
}

// A base that resolves no relative URL: nothing leaves the process.
StrAtom BaseUrl() {
  static StrAtom url = Str_AtomFromCStr("about:blank");
  return url;
}

// The screen, the fonts and the engine are made once, before the first
// input, so that no input pays for them.
HeadlessPage* g_page = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_page = HeadlessPageStart("/tmp/larkspan-pagefuzz-XXXXXX", 480, 640, nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  HeadlessPage* p = g_page;
  if (size > 32768) return 0;
  HeadlessPageDropMessages(p);  // the last input's
  std::string document;
  if (size > 0 && data[0] == 0x01) {
    document = "<html><head><style>";
    document.append(reinterpret_cast<const char*>(data + 1), size - 1);
    document += "</style></head><body><h1>Title</h1><p class=a id=b>Some <b>text</b> in a "
                "paragraph.<ul><li>one<li>two</ul><div style='border: 2px solid red'>d</div>";
  } else {
    document.assign(reinterpret_cast<const char*>(data), size);
  }
  // The document arrives in pieces, with service passes between them, so
  // that the build runs behind a growing document.
  FrameRecord* f = p->frame;
  const size_t piece = size > 1 ? 64 + data[size / 2] * 8 : document.size();
  size_t sent = std::min(piece, document.size());
  Require(Frm_LoadMemoryDocument(f, BaseUrl(), MIME_TEXT_HTML, document.data(),
                                 static_cast<int32_t>(sent), -2, 0) == 1,
          "the load was refused");
  auto* load = reinterpret_cast<LoadHandle>(f->pending_load);
  bool finished = false;
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    if (!finished) {
      if (sent < document.size()) {
        size_t n = std::min(piece, document.size() - sent);
        Load_AppendMemoryData(load, document.data() + sent, static_cast<int32_t>(n));
        sent += n;
      } else {
        Load_FinishMemoryData(load);
        finished = true;
      }
    }
    int32_t next = 0;
    int32_t result = Frm_Tick(f, &next);
    if (result == NAV_TICK_READY) {
      int32_t dispatched = p->engine.views.frames.dispatch(f);
      if (dispatched != 0 && dispatched != -2) break;
      continue;
    }
    if (finished && f->pending_load == 0 && (f->flags & FRAME_FINISHED) &&
        Html_FrameDocumentBuilt(f))
      break;
  }
  // Every load is in memory: the document is built within the passes.
  Require(Html_FrameDocumentBuilt(f) == 1, "the document was not built");
  Viewport* vp = Frm_GetViewport(f);
  Rect all;
  Page_GetViewportRect(vp, &all);
  Page_ClipToViewport(vp);
  Frm_InvalidateRect(&f->draw, &all);
  Frm_FlushRepaint(&f->draw);
  Drv_RunUntilIdle();
  return 0;
}
