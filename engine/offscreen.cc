// The offscreen display, its views and load jobs.
#include "engine/offscreen.h"

#include <algorithm>
#include <cstring>

#include "base/charset.h"
#include "base/mem.h"
#include "engine/instance.h"
#include "engine/link_targets.h"
#include "engine/message_words.h"
#include "engine/navigation.h"
#include "engine/page.h"
#include "engine/posters.h"
#include "engine/pump.h"
#include "engine/views.h"
#include "net/http_library.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/url.h"

using namespace eng_words;

namespace {

constexpr int32_t kIdle = 0x7FFFFFFF;
constexpr intptr_t kResultStop = -3;  // a dispatch that asks for no more passes

// Every slot of the no-op tables: draws nothing, answers fixed values. The
// placeholder handles are never dereferenced: only these slots see them.
UiDc* PlaceholderDc() {
  static char placeholder;
  return reinterpret_cast<UiDc*>(&placeholder);
}
CFrameViewWnd* PlaceholderView() {
  return reinterpret_cast<CFrameViewWnd*>(intptr_t{1});
}

int ButtonLabel(int32_t, int32_t, const uint8_t**, int32_t*) {
  return 0;
}
CQZ3Font* CreateFont(CFrameViewWnd*, const FontSlot*, int32_t, const uint8_t*, const uint8_t*,
                     int32_t) {
  return nullptr;
}
void ReleaseFont(CQZ3Font*) {}
void FontMetrics(CFrameViewWnd*, CQZ3Font*, int32_t out[4]) {
  out[0] = 1;
  out[1] = 0;
  out[2] = 1;
  out[3] = 1;
}
int FillWidths(CFrameViewWnd*, CQZ3Font*, int32_t, int16_t[256]) {
  return 1;
}
int32_t TextWidth(CFrameViewWnd*, CQZ3Font*, const uint8_t*, int32_t, int32_t) {
  return 1;
}
HDC BeginDraw(CFrameViewWnd*, intptr_t) {
  return PlaceholderDc();
}
void EndDraw(CFrameViewWnd*, HDC) {}
void DrawText(CFrameViewWnd*, HDC, CQZ3Font*, const uint8_t*, int32_t, int32_t, int32_t, int32_t,
              int32_t, int32_t, uint32_t) {}
void BindFrameView(CFrameViewWnd*, FrameRecord*) {}
void ViewSize(CFrameViewWnd*, int32_t* width, int32_t* height) {
  if (width != nullptr) *width = ENG_OFFSCREEN_WIDTH;
  if (height != nullptr) *height = ENG_OFFSCREEN_HEIGHT;
}
void FillRect(CFrameViewWnd*, HDC, const Rect*, uint32_t) {}
void BlitSurface(CFrameViewWnd*, HDC, PixelSurface*, const Rect*, int32_t, int32_t) {}
void TileSurface(CFrameViewWnd*, HDC, PixelSurface*, const Rect*, int32_t, int32_t, int32_t,
                 int32_t) {}
void Invalidate(CFrameViewWnd*, const Rect*) {}
void UpdateView(CFrameViewWnd*) {}
int OpenWindow(const uint8_t*, EngineView**) {
  return 0;
}
void CloseViewWindow(void*) {}
void SetTitle(CFrameViewWnd*, StrBuf, int32_t) {}
void ShowScrollBars(CFrameViewWnd*, uint32_t, int32_t) {}
void SetScrollInfo(CFrameViewWnd*, uint32_t, int32_t, int32_t, int32_t) {}
int CreateChildView(void*, void*, intptr_t, CFrameViewWnd** view) {
  if (view != nullptr) *view = PlaceholderView();
  return 1;
}
int FramesetLayout(void*, void*, CFrameViewWnd*, void*, CFrameViewWnd**) {
  return 1;
}
void ValidateView(void*, void*, CFrameViewWnd*) {}
void DestroyChildView(CFrameViewWnd*) {}
int ReparentView(void*, void*, CFrameViewWnd*, CFrameViewWnd*, void*, CFrameViewWnd*, int32_t) {
  return 0;
}
int CreateViewAt(void*, void*, const Rect*, void** container, CFrameViewWnd** view) {
  if (container != nullptr) *container = PlaceholderView();
  if (view != nullptr) *view = PlaceholderView();
  return 1;
}
void DestroyViewAt(void*, CFrameViewWnd*) {}
void ShowViewAt(void*, CFrameViewWnd*, int32_t) {}
void MoveView(void*, CFrameViewWnd*, int32_t, int32_t) {}
void ResizeViewAt(void*, CFrameViewWnd*, int32_t, int32_t) {}
// The two extra words are the control's width and height.
void* CreateControl(void*, intptr_t width, intptr_t height) {
  if (width != 0) *reinterpret_cast<int32_t*>(width) = 1;
  if (height != 0) *reinterpret_cast<int32_t*>(height) = 1;
  return PlaceholderView();
}
void UpdateControl(void*, void*) {}
int ReadControl(void*, void*) {
  return 0;
}
intptr_t AddOption(void*, void*, intptr_t) {
  return 1;
}
int RemoveOption(void*, void*, int32_t) {
  return 1;
}
int AddGroup(void*, void*, intptr_t, void** handle) {
  if (handle != nullptr) *handle = nullptr;
  return 1;
}
int RemoveGroup(void*, void*, void*) {
  return 1;
}
void ShowControl(CFrameViewWnd*, void*, intptr_t, int32_t) {}
void MoveControl(CFrameViewWnd*, void*, intptr_t, int32_t, int32_t) {}
void DestroyControl(CFrameViewWnd*, void*, intptr_t) {}
void DrawBevel(CFrameViewWnd*, HDC, const Rect*, const Rect*, const uint32_t[4],
               const int32_t[4]) {}
void GetClip(CFrameViewWnd*, HDC, Rect* out) {
  if (out != nullptr) *out = Rect{0, 0, ENG_OFFSCREEN_WIDTH, ENG_OFFSCREEN_HEIGHT};
}
void SetClip(CFrameViewWnd*, HDC, const Rect*) {}
void SetCursor(CFrameViewWnd*, int32_t) {}
void DrawFocus(CFrameViewWnd*, HDC, const Rect*, int32_t) {}
void FocusControl(CFrameViewWnd*, void*, intptr_t, intptr_t) {}
void FocusMoved(void*, CFrameViewWnd*, void*, void*, CFrameViewWnd*, void*) {}
void ReservedQuery(CFrameViewWnd*, intptr_t, int32_t* a, int32_t* b, int32_t* c) {
  if (a != nullptr) *a = 1;
  if (b != nullptr) *b = 1;
  if (c != nullptr) *c = 0;
}
void DrawMarker(CFrameViewWnd*, HDC, int32_t, const Rect*, uint32_t) {}
void ScrollView(CFrameViewWnd*, HDC, const Rect*, int32_t, int32_t) {}
int AddSoftKey(CFrameViewWnd*, const uint8_t*, int32_t, intptr_t, intptr_t, intptr_t, intptr_t) {
  return 1;
}
void RemoveSoftKeys(CFrameViewWnd*) {}

void FillUiTable(UiPlatformTable* t) {
  t->get_button_label = ButtonLabel;
  t->create_font = CreateFont;
  t->release_font = ReleaseFont;
  t->get_font_metrics = FontMetrics;
  t->fill_width_table = FillWidths;
  t->get_text_width = TextWidth;
  t->begin_draw = BeginDraw;
  t->end_draw = EndDraw;
  t->draw_text = DrawText;
  t->bind_frame_view = BindFrameView;
  t->get_view_client_size = ViewSize;
  t->get_view_layout_size = ViewSize;
  t->fill_rect = FillRect;
  t->blit_surface = BlitSurface;
  t->tile_surface = TileSurface;
  t->invalidate_rect = Invalidate;
  t->update_view = UpdateView;
  t->open_window_from_opener = OpenWindow;
  t->close_view_window = CloseViewWindow;
  t->set_title = SetTitle;
  t->show_scroll_bars = ShowScrollBars;
  t->set_scroll_info = SetScrollInfo;
  t->create_child_view = CreateChildView;
  t->set_frameset_layout = FramesetLayout;
  t->validate_view = ValidateView;
  t->destroy_child_view = DestroyChildView;
  t->reparent_view = ReparentView;
  t->create_view_at = CreateViewAt;
  t->destroy_view_at = DestroyViewAt;
  t->show_view_at = ShowViewAt;
  t->move_view = MoveView;
  t->resize_view_at = ResizeViewAt;
  t->create_native_control = CreateControl;
  t->update_native_control = UpdateControl;
  t->read_native_control = ReadControl;
  t->add_list_option = AddOption;
  t->remove_list_option = RemoveOption;
  t->add_option_group = AddGroup;
  t->remove_option_group = RemoveGroup;
  t->show_native_control = ShowControl;
  t->move_native_control = MoveControl;
  t->destroy_native_control = DestroyControl;
  t->draw_bevel = DrawBevel;
  t->get_clip_rect = GetClip;
  t->set_clip_rect = SetClip;
  t->set_cursor = SetCursor;
  t->draw_focus_rect = DrawFocus;
  t->focus_native_control = FocusControl;
  t->control_focus_moved = FocusMoved;
  t->reserved_query = ReservedQuery;
  t->draw_list_marker = DrawMarker;
  t->scroll_view = ScrollView;
  t->scroll_view_and_validate = ScrollView;
  t->add_soft_key = AddSoftKey;
  t->remove_soft_keys = RemoveSoftKeys;
}

// Plug-in window slots: 2 create window, 3 create font and 10 a temporary
// file name answer 0; 8 and 9 invalidate and update are the UI table's.
intptr_t PluginNothing() {
  return 0;
}
void FillPluginTable(PluginPlatformTable* t) {
  for (void*& slot : t->slots) slot = reinterpret_cast<void*>(PluginNothing);
  t->slots[8 - 2] = reinterpret_cast<void*>(Invalidate);
  t->slots[9 - 2] = reinterpret_cast<void*>(UpdateView);
}

OffscreenDisplay* Display(const EngineInstance* e) {
  return static_cast<OffscreenDisplay*>(e->offscreen_display);
}

void Forget(EngineInstance* e) {
  e->offscreen_display = nullptr;
  e->ui_tables[ENG_OFFSCREEN_KIND] = nullptr;
  e->plugin_tables[ENG_OFFSCREEN_KIND] = nullptr;
}

FrameRecord* Top(EngineView* v) {
  return v != nullptr ? v->root : nullptr;
}

// The engine's default script group's URL charset: UTF-8 for every group.
int32_t DefaultUrlCharset(const EngineInstance* e) {
  const int32_t group = e->derived.script_group;
  return group >= 0 && group <= 15 ? CS_UTF8 : -1;
}

OffscreenJob* JobOf(MessageHandlerRecord* handler) {
  return static_cast<OffscreenJob*>(handler->context);
}

// The answers for prompts nobody can see (types 2 to 14).
void AnswerPrompt(EngineInstance* e, OffscreenJob* job, EngineMessage* m, MessageAnswer* a,
                  HttpCredentialRecord* found) {
  switch (m->type) {
    case ENG_MSG_HISTORY_GO:
    case ENG_MSG_CLOSE_WINDOW:
      a->words[0] = 0;
      break;
    case ENG_MSG_HTTP_CONTROL:
      a->words[0] = Eng_RequestNeedsPostConfirm(e, m->target) ? 0 : 1;
      break;
    case ENG_MSG_CREDENTIALS: {
      a->words[0] = 0;
      if (!e->http_ready) break;
      const auto realm = reinterpret_cast<StrBuf>(Eng_MessageWord(m, W_AUTH_REALM));
      const auto url = reinterpret_cast<StrAtom>(Eng_MessageWord(m, W_AUTH_URL));
      const char* realm_text = realm != nullptr ? static_cast<const char*>(*realm) : "";
      if (url == nullptr ||
          !Http_LookupCredentials(&e->http_handler.library, url,
                                  int(Eng_MessageWord(m, W_AUTH_PROXY) != 0), realm_text, found) ||
          found->user == nullptr || found->password == nullptr)
        break;
      a->words[0] = 1;
      a->words[1] = reinterpret_cast<intptr_t>(static_cast<const char*>(*found->user));
      a->words[2] = reinterpret_cast<intptr_t>(static_cast<const char*>(*found->password));
      a->words[3] = Eng_MessageWord(m, W_AUTH_WORD_14);
      a->words[4] = Eng_MessageWord(m, W_AUTH_WORD_15);
      break;
    }
    // Nobody sees the certificate, so nothing trusts it: the page is
    // skipped and its owner told.
    case ENG_MSG_SERVER_CERT:
      a->words[0] = 0;
      if (job != nullptr) job->cert_refused = 1;
      break;
    case ENG_MSG_OPEN_WINDOW:
      a->words[0] = 0;
      break;
    default:
      break;
  }
}

intptr_t AnswerAndHandle(EngineInstance* e, OffscreenJob* job, EngineMessage* m,
                         MessageAnswer* a) {
  HttpCredentialRecord found = {};
  AnswerPrompt(e, job, m, a, &found);
  const intptr_t result = Eng_DefaultHandleMessage(e, m, a);
  Http_FreeCredentialRecord(&found);
  return result;
}

intptr_t JobCallback(MessageHandlerRecord* handler, EngineMessage* m, MessageAnswer* a) {
  return Eng_OffscreenJobHandleMessage(JobOf(handler), m, a);
}

intptr_t PromptCallback(MessageHandlerRecord* handler, EngineMessage* m, MessageAnswer* a) {
  return AnswerAndHandle(handler->instance, nullptr, m, a);
}

// Dispatches one message; the dispatch's answer.
intptr_t DispatchOne(EngineInstance* e, MessageHandlerRecord* handler) {
  EngineMessage* m = Eng_PopMessage(e, 0);
  if (m == nullptr) return 0;
  // Without a handler the message is only released, as the pump releases a
  // message the host never answers: the queue must not stall behind it.
  const intptr_t result = handler != nullptr ? Eng_CallMessageHandler(handler, m) : 0;
  if (m->type != ENG_MESSAGE_NONE) {
    Eng_RunMessageDropHandler(m);
    Eng_ReleaseMessage(m);
  }
  return result;
}

bool HasLoad(const FrameRecord* f) {
  return f->document_load != 0;
}

void Collect(OffscreenJob* job) {
  FrameRecord* const root = job->view->root;
  if (root == nullptr) return;
  FrameIterator it;
  Frm_IterBegin(&it, root, 1);
  FrameRecord* f = nullptr;
  int32_t phase = 0;
  for (;;) {
    if (Frm_IterAtEnd(&it, root, 0)) break;
    Frm_IterNext(&it, &f, &phase, 0);
    if (phase != 1 || !HasLoad(f) || !(f->page.flags & PAGE_LISTS)) continue;
    Page_FindLoadRecordByCallback(
        &f->page, 0,
        [](const LoadRecord* record, void* context) {
          auto* j = static_cast<OffscreenJob*>(context);
          if (record->type != LOAD_TYPE_IMAGE || record->url == nullptr) return 0;
          StrAtom bare = nullptr;
          if (Url_StripFragment(record->url, &bare) != 0 || bare == nullptr) return 0;
          const bool known = std::find(j->resources.begin(), j->resources.end(), bare) !=
                             j->resources.end();
          if (known) {
            Str_AtomRelease(bare);
            return 0;
          }
          j->resources.push_back(bare);
          return 0;
        },
        job);
  }
}

}  // namespace

void Eng_ClearOffscreenDisplay(EngineInstance* e) {
  Forget(e);
}

void Eng_FreeOffscreenDisplay(EngineInstance* e) {
  if (OffscreenDisplay* d = Display(e)) {
    d->~OffscreenDisplay();
    Mem_Free(d);
  }
  Forget(e);
}

int Eng_OpenOffscreenDisplay(EngineInstance* e) {
  if (OffscreenDisplay* d = Display(e)) {
    ++d->references;
    return 1;
  }
  auto* d = static_cast<OffscreenDisplay*>(Mem_AllocZeroed(int32_t(sizeof(OffscreenDisplay))));
  if (d == nullptr) return 0;
  d->references = 1;
  d->metrics[0] = 1;
  d->metrics[1] = 1;
  d->metrics[2] = 2;
  d->metrics[3] = 1;
  for (int16_t& w : d->widths) w = 1;
  FontSlot& s = d->slot;
  s.charset = 0;
  s.min_size = 1;
  s.max_size = 0x7FFFFFFF;
  s.min_weight = -1;
  s.max_weight = 0;
  s.font = reinterpret_cast<CQZ3Font*>(intptr_t{1});  // a placeholder, never a real font
  s.metrics = d->metrics;
  s.widths = d->widths;
  for (int32_t& size : d->slots.sizes) size = 1;
  d->slots.fallback = &d->slot;
  d->slots.fallback_count = 1;
  FillUiTable(&d->ui);
  d->ui.glyph_cache = &d->slots;
  FillPluginTable(&d->plugins);
  e->offscreen_display = d;
  Eng_SetPlatformTables(e, ENG_OFFSCREEN_KIND, &d->ui, &d->plugins);
  return 1;
}

void Eng_ReleaseOffscreenDisplay(EngineInstance* e) {
  OffscreenDisplay* d = Display(e);
  if (d == nullptr) return;
  if (--d->references <= 0) Eng_FreeOffscreenDisplay(e);
}

const OffscreenDisplay* Eng_OffscreenDisplayOf(const EngineInstance* e) {
  return Display(e);
}

EngineView* Eng_CreateOffscreenView(EngineInstance* e) {
  if (e == nullptr || !Eng_OpenOffscreenDisplay(e)) return nullptr;
  void* const one = reinterpret_cast<void*>(intptr_t{1});
  EngineView* v = Page_CreateView(&e->views.standard, e, one, one, PlaceholderView(), nullptr,
                                  ENG_OFFSCREEN_KIND);
  if (v == nullptr) Eng_ReleaseOffscreenDisplay(e);
  return v;
}

void Eng_CloseOffscreenView(EngineInstance* e, EngineView* v) {
  if (e == nullptr || v == nullptr) return;
  const OffscreenDisplay* d = Display(e);
  const bool ours = d != nullptr && v->ui == &d->ui;
  if (v->root != nullptr) Frm_StopTree(v->root, FRAME_STOP_ALL);
  Page_DeleteView(v);
  if (ours) Eng_ReleaseOffscreenDisplay(e);
}

int32_t Eng_OffscreenLoadUrl(EngineInstance* e, EngineView* v, int32_t method, const char* url,
                             int32_t, StrAtom referer, int32_t charset, PostBody* body,
                             uint32_t flags) {
  FrameRecord* top = Top(v);
  if (e == nullptr || top == nullptr || url == nullptr) return -1;
  if (charset == -1) charset = DefaultUrlCharset(e);
  if (Cs_Group(charset) == CS_GROUP_UNICODE) charset = CS_UTF8;
  StrAtom atom = nullptr;
  const int32_t resolved = Url_ResolveAndEncode(nullptr, url, int32_t(std::strlen(url)), charset,
                                                charset, &e->schemes, &atom);
  if (resolved != 0) return resolved < 0 ? resolved : -1;
  if (atom == nullptr) return -1;
  const LoaderServices* l = e->loader;
  const FrameServices* f = e->frames;
  if (l == nullptr || l->init_request == nullptr || f == nullptr || f->load_request == nullptr) {
    Str_AtomRelease(atom);
    return -1;
  }
  LoadRequest request;
  std::memset(&request, 0, sizeof request);
  const int32_t made = l->init_request(l->context, &request, flags, method, referer, atom, charset, 0);
  // A request no scheme handler can load has no load: nothing is started.
  const bool no_load =
      made == 0 && l->has_scheme_handler != nullptr && !l->has_scheme_handler(l->context, atom);
  Str_AtomRelease(atom);
  if (made != 0) return made < 0 ? made : -1;
  auto free_request = [&] {
    if (l->free_request != nullptr) l->free_request(&request);
  };
  if (no_load) {
    free_request();
    return -1;
  }
  if (method == LOAD_METHOD_POST && body != nullptr && !Load_SetRequestBody(&request, body)) {
    free_request();
    return -6;
  }
  const int taken = f->load_request(f->context, top, &request);
  free_request();
  Eng_WakeHost(e);
  return taken ? 0 : -6;
}

int32_t Eng_OffscreenServiceStep(EngineInstance* e, EngineView* v, MessageHandlerRecord* handler) {
  if (Eng_GetMessageCount(e) == 0) {
    int32_t next = Eng_ServiceNetwork(e, nullptr);
    if (v != nullptr) next = std::min(next, Eng_RunViewSlice(e, v));
    return next;
  }
  return DispatchOne(e, handler) == kResultStop ? kIdle : 0;
}

int Eng_OffscreenJobOpen(OffscreenJob* job, EngineInstance* e, uint32_t cache_mode) {
  EngineView* v = Eng_CreateOffscreenView(e);
  if (v == nullptr) return 0;
  job->engine = e;
  job->view = v;
  job->finished = job->loaded = 0;
  job->last_wait = 0;
  job->saved_cache_mode = e->loader_context.default_cache_mode;
  job->step = nullptr;
  job->collect = 1;
  job->cert_refused = 0;
  job->resources.clear();
  Eng_InitMessageHandler(&job->own_handler, e, JobCallback, job);
  job->handler = &job->own_handler;
  if (cache_mode != ENG_JOB_KEEP_CACHE_MODE && cache_mode != 0 && cache_mode != 256)
    e->loader_context.default_cache_mode = cache_mode;
  return 1;
}

void Eng_OffscreenJobClose(OffscreenJob* job) {
  if (job == nullptr || job->engine == nullptr) return;
  EngineInstance* e = job->engine;
  Eng_TermMessageHandler(&job->own_handler);
  // What is still queued about the view would reach a handler that has
  // no view to give it to.
  Eng_CloseOffscreenView(e, job->view);
  for (StrAtom url : job->resources) Str_AtomRelease(url);
  std::vector<StrAtom>().swap(job->resources);
  e->loader_context.default_cache_mode = job->saved_cache_mode;
  job->engine = nullptr;
  job->view = nullptr;
}

void Eng_OffscreenJobSetHandler(OffscreenJob* job, MessageHandlerRecord* handler) {
  job->handler = handler != nullptr ? handler : &job->own_handler;
}

int32_t Eng_OffscreenJobLoad(OffscreenJob* job, int32_t method, const char* url, int32_t length,
                             StrAtom referer, int32_t charset, PostBody* body, uint32_t flags) {
  job->finished = 0;
  job->loaded = 0;
  job->cert_refused = 0;
  return Eng_OffscreenLoadUrl(job->engine, job->view, method, url, length, referer, charset, body,
                              flags);
}

int32_t Eng_OffscreenJobStep(OffscreenJob* job) {
  job->last_wait = job->step != nullptr
                       ? job->step(job)
                       : Eng_OffscreenServiceStep(job->engine, job->view, job->handler);
  if (!job->loaded) return ENG_JOB_LOADING;
  if (!job->finished) return ENG_JOB_UNFINISHED;
  if (job->collect) Collect(job);
  return ENG_JOB_DONE;
}

EngineView* Eng_OffscreenSessionView(OffscreenJob* job) {
  return job->view;
}

intptr_t Eng_OffscreenJobHandleMessage(OffscreenJob* job, EngineMessage* m, MessageAnswer* a) {
  EngineInstance* e = job->engine;
  if (m->type == ENG_MSG_FRAME_LOAD_EVENT &&
      Eng_MessageWord(m, W_FRAME_EVENT) == NAV_EVENT_COMMITTED &&
      Eng_MessageWord(m, W_FRAME_FRAME) == reinterpret_cast<intptr_t>(Top(job->view)))
    job->finished = 1;
  if (m->type == ENG_MSG_BUSY_STATE && Eng_MessageWord(m, W_NOTICE_VIEW) ==
                                           reinterpret_cast<intptr_t>(job->view) &&
      Eng_MessageWord(m, W_BUSY_STATE) == VIEW_BUSY_IDLE)
    job->loaded = 1;
  return AnswerAndHandle(e, job, m, a);
}

int32_t Eng_PollLoadAnsweringPrompts(EngineInstance* e, LoadHandle load, int32_t* out_wait) {
  int32_t wait = 0;
  if (Eng_GetMessageCount(e) == 0) {
    if (load == nullptr) return -1;
    (void)Load_PollHandle(load, &wait);
    if (out_wait != nullptr) *out_wait = wait;
    if (Load_IsComplete(load)) return 0;
    return wait > 0 ? -3 : -2;
  }
  MessageHandlerRecord handler;
  Eng_InitMessageHandler(&handler, e, PromptCallback, nullptr);
  const intptr_t result = DispatchOne(e, &handler);
  Eng_TermMessageHandler(&handler);
  if (result == kResultStop) {
    if (out_wait != nullptr) *out_wait = kIdle;
    return -3;
  }
  if (out_wait != nullptr) *out_wait = 0;
  return -2;
}
