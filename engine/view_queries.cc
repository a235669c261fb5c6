// The engine's public queries of a view's and a frame's document: its
// address, title, character set, security and source bytes, and the
// fragment and named-anchor moves of the host's windows. Thin reads of the
// frame's document load and page; none of them changes a document.
#include <cstring>

#include "base/mem.h"
#include "engine/image_maps.h"
#include "engine/instance.h"
#include "engine/posters.h"
#include "engine/view_interface.h"
#include "engine/viewport.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/mime.h"
#include "net/mime_flags.h"
#include "net/url.h"

namespace {

enum : intptr_t { EVENT_FRAGMENT_SHOWN = 1 };

// The frame keeps its load as an integer; 0 becomes a null handle, so callers test one value for
// both a missing frame and a frame without a document.
LoadHandle DocumentLoad(const FrameRecord* frame) {
  return frame != nullptr ? reinterpret_cast<LoadHandle>(frame->document_load) : nullptr;
}

FrameRecord* Top(const EngineView* view) {
  return view != nullptr ? view->root : nullptr;
}

// A load whose job is gone or not there yet answers null, the same as a frame without a document.
const ResponseInfo* Response(const FrameRecord* frame) {
  LoadHandle h = DocumentLoad(frame);
  return h != nullptr && h->job != nullptr ? h->job->response : nullptr;
}

// The URL without its fragment equals the top frame document's.
bool SameDocument(EngineView* view, StrAtom url) {
  const FrameRecord* top = Top(view);
  const StrAtom shown = top != nullptr ? Frm_GetDocumentUrl(top) : nullptr;
  if (shown == nullptr || url == nullptr) return false;
  StrAtom bare = nullptr, shown_bare = nullptr;
  bool same = false;
  // The comparison is of atom pointers, not characters. If either address cannot be stripped, the
  // two count as different documents.
  if (Url_StripFragment(url, &bare) == URL_OK && Url_StripFragment(shown, &shown_bare) == URL_OK)
    same = bare == shown_bare;
  // Each stripped atom is a reference held here. The first may exist although the second strip
  // failed, so each is released on its own test.
  if (bare != nullptr) Str_AtomRelease(bare);
  if (shown_bare != nullptr) Str_AtomRelease(shown_bare);
  return same;
}

}  // namespace

StrAtom Eng_GetViewUrl(EngineView* view) {
  const FrameRecord* top = Top(view);
  const StrAtom url = top != nullptr ? Frm_GetDocumentUrl(top) : nullptr;
  // The caller receives a reference of its own and must release it; the frame keeps the one it
  // has.
  return url != nullptr ? Str_AtomAddRef(url) : nullptr;
}

StrAtom Eng_GetFrameUrl(FrameRecord* frame, int32_t* out_charset) {
  // Set before the early return, so a frame without a load job leaves -1 here and not the caller's
  // old value.
  if (out_charset != nullptr) *out_charset = -1;
  LoadHandle h = DocumentLoad(frame);
  if (h == nullptr || h->job == nullptr) return nullptr;
  int32_t charset = -1;
  const StrAtom url = Load_GetFullUrlWithCharset(h, &charset);
  if (out_charset != nullptr) *out_charset = charset;
  return url;
}

StrAtom Eng_GetViewTopUrl(EngineView* view, int32_t* out_charset) {
  return Eng_GetFrameUrl(Top(view), out_charset);
}

StrBuf Eng_GetViewTitle(EngineView* view) {
  const FrameRecord* top = Top(view);
  if (top == nullptr || top->title == nullptr) return nullptr;
  // A copy, which the caller frees; a later change of the title does not touch it.
  return Str_BufDuplicate(top->title);
}

// Meant for two calls: a null buffer only asks for the length, a second call copies. No size is
// passed, so the buffer must hold at least that many bytes, and no terminating zero is added. A
// null frame means the view's top frame; -1 means no finished text document, while 0 is an empty
// one.
int32_t Eng_GetFrameSource(EngineView* view, FrameRecord* frame, char* buffer) {
  if (frame == nullptr) frame = Top(view);
  LoadHandle h = DocumentLoad(frame);
  // This test also covers a null frame, whose handle is null, so the frame can be used freely
  // below.
  if (h == nullptr || h->job == nullptr || !Load_IsFinishedOk(h)) return -1;
  EngineInstance* e = frame->frame_class->engine;
  if (!Mime_TestTypeFlags(&e->content_types, Load_GetContentType(h), MIME_CLASS_TEXT)) return -1;
  // Readers never take bytes out of the body: it holds the whole document.
  const int32_t length = Load_GetReceivedLength(h);
  if (buffer != nullptr && length > 0) {
    const void* bytes = Load_LockData(h);
    if (bytes == nullptr) return -1;
    std::memcpy(buffer, bytes, size_t(length));
    Load_UnlockData(h);
  }
  return length;
}

intptr_t Eng_GetFrameLoadContext(FrameRecord* frame) {
  return frame != nullptr ? frame->document_load : 0;
}

int32_t Eng_GetFrameCharset(FrameRecord* frame) {
  return frame != nullptr ? Frm_GetDocumentCharset(frame, FRM_CHARSET_SOURCE) : -1;
}

int32_t Eng_GetFrameCharsetMode1(FrameRecord* frame) {
  return frame != nullptr ? Frm_GetDocumentCharset(frame, 1) : -1;
}

int32_t Eng_GetFrameSecurity(FrameRecord* frame) {
  const ResponseInfo* r = Response(frame);
  // The size counts only while there is a certificate block; otherwise the answer is 0.
  return r != nullptr && r->peer_certs != nullptr ? r->peer_certs_size : 0;
}

int Eng_IsFrameSecure(FrameRecord* frame) {
  LoadHandle h = DocumentLoad(frame);
  return h != nullptr && Load_HasPeerCertChain(h) ? 1 : 0;
}

int Eng_IsViewSecure(EngineView* view) {
  return Eng_IsFrameSecure(Top(view));
}

intptr_t Eng_HandleViewKey(EngineInstance* instance, EngineView* view, uint32_t key) {
  if (instance == nullptr || view == nullptr) return 0;
  // Keys go to the frame that has the focus, and to the root while none has it.
  FrameRecord* focused = view->focus_frame != nullptr ? view->focus_frame : view->root;
  if (focused == nullptr) return 0;
  InputEvent event;
  Eng_InitKeyEvent(&event, ENG_EVENT_KEY_DOWN, key, 0, 0);
  const FrameServices* f = instance->frames;
  intptr_t result = 0;
  if (f != nullptr && f->handle_frame_event != nullptr)
    result = f->handle_frame_event(f->context, focused, &event);
  Eng_WakeHost(instance);
  return result;
}

int Eng_FrameUrlMatchesFragmentTarget(EngineView* view, StrAtom url) {
  return SameDocument(view, url) ? 1 : 0;
}

int Eng_ScrollToFragment(EngineInstance* instance, EngineView* view, StrAtom url, intptr_t) {
  // SameDocument fails for a view without a top frame, so top is not null below.
  if (instance == nullptr || !SameDocument(view, url)) return 0;
  FrameRecord* top = Top(view);
  StrBuf fragment = nullptr;
  // Taken before the old fragment is freed, so a failure here leaves the load as it was.
  if (Url_GetFragmentText(url, &fragment) != URL_OK) return 0;
  // The text keeps its "#", as a load's own fragment does.
  LoadHandle doc = DocumentLoad(top);
  if (doc->fragment != nullptr) Mem_FreeBuffer(doc->fragment);
  // The load takes over the buffer, which is why it is not freed here. It must be stored before
  // the scroll, which asks the load for its fragment.
  doc->fragment = fragment;
  Page_ScrollToFragment(Frm_GetViewport(top), 1);
  Eng_PostFrameLoadEvent(instance, top, EVENT_FRAGMENT_SHOWN);
  Eng_WakeHost(instance);
  // Says that the address matched and the move was asked for; the page may not have scrolled, for
  // instance while it is still being laid out.
  return 1;
}

int Eng_FindNamedAnchor(EngineView* view, const char* name, intptr_t* out_node) {
  if (out_node != nullptr) *out_node = 0;
  FrameRecord* top = Top(view);
  // Names are looked up only in a finished frame; before that the answer is the same 0 as for an
  // unknown name.
  if (top == nullptr || name == nullptr || !(top->flags & FRAME_FINISHED)) return 0;
  const CellRef entry =
      Page_LookupName(&top->page, name, int32_t(std::strlen(name)), NAME_MASK_ANY);
  if (entry == 0) return 0;
  // A name can be listed without an element, which counts as not found. The name is used as given:
  // a leading "#" is not skipped, as it is for a load's fragment.
  const intptr_t element = Page_NameEntry(&top->page, entry)->element;
  if (element == 0) return 0;
  if (out_node != nullptr) *out_node = element;
  return 1;
}
