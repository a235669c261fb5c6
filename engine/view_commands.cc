/*
 * Carries out commands on a view or on one of its frames: reloading, stopping, switching display
 * options, changing the charset and moving the focus between frames. The entry points check their
 * pointers, pass the work to the frame, page or history functions, and wake the host where
 * something may have changed; plain queries do not wake it. The display switches share two flag
 * words in the view's display block, which the setters write and the two getters read. A charset
 * change is posted as a four-word option, the layout that Frm_ApplyViewOption unpacks into a
 * reformat of the frame tree.
 */
#include "engine/view_commands.h"

#include "engine/focus_navigator.h"
#include "engine/frame_services.h"
#include "engine/hit_test.h"
#include "engine/instance.h"
#include "engine/link_targets.h"
#include "engine/navigation.h"
#include "engine/posters.h"
#include "engine/session_history.h"
#include "engine/views.h"
#include "net/load_jobs.h"

namespace {

// Request flags of a load made by a form post or a history move.
constexpr uint32_t kPostOrHistoryLoad = 0x4000 | 0x8000;

// The frame stores its load as an integer. A null frame and a frame without a load both come out
// as a null handle, so callers need one test.
LoadHandle DocumentLoad(const FrameRecord* frame) {
  return frame != nullptr ? reinterpret_cast<LoadHandle>(frame->document_load) : nullptr;
}

void SetBits(uint32_t* word, uint32_t bits, bool set) {
  if (set)
    *word |= bits;
  else
    *word &= ~bits;
}

// Sets or clears a view flag and wakes the host.
void ViewFlag(EngineInstance* e, EngineView* v, uint32_t ViewDisplayBlock::*word, uint32_t bits,
              bool set) {
  // The member pointer picks which of the two flag words to change, so one helper serves both. A
  // null view returns before the host is woken.
  if (v == nullptr) return;
  SetBits(&(v->display.*word), bits, set);
  Eng_WakeHost(e);
}

void ResetNavigation(EngineInstance* e, EngineView* v) {
  // The hook is optional: without an engine, a services table or the function itself, nothing is
  // reset and the caller carries on.
  const FrameServices* f = e != nullptr ? e->frames : nullptr;
  if (f != nullptr && f->reset_navigation != nullptr) f->reset_navigation(f->context, v);
}

}  // namespace

int Eng_ReloadView(EngineInstance* e, EngineView* v, int normal) {
  if (v == nullptr || v->root == nullptr) return 0;
  // Starts at the root, so the whole frame tree is reloaded. The tree call reports 0 for success,
  // which is turned round below into 1 for the caller.
  const int32_t result =
      Frm_ReloadTree(v->root, nullptr, normal ? ENG_RELOAD_NORMAL : ENG_RELOAD_FULL);
  Eng_WakeHost(e);
  return result == 0 ? 1 : 0;
}

void Eng_StopViewLoads(EngineInstance* e, EngineView* v) {
  if (v == nullptr) return;
  // A load asked for whose message is still queued is pending too: left
  // there, it would start after the Stop and load the page in full.
  Eng_CancelViewLoadMessages(e, v);
  // This test comes after the cancelling on purpose: a view with no root frame yet can still have
  // a load message queued.
  if (v->root == nullptr) return;
  Frm_StopTreeKeepingWhatCame(v->root);
  Eng_WakeHost(e);
}

void Eng_StopViewScripts(EngineInstance* e, EngineView* v) {
  if (v == nullptr || v->root == nullptr) return;
  Frm_StopScriptsTree(v->root, 0);
  Eng_WakeHost(e);
}

// Stops at the first frame in the tree whose page has work of its own. A view without a root frame
// has none.
int Eng_ViewHasPageWork(EngineView* v) {
  if (v == nullptr || v->root == nullptr) return 0;
  for (FrameWalk w(v->root, 1); w.Next();) {
    if (w.Entering() && Page_HasOwnWork(&w.frame->page)) return 1;
  }
  return 0;
}

// Gives 0 when the root frame has no load or the load has no group, 1 for a form post or history
// move, and 2 for other loads. Either request flag is enough: 0x8000 alone gives 1.
int32_t Eng_GetTopLoadKind(EngineInstance*, EngineView* v) {
  LoadHandle h = DocumentLoad(v != nullptr ? v->root : nullptr);
  if (h == nullptr || h->group == nullptr) return 0;
  return (h->flags & kPostOrHistoryLoad) != 0 ? 1 : 2;
}

void Eng_PruneHistory(EngineInstance* e, EngineView* v, int drop_older, int drop_newer) {
  if (v == nullptr) return;
  Hist_Prune(&v->history, drop_older, drop_newer);
  Eng_WakeHost(e);
}

// The stored bit has the opposite sense to the argument: showing images clears VIEW_B_IMAGES_OFF,
// so a zero bit means shown. The setters for animations, tables, word wrap, kinsoku and plugins
// are reversed in the same way.
void Eng_SetViewImages(EngineInstance* e, EngineView* v, int show) {
  ViewFlag(e, v, &ViewDisplayBlock::flags_b, VIEW_B_IMAGES_OFF, show == 0);
}
void Eng_SetViewAnimations(EngineInstance* e, EngineView* v, int enable) {
  ViewFlag(e, v, &ViewDisplayBlock::flags_b, VIEW_B_NO_ANIMATION, enable == 0);
}
void Eng_SetViewTables(EngineInstance* e, EngineView* v, int show) {
  ViewFlag(e, v, &ViewDisplayBlock::flags_a, VIEW_A_BIT_3, show == 0);
}
void Eng_SetViewWordWrap(EngineInstance* e, EngineView* v, int wrap) {
  ViewFlag(e, v, &ViewDisplayBlock::flags_a, VIEW_A_NO_WORD_WRAP, wrap == 0);
}
void Eng_SetViewKinsoku(EngineInstance* e, EngineView* v, int on) {
  ViewFlag(e, v, &ViewDisplayBlock::flags_a, VIEW_A_NO_KINSOKU, on == 0);
}
void Eng_SetViewPlugins(EngineInstance* e, EngineView* v, int on) {
  ViewFlag(e, v, &ViewDisplayBlock::flags_a, VIEW_A_PLUGINS_OFF, on == 0);
}
// Unlike the switches above, this bit has the same sense as the argument and is set when the
// option is on.
void Eng_SetViewAutoFocus(EngineInstance* e, EngineView* v, int on) {
  ViewFlag(e, v, &ViewDisplayBlock::flags_b, VIEW_B_SET_FOCUS, on != 0);
}
void Eng_SetViewStyleFlags(EngineInstance* e, EngineView* v, uint32_t mask) {
  if (v == nullptr) return;
  // Replaces the whole style group: style bits absent from the mask are cleared, bits of the mask
  // outside the group are ignored, and the other flags in the word stay. A mask of 0 clears the
  // group.
  v->display.flags_b = (v->display.flags_b & ~uint32_t{VIEW_B_STYLE_BITS}) | (mask & VIEW_B_STYLE_BITS);
  Eng_WakeHost(e);
}
void Eng_SetViewScriptFlags(EngineInstance* e, EngineView* v, uint32_t mask) {
  if (v == nullptr) return;
  // Works as for the style bits, with the script group of the same word.
  v->display.flags_b =
      (v->display.flags_b & ~uint32_t{VIEW_B_SCRIPT_BITS}) | (mask & VIEW_B_SCRIPT_BITS);
  Eng_WakeHost(e);
}
// A null view gives 0, the same answer as images switched off.
int Eng_ViewImagesShown(const EngineView* v) {
  return v != nullptr && (v->display.flags_b & VIEW_B_IMAGES_OFF) == 0 ? 1 : 0;
}
int Eng_ViewAnimationsOn(const EngineView* v) {
  return v != nullptr && (v->display.flags_b & VIEW_B_NO_ANIMATION) == 0 ? 1 : 0;
}

void Eng_SetViewOption2(EngineInstance* e, EngineView* v, int32_t charset, int32_t second) {
  // Without a loaded document in the root frame there is nothing to read again, so navigation and
  // history are left untouched.
  if (v == nullptr || v->root == nullptr || v->root->document_load == 0) return;
  ResetNavigation(e, v);
  // The page is read again in another charset: its place is kept, the
  // values typed into it were read in the old one and are not.
  if (v->history.history_class) (void)Hist_SaveCurrentStateDropForms(&v->history);
  // The order is kind, word, then the charset pair, and Frm_ApplyViewOption reads the elements by
  // these positions. State is saved before the post, so the place is recorded before the reformat
  // can disturb it.
  const intptr_t option[4] = {FRAME_REFORMAT_CHARSET, 0, charset, second};
  (void)Eng_PostViewOption(e, v->root, option);
  Eng_WakeHost(e);
}

void Frm_ApplyViewOption(FrameRecord* top, const intptr_t option[4]) {
  if (top == nullptr || top->document_load == 0) return;
  const intptr_t kind = option[0];
  // Accepts the kinds from FRAME_REFORMAT_SETTINGS to FRAME_REFORMAT_CHARSET, both included. Other
  // values are dropped without a report.
  if (kind < FRAME_REFORMAT_SETTINGS || kind > FRAME_REFORMAT_CHARSET) return;
  FrameReformat record{};
  record.mode = int32_t(kind);
  record.word = option[1];
  record.charset_pair[0] = option[2];
  record.charset_pair[1] = option[3];
  Frm_ReformatTree(top, &record);
}

CertList* Eng_GetFrameCertificate(EngineInstance*, FrameRecord* frame) {
  LoadHandle h = DocumentLoad(frame);
  // A link missing anywhere on the way from load to response means no certificates, and gives
  // null.
  if (h == nullptr || h->job == nullptr || h->job->response == nullptr) return nullptr;
  // The list is handed out as the response holds it, with no copy made here, so the caller must
  // not free it or keep it beyond the load.
  return h->job->response->peer_certs;
}

int Eng_HitTestFocus(EngineInstance*, FrameRecord* frame, intptr_t record, HitTestInfo* out) {
  if (frame == nullptr || record == 0 || out == nullptr) return 0;
  Page_HitTestForShell(frame, record, -1, -1, out);
  // The 1 says that the arguments were usable and the test was run, not that it found something.
  // The result itself is in out.
  return 1;
}

int Eng_FocusContainerFrame(EngineInstance* e, EngineView* v) {
  if (v == nullptr) return 0;
  const int moved = Page_FocusContainerFrame(v);
  // The host is woken only when the focus really moved.
  if (moved) Eng_WakeHost(e);
  return moved;
}

FrameRecord* Eng_NextFocusableFrame(EngineInstance*, EngineView* v, FrameRecord* from) {
  return v != nullptr ? Page_NextFocusableFrame(v, from, 0) : nullptr;
}

FrameRecord* Eng_PrevFocusableFrame(EngineInstance*, EngineView* v, FrameRecord* from) {
  return v != nullptr ? Page_PrevFocusableFrame(v, from, 0) : nullptr;
}

int Eng_FocusParentFrame(EngineInstance* e, EngineView* v) {
  return Eng_FocusContainerFrame(e, v);
}

FrameRecord* Eng_FindParentFrame(EngineInstance*, EngineView* v, FrameRecord* frame) {
  return v != nullptr ? Page_ContainerFrame(v, frame) : nullptr;
}

namespace {

// Shared by the four focus moves below: the function pointer gives the direction, and the mode is
// 0 for the plain form and 1 for the skipping one.
int FocusMove(EngineInstance* e, EngineView* v, int (*move)(EngineView*, int), int mode) {
  if (v == nullptr) return 0;
  const int moved = move(v, mode);
  if (moved) Eng_WakeHost(e);
  return moved;
}

}  // namespace

int Eng_HasNextFocusFrame(EngineInstance*, EngineView* v) {
  return v != nullptr ? Page_HasNextFocusableFrame(v, 0) : 0;
}
int Eng_HasNextFocusFrameSkipping(EngineInstance*, EngineView* v) {
  return v != nullptr ? Page_HasNextFocusableFrame(v, 1) : 0;
}
int Eng_FocusNextFrame(EngineInstance* e, EngineView* v) {
  return FocusMove(e, v, Page_FocusNextFrame, 0);
}
int Eng_FocusNextFrameSkipping(EngineInstance* e, EngineView* v) {
  return FocusMove(e, v, Page_FocusNextFrame, 1);
}
int Eng_FocusPreviousFrame(EngineInstance* e, EngineView* v) {
  return FocusMove(e, v, Page_FocusPrevFrame, 0);
}
int Eng_FocusPreviousFrameSkipping(EngineInstance* e, EngineView* v) {
  return FocusMove(e, v, Page_FocusPrevFrame, 1);
}
// Makes the same call as Eng_NextFocusableFrame. Only the skipping form below differs, by passing
// 1.
FrameRecord* Eng_FindNextFocusFrame(EngineInstance*, EngineView* v, FrameRecord* from) {
  return v != nullptr ? Page_NextFocusableFrame(v, from, 0) : nullptr;
}
FrameRecord* Eng_FindNextFocusFrameSkipping(EngineInstance*, EngineView* v, FrameRecord* from) {
  return v != nullptr ? Page_NextFocusableFrame(v, from, 1) : nullptr;
}
FrameRecord* Eng_FindPreviousFocusFrame(EngineInstance*, EngineView* v, FrameRecord* from) {
  return v != nullptr ? Page_PrevFocusableFrame(v, from, 0) : nullptr;
}
FrameRecord* Eng_FindPreviousFocusFrameSkipping(EngineInstance*, EngineView* v, FrameRecord* from) {
  return v != nullptr ? Page_PrevFocusableFrame(v, from, 1) : nullptr;
}

// Hands back the tree reload's own code, where 0 is success, unlike Eng_ReloadView with its 1. A
// null frame gives -8, and the host is woken even if the reload failed.
int32_t Eng_ReloadFrame(EngineInstance* e, FrameRecord* frame, int32_t reload_flags) {
  if (frame == nullptr) return -8;
  const int32_t result = Frm_ReloadTree(frame, nullptr, reload_flags);
  Eng_WakeHost(e);
  return result;
}

intptr_t Eng_NavigateFocus(EngineInstance* e, EngineView* v, FocusNavigator* navigator,
                           int32_t direction) {
  if (v == nullptr) return 0;
  // Without a navigator the default scroll runs; it wakes the host itself.
  const intptr_t moved = Page_NavigateFocus(e, v, navigator, direction);
  // With a navigator the host is woken whatever the result, even when nothing moved.
  if (navigator != nullptr) Eng_WakeHost(e);
  return moved;
}
