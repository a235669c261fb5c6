/*
 * Decides which browsing mode a frame shows its page in and carries mode changes through a view's
 * frame tree. A rapid-mode frame moves through layout_sub_state: waiting while its page loads,
 * ready when its resources are done, asked once a settings request is posted, settled when the
 * answer brings a target mode; then the tree is reformatted. These steps happen in separate calls,
 * tied together by the state in each frame and the view's ENG_VIEW_LAYOUT_WORK bit. The reduced
 * builder is also set up here, with hooks that read its choices from the frame.
 */
#include "engine/browsing_modes.h"

#include "engine/frame_services.h"
#include "engine/instance.h"
#include "engine/navigation.h"
#include "engine/posters.h"
#include "engine/pump.h"
#include "engine/view_settings.h"
#include "engine/views.h"
#include "imaging/decoded_image.h"
#include "markup/browsing_modes.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/mime.h"

namespace {

constexpr int32_t kHtml = 10;
constexpr int32_t kXhtml = 11;
// Frames that are stopping show nothing new.
constexpr uint32_t kStopping = FRAME_STOP_ALL;
// Frames of a frameset and hidden frames are laid out by their children.
constexpr uint32_t kNoOwnLayout = FRAME_OUTER_FRAMESET | FRAME_NESTED_FRAMESET;
constexpr uint32_t kHidden = FRAME_NESTED_FRAMESET;
// Frames that never show a page of their own in full.
constexpr uint32_t kNotShown = FRAME_NESTED_FRAMESET | FRAME_NEW_CHILD | FRAME_KEPT;

LoadHandle Handle(intptr_t word) {
  return reinterpret_cast<LoadHandle>(word);
}

// DOC_MODE_COUNT itself is out of range. Callers in this file replace an invalid stored mode with
// DOC_MODE_FULL or ignore the request.
bool ValidMode(int32_t mode) {
  return mode >= DOC_MODE_FULL && mode < DOC_MODE_COUNT;
}

// The frame's document, or the pending load about to become it.
LoadHandle FrameLoad(const FrameRecord* f) {
  // The document wins while both are set, so a frame with a new load pending is still judged by
  // the document it has. Null when it has neither.
  LoadHandle h = Handle(f->document_load);
  return h != nullptr ? h : Handle(f->pending_load);
}

// ---- The hooks of the reduced builder ----

int32_t ModeHook(void*, void* frame) {
  const auto* f = static_cast<const FrameRecord*>(frame);
  return f != nullptr ? f->layout_mode : DOC_MODE_FULL;
}

// The frame arrives as an untyped pointer and may be null, which gives no flags.
uint32_t FrameFlagsHook(void*, void* frame) {
  const auto* f = static_cast<const FrameRecord*>(frame);
  return f != nullptr && (f->display.flags_a & VIEW_A_BIT_3) ? uint32_t(DOC_FRAME_DROP_TABLE_PARTS)
                                                              : 0u;
}

// Without a frame or a view there are no settings to apply, and the options pass through
// unchanged.
uint32_t ScanOptionsHook(void*, void* frame, uint32_t options) {
  const auto* f = static_cast<const FrameRecord*>(frame);
  return f != nullptr && f->view != nullptr ? Eng_RapidScanOptions(f->view, options) : options;
}

int MediaHook(void*, void* frame, uint32_t media) {
  const auto* f = static_cast<const FrameRecord*>(frame);
  // A zero mask means no particular media was set: any nonzero `media` then matches. Otherwise one
  // shared bit is enough, so mask 6 matches media 2 but not media 1.
  if (f == nullptr || f->display.media_mask == 0) return media != 0;
  return (f->display.media_mask & media) != 0;
}

}  // namespace

int32_t Doc_FrameBrowsingMode(FrameRecord* f) {
  LoadHandle load = FrameLoad(f);
  // A history load keeps the mode the frame already has, whatever the view's mode is now.
  if (load != nullptr && (load->flags & (NAV_KIND_HISTORY_1 | NAV_KIND_HISTORY_2)))
    return ValidMode(f->layout_mode) ? f->layout_mode : DOC_MODE_FULL;
  // With no load the type is -1, which fails the test below; past that test `load` cannot be null.
  const int32_t type = load != nullptr ? Load_GetContentType(load) : -1;
  if (type != kHtml && type != kXhtml) return DOC_MODE_FULL;
  // The content of an inline frame or object shows in the mode of the page
  // that holds it (a page made again in full keeps its inline frames full),
  // unless the frame itself is navigated to a document.
  bool in_objects = false;
  // The search starts at the frame itself and climbs to the root, so the flag on any ancestor
  // counts.
  for (const FrameRecord* at = f; at != nullptr && !in_objects; at = at->parent)
    in_objects = (at->flags & FRAME_HAS_OBJECTS) != 0;
  if (in_objects && f->parent != nullptr && !(load->flags & LOAD_KIND_DOCUMENT))
    return ValidMode(f->parent->layout_mode) ? f->parent->layout_mode : DOC_MODE_FULL;
  // Other frames show their HTML in the view's mode.
  const int32_t view_mode = f->view != nullptr ? f->view->layout_mode : DOC_MODE_FULL;
  return ValidMode(view_mode) ? view_mode : DOC_MODE_FULL;
}

// Current and target mode are set together, so no change is left pending. Rapid frames start out
// waiting for their page; frames in other modes skip that cycle.
void Doc_SettleBrowsingMode(FrameRecord* f) {
  if (FrameLoad(f) == nullptr) return;
  const int32_t mode = Doc_FrameBrowsingMode(f);
  f->layout_mode = f->target_layout_mode = mode;
  f->layout_sub_state = mode == DOC_MODE_RAPID ? FRAME_SHOW_WAITING : FRAME_SHOW_NORMAL;
}

// Answers 1 when a waiting frame's page has what it needs. Frames that are stopping or past the
// waiting state give 0, so a page is not reported ready twice.
int Doc_RapidPageReady(PageObject* p) {
  FrameRecord* f = p->frame;
  if (f == nullptr || (f->flags & kStopping) || f->layout_sub_state != FRAME_SHOW_WAITING) return 0;
  EngineInstance* e = f->frame_class != nullptr ? f->frame_class->engine : nullptr;
  const ReducedModeHooks* hooks = e != nullptr ? &e->reduced_builder.modes : nullptr;
  // The hook is optional. When present, it must report the scan finished first, since a running
  // scan could still add load records.
  if (hooks != nullptr && hooks->scanFinished != nullptr && !hooks->scanFinished(hooks->context, f))
    return 0;
  // With no load lists there is nothing to count, and the frame's finished flag decides.
  if (!(p->flags & PAGE_LISTS)) return (f->flags & FRAME_FINISHED) ? 1 : 0;
  int32_t records = 0, done = 0;
  const CellRef list = p->load_list;
  // Counts only images, style sheets and scripts among the direct children of the load list. With
  // three of them and two done the answer is 0; other record types do not hold the page back.
  for (CellRef r = list != 0 ? Coll_TreeLinks(&p->store, list)->first_child : 0; r != 0;
       r = Coll_TreeLinks(&p->store, r)->next) {
    const int16_t type = Page_Record(p, r)->type;
    if (type != LOAD_TYPE_IMAGE && type != LOAD_TYPE_STYLE_SHEET && type != LOAD_TYPE_SCRIPT)
      continue;
    ++records;
    if (Page_IsLoadRecordDone(p, r)) ++done;
  }
  // When no such record exists, 0 == 0 would pass too early, so the finished flag decides here as
  // well.
  if (records > 0) return done == records ? 1 : 0;
  return (f->flags & FRAME_FINISHED) ? 1 : 0;
}

void Doc_CheckRapidPage(PageObject* p) {
  FrameRecord* f = p->frame;
  if (f == nullptr || f->layout_mode != DOC_MODE_RAPID) return;
  if (Doc_RapidPageReady(p)) {
    f->layout_sub_state = FRAME_SHOW_READY;
    if (f->frame_class != nullptr && f->frame_class->engine != nullptr)
      Eng_WakeHost(f->frame_class->engine);
  }
}

// Only clears bits from `options`, so a view setting can never add something the caller left out.
uint32_t Eng_RapidScanOptions(const EngineView* v, uint32_t options) {
  const uint32_t first = v->display.flags_a;
  const uint32_t second = v->display.flags_b;
  if (second & VIEW_B_IMAGES_OFF) options &= ~uint32_t(DOC_SCAN_IMAGES);
  if (second & 0x20) options &= ~uint32_t(DOC_SCAN_SHEETS);      // style sheets off
  if (second & 0x400) options &= ~uint32_t(DOC_SCAN_SCRIPTS);    // script loading off
  if (second & 0x200) options &= ~uint32_t(DOC_SCAN_SKIP_NOSCRIPT);  // scripts off: NOSCRIPT shows
  if (first & VIEW_A_BIT_5) options &= ~uint32_t(DOC_SCAN_NO_TEXT_YET | DOC_SCAN_SKIP_NOFRAMES);
  if (first & VIEW_A_BIT_6) options &= ~uint32_t(DOC_SCAN_SKIP_IFRAME);
  if (first & VIEW_A_PLUGINS_OFF) {
    options &= ~uint32_t(DOC_SCAN_SKIP_APPLET | DOC_SCAN_SKIP_NOEMBED);
  } else {
    // No applet plug-in is registered with the engine: APPLET content shows.
    options &= ~uint32_t(DOC_SCAN_SKIP_APPLET);
  }
  return options;
}

// Stores the mode on the view even when no document is loaded, so later frames take it up through
// Doc_FrameBrowsingMode.
void Frm_SetViewLayoutMode(EngineInstance*, EngineView* v, int32_t mode) {
  if (v == nullptr || !ValidMode(mode)) return;
  v->layout_mode = mode;
  if (v->root == nullptr || v->root->document_load == 0) return;
  for (FrameWalk w(v->root, 0); w.Next();) {
    if (w.Entering()) continue;
    FrameRecord* f = w.frame;
    f->layout_mode = f->target_layout_mode = mode;
    // Frames laid out by their children count as ready at once; left waiting, they would stop
    // Eng_CheckModeSettings from posting for the whole view.
    f->layout_sub_state = (f->flags & kNoOwnLayout) ? FRAME_SHOW_READY : FRAME_SHOW_WAITING;
  }
}

// Takes the answer to a posted request. Only frames in the asked state change, so a repeated
// answer finds none and does nothing. A value outside the valid modes becomes DOC_MODE_FULL.
void Eng_ModeSettingsReady(EngineInstance* e, EngineView* v, intptr_t value) {
  if (v == nullptr || v->root == nullptr) return;
  bool any = false;
  for (FrameWalk w(v->root, 0); w.Next();) {
    if (!w.Entering()) continue;
    FrameRecord* f = w.frame;
    if (f->layout_mode != DOC_MODE_RAPID || f->layout_sub_state != FRAME_SHOW_ASKED) continue;
    f->layout_sub_state = FRAME_SHOW_SETTLED;
    f->target_layout_mode = ValidMode(int32_t(value)) ? int32_t(value) : DOC_MODE_FULL;
    any = true;
  }
  if (any) {
    v->state |= ENG_VIEW_LAYOUT_WORK;
    if (e != nullptr) Eng_WakeHost(e);
  }
}

void Frm_MarkSettingsApplied(EngineInstance* e, EngineView* v, intptr_t value) {
  Eng_ModeSettingsReady(e, v, value);
}

void Eng_CheckModeSettings(EngineInstance* e, EngineView* v) {
  if (v == nullptr || v->root == nullptr || v->root->document_load == 0) return;
  // The work bit means settings have arrived but are not yet applied, so no new request goes out
  // meanwhile.
  if (v->layout_mode != DOC_MODE_RAPID || (v->state & ENG_VIEW_LAYOUT_WORK)) return;
  int32_t frames = 0, normal = 0, ready = 0;
  for (FrameWalk w(v->root, 0); w.Next();) {
    FrameRecord* f = w.frame;
    if (f->layout_mode != DOC_MODE_RAPID) continue;
    if (w.Entering()) {
      // One rapid frame with a load pending, or a hidden one not finished, puts off the request
      // for the whole view.
      if (f->pending_load != 0 || ((f->flags & kHidden) && !(f->flags & FRAME_FINISHED))) return;
      continue;
    }
    // Each frame is counted on the way out of it, so once. One that is neither normal nor ready,
    // such as one already asked, ends the check.
    ++frames;
    if (f->layout_sub_state == FRAME_SHOW_NORMAL) ++normal;
    else if (f->layout_sub_state == FRAME_SHOW_READY) ++ready;
    else return;
  }
  // Nothing to ask when no frame is rapid or all of them are normal. Two normal frames and one
  // ready one do lead to a request.
  if (frames == 0 || normal == frames) return;
  if (!Eng_PostSettingsApplied(e, v, 0)) return;  // asked again in the next slice
  // Marked after the post succeeded: had it failed, the frames would have to stay ready to be
  // found again.
  for (FrameWalk w(v->root, 0); w.Next();) {
    FrameRecord* f = w.frame;
    if (w.Entering() && f->layout_mode == DOC_MODE_RAPID && f->layout_sub_state == FRAME_SHOW_READY)
      f->layout_sub_state = FRAME_SHOW_ASKED;
  }
  (void)ready;
}

int32_t Eng_ApplyModeSettings(EngineInstance* e, EngineView* v) {
  if (v == nullptr) return ENG_IDLE;
  // Cleared before the early returns, or a view with nothing to apply would keep its work bit and
  // block Eng_CheckModeSettings.
  v->state &= ~uint32_t(ENG_VIEW_LAYOUT_WORK);
  FrameRecord* top = v->root;
  if (top == nullptr || top->document_load == 0) return ENG_IDLE;
  bool settled = false;
  // One settled frame that shows a page of its own is enough; the reformat then starts from the
  // root.
  for (FrameWalk w(top, 0); w.Next() && !settled;) {
    const FrameRecord* f = w.frame;
    settled = w.Entering() && !(f->flags & kNotShown) && f->layout_mode == DOC_MODE_RAPID &&
              f->layout_sub_state == FRAME_SHOW_SETTLED;
  }
  if (!settled) return ENG_IDLE;
  // Re-made in place: the frames whose settings came take their new mode.
  v->state |= ENG_VIEW_LAYOUT_WORK;
  // The work bit is set around this call, which keeps Eng_CheckModeSettings from posting while the
  // tree is being re-made.
  const FrameReformat record = {FRAME_REFORMAT_LAYOUT_MODE, 0, {-1, -1}};
  Frm_ReformatTree(top, &record);
  v->state &= ~uint32_t(ENG_VIEW_LAYOUT_WORK);
  if (e != nullptr) Eng_WakeHost(e);
  return 0;
}

// The bit is stored inverted: `on` clears it. The answer is the whole earlier state word, not just
// the bit, so turning it off in state 5 stores 7 and answers 5.
uint32_t Eng_SetViewBit2(EngineView* v, int on) {
  const uint32_t previous = v->state;
  if (on) {
    v->state &= ~uint32_t(2);
  } else {
    v->state |= 2;
  }
  return previous;
}

void Eng_SetFrameOptionWord(FrameRecord* f, intptr_t value) {
  f->display.word_119 = value;
}

int Eng_SetImageFormatEntry(EngineInstance* e, int32_t index, int32_t value) {
  // The index is checked here, before it reaches the table; 0 means nothing was stored.
  if (e == nullptr || index < 0 || index >= PIX_FMT_CODE_LIMIT) return 0;
  Img_SetTableEntry(&e->pages.formats, index, value);
  return 1;
}

int Eng_SetLoaderPair(EngineInstance* e, int32_t key, int32_t value) {
  return e != nullptr ? Load_SetLoaderPair(&e->loader_context, key, value) : 0;
}

int Eng_InitBrowsingModes(EngineInstance* e) {
  ReducedBuilder* b = &e->reduced_builder;
  if (!Doc_InitReducedBuilder(b, &e->schemes, &e->derived.text_options, &e->document_resolver,
                              &e->vocabularies, e->applied))
    return 0;
  // These are copied from the full builders, which must therefore be set up before this call.
  b->html.sinkOptions = e->html_builder.sinkOptions;
  b->scanner.imageDecoderFor = e->object_builder.imageDecoderFor;
  b->modes.context = e;
  b->modes.mode = ModeHook;
  b->modes.frameFlags = FrameFlagsHook;
  b->modes.scanOptions = ScanOptionsHook;
  b->modes.mediaMatches = MediaHook;
  if (!Doc_InitModeDispatcher(&e->mode_dispatcher, &e->html_builder, b)) {
    // Undoes the first step, so a failed start leaves no reduced builder behind for the caller to
    // end.
    Doc_TermReducedBuilder(b);
    return 0;
  }
  return 1;
}

void Eng_TermBrowsingModes(EngineInstance* e) {
  Doc_TermReducedBuilder(&e->reduced_builder);
}

namespace {

// The services' context must be an EngineViews, because the cast is unchecked.
EngineInstance* EngineOfServices(void* context) {
  return static_cast<EngineViews*>(context)->frames.engine;
}
int32_t ApplySlot(void* context, EngineView* v) {
  return Eng_ApplyModeSettings(EngineOfServices(context), v);
}
void CheckSlot(void* context, EngineView* v) {
  Eng_CheckModeSettings(EngineOfServices(context), v);
}
}  // namespace

// Fills just these two slots and leaves the rest of the table as it was.
void Frm_FillModeServices(FrameServices* s) {
  s->layout_work = ApplySlot;
  s->mode_check = CheckSlot;
}
