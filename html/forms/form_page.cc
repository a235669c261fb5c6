// The forms of a live page (see form_page.h).
#include "html/forms/form_page.h"

#include <algorithm>
#include <new>
#include <unordered_map>
#include <vector>

#include "engine/focus_items.h"
#include "engine/history_frames.h"
#include "engine/input_translation.h"
#include "engine/instance.h"
#include "engine/link_targets.h"
#include "engine/page.h"
#include "engine/page_elements.h"
#include "engine/session_history.h"
#include "engine/viewport.h"
#include "engine/views.h"
#include "markup/dom_tree.h"
#include "markup/render/render_tree.h"
#include "markup/render/window_items.h"
#include "net/load_jobs.h"
#include "port/ui/frame_draw.h"
#include "port/ui/native_control.h"
#include "port/ui/ui_table.h"
#include "style/css_words.h"
#include "style/decl_getters.h"
#include "style/layout/form_controls.h"
#include "style/layout/format_driver.h"
#include "style/paint/paint.h"
#include "style/paint/paint_lines.h"

namespace {

// Keeps a form store for each live page and connects it to the engine through tables of callbacks.
// Form_InstallHooks hands those tables over; after that, page events, layout, painting, focus
// moves and history capture arrive with a render tree or a frame, from which the callbacks look up
// the page's store, giving a neutral answer when there is none. Hash maps in PageForms link DOM
// nodes and render elements to records, with 0 meaning none throughout. Painting sets
// FORM_CTRL_SHOWN on the controls it shows, and the later move and hide steps rely on that flag.
constexpr int32_t kUtf8 = 31;
// Either bit is enough for FromHistory, so going back and going forward are treated alike.
constexpr uint32_t kHistoryLoad = HIST_LOAD_BACK | HIST_LOAD_FORWARD;

// The page's forms: the store first, so that the engine's FormStore word
// names both.
struct PageForms {
  FormStore store;
  // Handed to Form_InitStore by address and read later through store->host, so it shares the
  // store's allocation and lifetime.
  FormHost host;
  // The way back from a store to its page; TreeOf follows it to the frame and the viewport. Not
  // owned.
  PageObject* page;
  std::unordered_map<CellRef, CellRef> node_records;      // DOM node -> form or control record
  std::unordered_map<CellRef, CellRef> element_controls;  // render element -> control
  std::unordered_map<CellRef, CellRef> button_controls;   // BUTTON render element -> control
  // The reverse of both element maps, whichever of them a binding used. Binding a control again
  // overwrites its entry, so the latest element wins.
  std::unordered_map<CellRef, CellRef> control_elements;  // control -> render element
};
// FormsOf casts a store pointer straight to the enclosing object, which is right only at offset 0.
// A member placed before the store stops the build here.
static_assert(offsetof(PageForms, store) == 0);

// Valid only for a store that CreateStore made, since the cast assumes a whole PageForms around
// it.
PageForms* FormsOf(FormStore* store) {
  return reinterpret_cast<PageForms*>(store);
}
const PageForms* FormsOf(const FormStore* store) {
  return reinterpret_cast<const PageForms*>(store);
}

// Null when the page has no frame or the frame has no viewport. The tree is part of the viewport,
// so the pointer is good only while that viewport lives.
RenderTree* TreeOf(const FormStore* store) {
  const PageForms* forms = FormsOf(store);
  if (!forms->page || !forms->page->frame) return nullptr;
  Viewport* viewport = Frm_GetViewport(forms->page->frame);
  return viewport ? &viewport->tree : nullptr;
}

// Uses find rather than the index operator, so a lookup never adds an entry. A missing key gives
// 0, which callers read as none.
template <typename Map>
CellRef Find(const Map& map, CellRef key) {
  const auto it = map.find(key);
  return it == map.end() ? 0 : it->second;
}

// Adds the entry or replaces the one already there. Running out of memory becomes a 0 result, so
// no exception reaches the engine's callers.
template <typename Map>
int Put(Map* map, CellRef key, CellRef value) {
  try {
    (*map)[key] = value;
    return 1;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

// ---- Session history ----

bool FromHistory(const FrameRecord* frame) {
  // The frame keeps its load as a plain word; a zero word means no load and counts as not from
  // history.
  const auto load = reinterpret_cast<LoadHandle>(frame->document_load);
  return load != nullptr && (load->flags & kHistoryLoad) != 0;
}

// The saved value of a control of a page reached through the history.
int RestoreControl(void* context, int32_t form_index, int32_t control_index, int32_t option_index,
                   CellRef control) {
  auto* frame = static_cast<FrameRecord*>(context);
  FormStore* store = Form_PageStore(&frame->page);
  // Without a store, a view with a history, or a back or forward load, 0 is answered before the
  // history is asked for anything.
  if (!store || !frame->view || !frame->view->history.history_class || !FromHistory(frame))
    return 0;
  const int32_t kind = Form_GetRecordKind(store, control);
  StrBuf text = nullptr;
  int32_t charset = -1;
  int flag = 0;
  if (!Hist_RestoreControlValue(&frame->view->history, frame, kind, form_index, control_index,
                                option_index, &text, &charset, &flag))
    return 0;
  int ok = 1;
  // The presence of a buffer picks the text branch, not the control's kind. Without one, the flag
  // is taken as an option's selection or as a check state.
  if (text) {
    const auto* bytes = static_cast<const char*>(Mem_LockBuffer(text));
    const int32_t mode = FORM_SET_CURRENT | (kind == FORM_KIND_FILE ? FORM_SET_FILE : 0);
    // Form_SetText reports success as 0, while the two setters below report it as nonzero, hence
    // the comparison only here.
    ok = Form_SetText(store, control, bytes, Str_BufLength(text), mode) == 0;
    // The locked bytes are in use until the text has been set, so unlocking comes after that and
    // freeing comes last.
    Mem_UnlockBuffer(text);
    Mem_FreeBuffer(text);
  } else if (kind == FORM_KIND_OPTION) {
    ok = Form_SetSelected(store, control, flag, FORM_SET_CURRENT);
  } else {
    ok = Form_SetChecked(store, control, flag, FORM_SET_CURRENT);
  }
  return ok ? 1 : 0;
}

// The current text of a text-like control (read back from its native
// control when it has one), a new buffer or null.
StrBuf CurrentText(FormStore* store, CellRef control) {
  StrBuf text = nullptr;
  // A result of 0 with a buffer is success. Otherwise the record's own value is duplicated, so the
  // caller owns what it gets on either path.
  if (Form_GetText(store, control, FORM_SET_CURRENT, &text) == 0 && text) return text;
  const FormControlRecord* r = Form_Control(store, control);
  return r->value ? Str_BufDuplicate(r->value) : nullptr;
}

// Every form and every control keeps its place (the restore finds values
// by position); password texts are never saved.
int CaptureForms(FrameRecord* frame, SessionHistory*, HistoryDocState* document) {
  FormStore* store = Form_PageStore(&frame->page);
  if (!store) return 0;
  // Forms are the direct children of the store's root, and their order in this chain is the order
  // in which they are saved.
  for (CellRef f = Coll_TreeLinks(store->tree, store->root)->first_child; f != 0;
       f = Coll_TreeLinks(store->tree, f)->next) {
    SavedForm* saved = Hist_AddSavedForm(document);
    if (!saved) return 0;
    for (CellRef c = Form_NextControl(store, 0, f); c != 0; c = Form_NextControl(store, c, f)) {
      const int32_t kind = Form_GetRecordKind(store, c);
      // An entry is added before the kind is looked at, so kinds without a saved value still take
      // a place. A password field followed by a check box gives two entries, the first without
      // text, and the check box stays second.
      SavedControl* s = Hist_AddSavedControl(saved, kind);
      if (!s) return 0;
      s->charset = Form_Control(store, c)->charset;
      switch (kind) {
        case FORM_KIND_TEXT:
        case FORM_KIND_FILE:
        case FORM_KIND_TEXTAREA:
          s->text = CurrentText(store, c);
          break;
        case FORM_KIND_CHECKBOX:
        case FORM_KIND_RADIO: {
          int checked = 0;
          Form_GetChecked(store, c, &checked, FORM_SET_CURRENT);
          s->value = checked != 0;
          break;
        }
        case FORM_KIND_SELECT:
          // The first call names the select and offset 0 for its first option; later calls name
          // the previous option and offset 1 for the one after it.
          for (CellRef o = Form_FindOption(store, c, 0, 0); o != 0; o = Form_FindOption(store, 0, o, 1)) {
            int selected = 0;
            // A negative result means the current state could not be read, so the selected flag on
            // the record decides instead.
            if (Form_GetSelected(store, o, &selected, FORM_SET_CURRENT) < 0)
              selected = (Form_GetControlFlags(store, o) & FORM_CTRL_SELECTED) != 0;
            // Unselected options are added too. With three options and only the last selected, the
            // saved values are 0, 0, 1, and the positions still match on restore.
            if (!Hist_AddSavedOption(s, selected ? 1u : 0u)) return 0;
          }
          break;
        default:
          break;
      }
    }
  }
  return 0;  // no password was saved
}

// ---- A control's state on the page ----

// The page record of the element that shows the control, 0 none.
CellRef PageRecordOf(FormStore* store, CellRef control) {
  // Goes from control to render element to page record; a gap at either step gives 0, as when the
  // control has no element bound yet.
  RenderTree* tree = TreeOf(store);
  const CellRef element = tree ? Form_ElementOfControl(store, control) : 0;
  return element ? Page_ElementPageRecord(tree, element) : 0;
}

void MarkDisabled(void*, FormStore* store, CellRef control, int on) {
  const CellRef record = PageRecordOf(store, control);
  // A control without a page record has no tab flag to change, so the call ends here.
  if (!record) return;
  PageElementRecord* e = Page_ElementAt(FormsOf(store)->page, record);
  e->flags = on ? (e->flags | PEL_SKIP_TAB) : (e->flags & ~uint32_t{PEL_SKIP_TAB});
}

// Only a plain focus item the page shows, not disabled, takes the focus;
// when the view does not move it there, the native control still takes
// the keyboard.
int FocusControl(void*, FormStore* store, CellRef control) {
  PageObject* page = FormsOf(store)->page;
  const CellRef record = PageRecordOf(store, control);
  if (!record || !page->frame || !page->frame->view) return 0;
  const PageElementRecord* e = Page_ElementAt(page, record);
  // All three tests must pass before the view is asked to move its focus, so a disabled or unseen
  // control leaves the present focus alone.
  if (e->kind != PAGE_RECORD_ELEMENT || !Page_IsTabFocusable(e) ||
      !Page_IsFocusItemShown(page, record))
    return 0;
  FrameRecord* frame = page->frame;
  if (Page_SetFocus(frame->view, frame, intptr_t(record), 0, 0, FOCUS_SCROLL | FOCUS_NATIVE))
    return 1;
  // The answer is still 0 after this, because the view's focus did not move even though the native
  // control was given the keyboard.
  Page_FocusNativeControl(TreeOf(store), Form_ElementOfControl(store, control), nullptr, 0);
  return 0;
}

// ---- The page's store ----

// A list taller than this from the settings keeps the store's own rows.
constexpr intptr_t kMaxListRows = 256;

FormStore* CreateStore(PageObject* page) {
  auto* forms = new (std::nothrow) PageForms();
  if (!forms) return nullptr;
  forms->page = page;
  Form_InitFrameHost(&forms->host, page->frame);
  // These three are set after Form_InitFrameHost because that call first resets the whole host;
  // set earlier, they would be wiped.
  forms->host.restore_control_value = RestoreControl;
  forms->host.mark_disabled = MarkDisabled;
  forms->host.focus_control = FocusControl;
  int32_t charset = page->frame ? Frm_GetDocumentCharset(page->frame, 0) : -1;
  // A page without a frame and a document whose character set is unknown both arrive here as a
  // negative number and get the same default.
  if (charset < 0) charset = kUtf8;
  // On failure the wrapper is deleted and null returned, so the page is never given a pointer to a
  // half-made store.
  if (!Form_InitStore(&forms->store, &page->store, charset, &forms->host)) {
    delete forms;
    return nullptr;
  }
  // Set for every page store made here; RestoreControl does the filtering and answers 0 unless the
  // page came from a back or forward load.
  forms->store.restore_state = 1;
  const EngineInstance* engine =
      page->frame && page->frame->frame_class ? page->frame->frame_class->engine : nullptr;
  if (engine != nullptr) {
    const intptr_t single = engine->applied[ENG_SET_LIST_ROWS_SINGLE];
    const intptr_t multiple = engine->applied[ENG_SET_LIST_ROWS_MULTIPLE];
    // The range is tested on the wide setting before it is narrowed to 32 bits. With a limit of
    // 256, a setting of 4 is taken, while 0 or 257 leaves the row count as it was. Index 0 is for
    // single selection, index 1 for multiple.
    if (single >= 1 && single <= kMaxListRows) forms->store.list_rows[0] = int32_t(single);
    if (multiple >= 1 && multiple <= kMaxListRows) forms->store.list_rows[1] = int32_t(multiple);
  }
  return &forms->store;
}

// The store is released before the wrapper is deleted, because the host callbacks and the maps it
// may need on the way out live in that same object.
void DestroyStore(PageObject*, FormStore* store) {
  Form_FreeStore(store);
  delete FormsOf(store);
}

const PageFormStoreHooks kStoreHooks = {CreateStore, DestroyStore};

// ---- The page controller's form hooks ----

intptr_t ControlOfElement(RenderTree* tree, CellRef element) {
  const FormStore* store = Form_TreeStore(tree);
  return store ? Form_ControlOfElement(store, element, 0) : 0;
}

// Looks in the map of BUTTON elements, which ControlOfElement does not search, so the caller can
// tell the two apart by which hook answers.
intptr_t ButtonOfElement(RenderTree* tree, CellRef element) {
  const FormStore* store = Form_TreeStore(tree);
  return store ? Form_ControlOfElement(store, element, 1) : 0;
}

int ReadControl(RenderTree* tree, intptr_t control, FormControlInfo* out) {
  FormStore* store = Form_TreeStore(tree);
  // On a 0 answer nothing in *out has been written.
  if (!store || control == 0) return 0;
  const auto c = static_cast<CellRef>(control);
  const FormControlRecord* r = Form_Control(store, c);
  out->kind = r->kind;
  // Only the disabled state is translated into the page controller's flags; the record's other
  // bits are not passed on.
  out->flags = (r->flags & FORM_CTRL_DISABLED) ? uint32_t(FORM_CONTROL_DISABLED) : 0u;
  out->element = Form_ElementOfControl(store, c);
  out->native = reinterpret_cast<void*>(r->native);
  out->node = r->node;
  const CellRef form = Form_ParentForm(store, c);
  out->form = form;
  // Without a parent form the element is 0 as well, so the form record is not read.
  out->form_element = form ? static_cast<CellRef>(Form_Form(store, form)->render) : 0;
  return 1;
}

intptr_t FirstControl(RenderTree* tree, intptr_t form) {
  const FormStore* store = Form_TreeStore(tree);
  // Passing 0 as the previous control starts the walk at the first control of the form.
  return store && form ? Form_NextControl(store, 0, static_cast<CellRef>(form)) : 0;
}

intptr_t NextControl(RenderTree* tree, intptr_t form, intptr_t control) {
  const FormStore* store = Form_TreeStore(tree);
  // A zero control is refused because Form_NextControl would take it as a request to start over,
  // and a caller's loop would not end. The argument order also changes here: the hook has the form
  // first, Form_NextControl the control.
  return store && control ? Form_NextControl(store, static_cast<CellRef>(control),
                                             static_cast<CellRef>(form))
                          : 0;
}

int HasValueChanged(RenderTree* tree, intptr_t control) {
  FormStore* store = Form_TreeStore(tree);
  return store && control ? Form_HasValueChanged(store, static_cast<CellRef>(control), 0) : 0;
}

void CheckRadio(RenderTree* tree, intptr_t control) {
  if (FormStore* store = Form_TreeStore(tree)) Form_CheckRadio(store, static_cast<CellRef>(control));
}

void ToggleControl(RenderTree* tree, intptr_t control) {
  if (FormStore* store = Form_TreeStore(tree))
    Form_ToggleControl(store, static_cast<CellRef>(control));
}

FormSubmitContext SubmitContext(RenderTree* tree) {
  auto* frame = static_cast<FrameRecord*>(tree->frame);
  FormSubmitContext c = {};
  // The empty context returned here has a null frame, which is how Submit and SubmitFromControl
  // learn that nothing can be sent.
  if (!frame || !frame->frame_class) return c;
  c.loader = frame->frame_class->loader;
  c.schemes = frame->frame_class->engine ? &frame->frame_class->engine->schemes : nullptr;
  c.base = Frm_GetDocumentUrl(frame);
  // The document's own address serves both for resolving the form's action and as the referrer.
  c.referrer = c.base;
  c.frame = frame;
  return c;
}

void Submit(RenderTree* tree, intptr_t form, const PageEvent*) {
  FormStore* store = Form_TreeStore(tree);
  if (!store || form == 0) return;
  const FormSubmitContext context = SubmitContext(tree);
  // The zeros mean no submitting control, no image click or coordinates, and no extra word;
  // Form_Submit then uses the form itself as the extra word.
  if (context.frame) Form_Submit(store, &context, static_cast<CellRef>(form), 0, 0, 0, 0, 0, 0);
}

void SubmitFromControl(RenderTree* tree, intptr_t form, intptr_t control, int32_t x, int32_t y,
                       uint32_t flags, const PageEvent*) {
  FormStore* store = Form_TreeStore(tree);
  if (!store || form == 0) return;
  const FormSubmitContext context = SubmitContext(tree);
  if (!context.frame) return;
  // Only the lowest bit matters: flags of 3 mean an image click, flags of 2 do not. The
  // coordinates are passed on either way.
  const int is_image = (flags & 1) != 0;
  Form_Submit(store, &context, static_cast<CellRef>(form), static_cast<CellRef>(control), is_image,
              x, y, 0, 0);
}

void ResetForm(RenderTree* tree, intptr_t form) {
  if (FormStore* store = Form_TreeStore(tree)) Form_ResetForm(store, static_cast<CellRef>(form));
}

// ---- The focus move's control operations ----

// The control record an element record of the frame's page shows, 0 none.
CellRef FocusControl(FrameRecord* frame, intptr_t record, FormStore** store_out) {
  // The record number is looked up only once the page is known to have its lists. *store_out is
  // written only when a control is found, so callers test the result before using the store.
  if (frame == nullptr || record == 0 || !(frame->page.flags & PAGE_LISTS)) return 0;
  FormStore* store = Form_PageStore(&frame->page);
  const PageElementRecord* element = Page_ElementAt(&frame->page, CellRef(record));
  if (store == nullptr || element == nullptr || element->node == 0) return 0;
  const CellRef control = Form_RecordOfNode(store, CellRef(element->node));
  // Forms are direct children of the root, so a record whose parent is the root is a form and not
  // a control. A focused element bound to a form record therefore gives 0.
  if (control == 0 || Coll_TreeLinks(store->tree, control)->parent == store->root) return 0;
  *store_out = store;
  return control;
}

int32_t FocusControlKind(void*, FrameRecord* frame, intptr_t record) {
  FormStore* store = nullptr;
  const CellRef control = FocusControl(frame, record, &store);
  // The kind is shifted up by one to keep 0 free for no control: a kind of 0 is reported as 1, a
  // kind of 3 as 4.
  return control != 0 ? Form_GetRecordKind(store, control) + 1 : 0;
}

// A select whose end tag has not come counts once its frame's document is
// finished.
int FocusValueChanged(void*, FrameRecord* frame, intptr_t record) {
  FormStore* store = nullptr;
  const CellRef control = FocusControl(frame, record, &store);
  if (control == 0) return 0;
  return Form_HasValueChanged(store, control, (frame->flags & FRAME_FINISHED) ? 1 : 0);
}

void FocusSaveBaseline(void*, FrameRecord* frame, intptr_t record) {
  FormStore* store = nullptr;
  if (const CellRef control = FocusControl(frame, record, &store))
    Form_SaveChangeBaseline(store, control);
}

// Leaves the focus hooks of the page events and the view in place.
void SetFocusControlOps(bool on) {
  const PageFocusHooks* current = Page_FocusHooks();
  // The setter takes a whole table, so the installed one is copied first and only the three
  // control entries are changed. With none installed, an empty table is the start.
  PageFocusHooks hooks = current != nullptr ? *current : PageFocusHooks{};
  hooks.control_kind = on ? FocusControlKind : nullptr;
  hooks.value_changed = on ? FocusValueChanged : nullptr;
  hooks.save_baseline = on ? FocusSaveBaseline : nullptr;
  Page_SetFocusHooks(&hooks);
}

// The render element of a select's option, by its index among the
// select's options, so that input aimed at one option reaches it rather
// than its select; 0 when there is no such option. Option records carry no
// selector word, so input naming an option by selector stays with the
// select.
CellRef OptionElement(RenderTree* tree, intptr_t control, int32_t index, intptr_t) {
  const FormStore* store = Form_TreeStore(tree);
  if (!store || control == 0) return 0;
  const auto select = static_cast<CellRef>(control);
  // A negative index asks for the select itself, not for one of its options.
  if (index < 0) return Form_ElementOfControl(store, select);
  // The index counts from 0, so 2 means the third option of the select.
  const CellRef option = Form_FindOption(store, select, 0, index);
  DomTree* dom = tree->document;
  const auto node = option ? static_cast<CellRef>(Form_Control(store, option)->node) : 0;
  // The payload may be read as an element's only after the node's kind is confirmed; a text node,
  // for one, carries other data.
  if (!dom || !node || Doc_NodeType(dom, node)->kind != DOM_KIND_ELEMENT) return 0;
  const auto element = static_cast<CellRef>(
      static_cast<const DomElementPayload*>(Doc_NodePayload(dom, node))->renderRecord);
  // The render record is passed on only when it is an element, the kind of box that input is aimed
  // at.
  return element && Box_Kind(tree, element) == BOX_KIND_ELEMENT ? element : 0;
}

// The entries are matched by position. ControlOfElement and ButtonOfElement have the same
// signature, so swapping them would still compile while sending lookups to the wrong map.
const PageFormHooks kPageHooks = {ControlOfElement, ButtonOfElement, ReadControl,   FirstControl,
                                  NextControl,      OptionElement,   HasValueChanged, CheckRadio,
                                  ToggleControl,    Submit,          SubmitFromControl, ResetForm};

// ---- The box code's control operations ----

int32_t OpKind(RenderTree* tree, CellRef control) {
  const FormStore* store = Form_TreeStore(tree);
  // No store gives -1 and not 0, because 0 can be a real kind.
  return store ? Form_GetRecordKind(store, control) : -1;
}

uint32_t OpFlags(RenderTree* tree, CellRef control) {
  const FormStore* store = Form_TreeStore(tree);
  return store ? Form_GetControlFlags(store, control) : 0;
}

void OpUpdate(RenderTree* tree, const ControlDesc* desc, CellRef control) {
  if (FormStore* store = Form_TreeStore(tree)) Form_UpdateControlFromDesc(store, desc, control);
}

int OpCreateNative(RenderTree* tree, const ControlDesc* desc, CellRef control) {
  FormStore* store = Form_TreeStore(tree);
  return store ? Form_CreateNativeControl(store, desc, control) : 0;
}

void OpPushStyle(RenderTree* tree, CellRef control, uint32_t text, uint32_t background,
                 intptr_t font) {
  FormStore* store = Form_TreeStore(tree);
  if (!store || !store->host || !store->host->update_native) return;
  FormControlRecord* r = Form_Control(store, control);
  // Without a native control the colours are not recorded either, since the record is written only
  // below this test.
  if (r->native == 0) return;
  // Held in a local so that both updates go to the same native control whatever the first host
  // call does to the record.
  const intptr_t native = r->native;
  r->text_colour = text;
  r->background = background;
  FormValue colours = {FORM_VALUE_COLOURS, {intptr_t(text), intptr_t(background), 0, 0}};
  store->host->update_native(store->host->context, native, &colours);
  FormValue face = {FORM_VALUE_FONT, {font, 0, 0, 0}};
  // A font of 0 leaves the native control's present font alone.
  if (font) store->host->update_native(store->host->context, native, &face);
}

int OpQuerySize(RenderTree* tree, CellRef control) {
  FormStore* store = Form_TreeStore(tree);
  return store ? Form_QueryNativeControlSize(store, control, 0) : 0;
}

void OpBoxSize(RenderTree* tree, CellRef control, int32_t* width, int32_t* height) {
  const FormStore* store = Form_TreeStore(tree);
  // Without a store both outputs keep the caller's values, so the caller should set them
  // beforehand.
  if (!store) return;
  const FormControlRecord* r = Form_Control(store, control);
  *width = r->box_width;
  *height = r->box_height;
}

int OpInsert(RenderTree* tree, CellRef control, const ControlDesc* desc, int is_new) {
  FormStore* store = Form_TreeStore(tree);
  return store ? Form_InsertControl(store, control, desc, is_new) : 0;
}

int OpSetText(RenderTree* tree, CellRef control, const char* text, int32_t length, int32_t mode) {
  FormStore* store = Form_TreeStore(tree);
  return store ? Form_SetText(store, control, text, length, mode) : 0;
}

int OpReadOnly(RenderTree* tree) {
  const FormStore* store = Form_TreeStore(tree);
  return store && (store->flags & FORM_STORE_READ_ONLY) ? 1 : 0;
}

const LayFormControlOps kControlOps = {OpKind,      OpFlags,   OpUpdate,  OpCreateNative,
                                       OpPushStyle, OpQuerySize, OpBoxSize, OpInsert,
                                       OpSetText,   OpReadOnly};

// ---- Native windows during a paint ----

// The drawing state of the tree's frame: the control slots go through its
// wrappers.
FrameDrawState* DrawOf(RenderTree* tree) {
  auto* frame = static_cast<FrameRecord*>(tree->frame);
  // A frame no longer attached to a view gives null, and the show and move steps then do nothing.
  return frame && frame->view ? &frame->draw : nullptr;
}

void ShowWindowItem(RenderTree* tree, uint32_t kind, CellRef item, const Rect* content) {
  FormStore* store = Form_TreeStore(tree);
  FrameDrawState* draw = DrawOf(tree);
  if (kind != paint::KIND_CONTROL || !store || !draw) return;
  const CellRef control = Lay_ControlOfBox(tree, item);
  if (!control) return;
  FormControlRecord* r = Form_Control(store, control);
  if (r->native == 0) return;
  void* native = reinterpret_cast<void*>(r->native);
  // Read before the flag is set on the next line, because the focus step at the end needs to know
  // whether this paint made the control visible.
  const bool was_hidden = !(r->flags & FORM_CTRL_SHOWN);
  r->flags |= FORM_CTRL_SHOWN;
  // Moved before it is shown, so that it does not appear for a moment at its old place.
  Frm_MoveNativeControl(draw, native, 0, content->x, content->y);
  Frm_ShowNativeControl(draw, native, 0, 1);
  // The host drew the hidden control as unfocused: the focused one shown
  // again is told to it once more.
  auto* frame = static_cast<FrameRecord*>(tree->frame);
  if (!was_hidden || frame->view == nullptr || frame->view->focus_frame != frame) return;
  FormStore* focused_store = nullptr;
  // The focused record is mapped back to its control, so only the control that holds the frame's
  // focus is notified, and only when it has just become visible.
  if (FocusControl(frame, frame->focused_record, &focused_store) == control)
    Frm_NotifyNativeControlFocus(frame, native);
}

void HideWindowItem(RenderTree* tree, uint32_t kind, CellRef item) {
  FormStore* store = Form_TreeStore(tree);
  if (kind != paint::KIND_CONTROL || !store) return;
  const CellRef control = Lay_ControlOfBox(tree, item);
  // The shown flag is checked first, so a control that is already hidden causes no further host
  // call.
  if (control && (Form_GetControlFlags(store, control) & FORM_CTRL_SHOWN))
    Form_HideNativeControl(store, control);
}

// A shown control follows its box; a hidden one waits for the paint.
void MoveWindowItem(RenderTree* tree, uint32_t kind, CellRef item, const Rect* content) {
  FormStore* store = Form_TreeStore(tree);
  FrameDrawState* draw = DrawOf(tree);
  if (kind != paint::KIND_CONTROL || !store || !draw) return;
  const CellRef control = Lay_ControlOfBox(tree, item);
  if (!control) return;
  const FormControlRecord* r = Form_Control(store, control);
  if (r->native == 0 || !(r->flags & FORM_CTRL_SHOWN)) return;
  Frm_MoveNativeControl(draw, reinterpret_cast<void*>(r->native), 0, content->x, content->y);
}

// The three functions share one signature, so the compiler would not notice a wrong order here.
const PaintWindowHooks kWindowHooks = {ShowWindowItem, HideWindowItem, MoveWindowItem};

void HideControlsWithoutBox(RenderTree* tree) {
  if (FormStore* store = Form_TreeStore(tree)) Form_HideOffscreenControls(store, tree);
}

}  // namespace

void Form_HideOffscreenControls(FormStore* store, RenderTree* tree) {
  // The controls that boxes still show: the pass over the boxes has placed
  // or hidden them.
  std::vector<CellRef> boxed;
  const CellRef* items = nullptr;
  // With no root box the count is 0, the list stays empty, and every shown native control is
  // hidden below.
  const int32_t count = tree->rootBox ? Box_WindowItemsBelow(tree, tree->rootBox, &items) : 0;
  try {
    for (int32_t i = 0; i < count; ++i)
      if (Box_Kind(tree, items[i]) == paint::KIND_CONTROL)
        if (const CellRef control = Lay_ControlOfBox(tree, items[i])) boxed.push_back(control);
  } catch (const std::bad_alloc&) {
    return;  // nothing is hidden that a box may still show
  }
  // The binary search below needs sorted input. A control listed twice does no harm.
  std::sort(boxed.begin(), boxed.end());
  for (CellRef form = Coll_TreeLinks(store->tree, store->root)->first_child; form != 0;
       form = Coll_TreeLinks(store->tree, form)->next) {
    for (CellRef c = Form_NextControl(store, 0, form); c != 0;
         c = Form_NextControl(store, c, form)) {
      const FormControlRecord* r = Form_Control(store, c);
      // Controls without a native window, or already hidden, are passed over before the search.
      if (r->native == 0 || !(r->flags & FORM_CTRL_SHOWN)) continue;
      if (!std::binary_search(boxed.begin(), boxed.end(), c)) Form_HideNativeControl(store, c);
    }
  }
}

FormStore* Form_PageStore(const PageObject* page) {
  // The store word is read only while the page has its lists, since the store is made and freed
  // along with them.
  return page && (page->flags & PAGE_LISTS) ? page->form_store : nullptr;
}

FormStore* Form_TreeStore(const RenderTree* tree) {
  return tree ? Form_PageStore(static_cast<const PageObject*>(tree->page)) : nullptr;
}

int Form_BindNode(FormStore* store, CellRef node, CellRef record) {
  return Put(&FormsOf(store)->node_records, node, record);
}

CellRef Form_RecordOfNode(const FormStore* store, CellRef node) {
  return Find(FormsOf(store)->node_records, node);
}

int Form_BindElement(FormStore* store, CellRef element, CellRef control, int button) {
  PageForms* forms = FormsOf(store);
  // The answer is 1 only when both directions were stored; the element's entry goes in first, then
  // the control's.
  if (!Put(button ? &forms->button_controls : &forms->element_controls, element, control))
    return 0;
  return Put(&forms->control_elements, control, element);
}

CellRef Form_ElementOfControl(const FormStore* store, CellRef control) {
  return Find(FormsOf(store)->control_elements, control);
}

CellRef Form_ControlOfElement(const FormStore* store, CellRef element, int button) {
  const PageForms* forms = FormsOf(store);
  return Find(button ? forms->button_controls : forms->element_controls, element);
}

int Form_MeasureControl(FormStore* store, CellRef control) {
  RenderTree* tree = TreeOf(store);
  const CellRef element = Form_ElementOfControl(store, control);
  if (!tree || !element || !tree->declarations) return 0;
  // A declared width and height in pixels fix the box; a percentage counts
  // as absent.
  CellRef computed = Box_GetRef(tree, element, ELEM_STYLE_SECOND);
  bool fixed = false;
  if (computed) {
    DeclIterator it;
    if (Css_DeclIterBegin(&it, &computed, tree->declarations)) {
      uint8_t width_unit = 0, height_unit = 0;
      const int32_t width = Css_GetWidth(&it, &width_unit);
      const int32_t height = Css_GetHeight(&it, &height_unit);
      // Both sides must be fixed. A width of 120 pixels with a height of 30 pixels counts, while
      // 120 pixels with 50 percent does not; a negative value means no declared size.
      fixed = width >= 0 && width_unit != CSS_UNIT_PERCENT && height >= 0 &&
              height_unit != CSS_UNIT_PERCENT;
    }
    Css_DeclIterEnd(&it);
  }
  // The query runs even for a fixed box and only its answer is dropped, so returning early above
  // would also skip the measuring itself.
  const int changed = Form_QueryNativeControlSize(store, control, Lay_ControlFont(tree, element));
  return fixed ? 0 : changed;
}

void Form_InvalidateControlBox(FormStore* store, CellRef control) {
  RenderTree* tree = TreeOf(store);
  const CellRef element = Form_ElementOfControl(store, control);
  if (!tree || !element) return;
  const CellRef mark = Box_GetRef(tree, element, ELEM_PRINCIPAL);
  // The shown box is read only from a flow record; an element whose principal box is of another
  // kind, or missing, marks nothing dirty.
  const CellRef box = mark && Box_Kind(tree, mark) == BOX_KIND_FLOW
                          ? Box_GetRef(tree, mark, FLOW_SHOWN)
                          : 0;
  if (box) Lay_MarkDirtyFrom(tree, box, BOX_LOWEST);
}

void Form_InstallHooks() {
  Page_SetFormStoreHooks(&kStoreHooks);
  Page_SetFormHooks(&kPageHooks);
  Lay_InstallFormControlOps(&kControlOps);
  Paint_InstallWindowHooks(&kWindowHooks);
  Paint_InstallWindowPassHook(HideControlsWithoutBox);
  Frm_SetHistoryFormCapture(CaptureForms);
  SetFocusControlOps(true);
}

void Form_RemoveHooks() {
  Page_SetFormStoreHooks(nullptr);
  Page_SetFormHooks(nullptr);
  Lay_InstallFormControlOps(nullptr);
  Paint_InstallWindowHooks(nullptr);
  Paint_InstallWindowPassHook(nullptr);
  Frm_SetHistoryFormCapture(nullptr);
  // Clears only the three control entries, while the calls above take their tables away whole.
  SetFocusControlOps(false);
}
