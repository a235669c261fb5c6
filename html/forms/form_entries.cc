/*
 * Resets, reads and changes form controls of a frame's page on behalf of a caller outside the form
 * code, and tells whether a frame tree holds changed form data. The single-control calls share one
 * path: StoreOf finds the page's form store, Control turns a name or record into a control record,
 * and a Form_ function does the work. Calls that change something then wake the host through the
 * frame's view. A lookup that finds nothing ends the call with 0 before anything is touched.
 */
#include "html/forms/form_entries.h"

#include "engine/instance.h"
#include "engine/page.h"
#include "engine/page_elements.h"
#include "engine/views.h"
#include "html/forms/form_page.h"
#include "html/forms/forms.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/mime_flags.h"

namespace {

void Wake(const FrameRecord* frame) {
  if (frame != nullptr && frame->view != nullptr && frame->view->engine != nullptr)
    Eng_WakeHost(frame->view->engine);
}

// The PAGE_LISTS flag is tested before the page is asked for its store. A null frame gives null
// too, which Control accepts, so callers may pass the result straight on.
FormStore* StoreOf(const FrameRecord* frame) {
  return frame != nullptr && (frame->page.flags & PAGE_LISTS) ? Form_PageStore(&frame->page)
                                                               : nullptr;
}

bool Shown(const FrameRecord* frame) {
  return frame->document_load != 0 &&
         !(frame->flags & (FRAME_OUTER_FRAMESET | FRAME_NESTED_FRAMESET));
}

// Without an engine or a document load the answer is false, so Eng_FormsChanged treats such a
// frame like an ordinary page.
bool IsWml(const FrameRecord* frame) {
  const EngineInstance* e = frame->view != nullptr ? frame->view->engine : nullptr;
  const auto load = reinterpret_cast<LoadHandle>(frame->document_load);
  if (e == nullptr || load == nullptr) return false;
  return Mime_TestTypeFlags(&e->content_types, Load_GetContentType(load), MIME_CLASS_WML) != 0;
}

// A shown frame of the tree (the depth of frames is bounded) whose forms
// hold changed data.
bool AnyChanged(const FrameRecord* frame) {
  for (const FrameRecord* f = frame; f != nullptr; f = f->next_sibling) {
    const FormStore* store = Shown(f) ? StoreOf(f) : nullptr;
    if (store != nullptr && (store->flags & FORM_STORE_CHANGED)) return true;
    // Children are searched even when their parent fails Shown, so a frameset's frames still
    // count. A null first_child ends the recursion.
    if (AnyChanged(f->first_child)) return true;
  }
  return false;
}

// Forms hang from the store's root, their controls below them.
bool IsForm(const FormStore* store, CellRef record) {
  return Coll_TreeLinks(store->tree, record)->parent == store->root;
}

// The control record of the frame's focused element, 0 none.
CellRef FocusedControl(const FrameRecord* frame, FormStore* store) {
  const intptr_t focused = Frm_GetFocusedRecord(frame);
  if (focused == 0) return 0;
  const PageElementRecord* element = Page_ElementAt(&frame->page, CellRef(focused));
  if (element == nullptr || element->node == 0) return 0;
  const CellRef record = Form_RecordOfNode(store, CellRef(element->node));
  return record != 0 && !IsForm(store, record) ? record : 0;
}

// The named or given control of the frame's page, 0 none.
CellRef Control(FormStore* store, intptr_t which, int32_t mode) {
  // Zero stands for both a null name and no record, so neither reaches the lookups below.
  if (store == nullptr || which == 0) return 0;
  if (mode == ENG_FORM_BY_NAME) return Form_FindByName(store, reinterpret_cast<const char*>(which));
  if (mode != ENG_FORM_BY_RECORD) return 0;
  // The value is used as a record index at once; the caller must pass a record that belongs to
  // this store. Only form records are turned down.
  const CellRef record = CellRef(which);
  return !IsForm(store, record) ? record : 0;
}

}  // namespace

int Eng_ResetForms(FrameRecord* frame) {
  FormStore* store = StoreOf(frame);
  if (store == nullptr) return 0;
  // The store's first form holds the controls outside every FORM element.
  for (CellRef f = Coll_TreeLinks(store->tree, store->root)->first_child; f != 0;
       f = Coll_TreeLinks(store->tree, f)->next)
    Form_ResetForm(store, f);
  Wake(frame);
  return 1;
}

int Eng_FormsChanged(EngineView* view) {
  if (view == nullptr || view->root == nullptr) return 0;
  if (FrameRecord* focused = view->focus_frame; focused != nullptr && !IsWml(focused)) {
    if (FormStore* store = StoreOf(focused)) {
      // The result is dropped: the call is made before AnyChanged reads the stores' changed flags,
      // so keep this order.
      if (const CellRef control = FocusedControl(focused, store))
        Form_HasValueChanged(store, control, (focused->flags & FRAME_FINISHED) ? 1 : 0);
    }
  }
  return AnyChanged(view->root) ? 1 : 0;
}

int Eng_FormEntry1(FrameRecord* frame, intptr_t which, int32_t mode, const char* text,
                   int32_t length) {
  FormStore* store = StoreOf(frame);
  const CellRef control = Control(store, which, mode);
  // Null text is accepted with length 0, which sets an empty value.
  if (control == 0 || (text == nullptr && length > 0) || length < 0) return 0;
  // Form_SetText reports success as 0, the reverse of the setters in Eng_FormEntry3.
  if (Form_SetText(store, control, text, length, FORM_SET_CURRENT | FORM_SET_PUSH) != 0) return 0;
  Wake(frame);
  return 1;
}

int Eng_FormEntry2(FrameRecord* frame, intptr_t which, int32_t mode, StrBuf* out) {
  if (out == nullptr) return 0;
  *out = nullptr;
  // *out is already null here, so a caller never sees a stale buffer after a failure.
  FormStore* store = StoreOf(frame);
  const CellRef control = Control(store, which, mode);
  if (control == 0) return 0;
  if (Form_GetText(store, control, FORM_SET_CURRENT, out) == 0 && *out != nullptr) return 1;
  // Without a native control to read: the value the record keeps.
  const FormControlRecord* r = Form_Control(store, control);
  const int32_t kind = r->kind;
  // These kinds have no fallback to the kept value and return 0. For the rest, a null value yields
  // an empty buffer and still counts as success.
  if (kind == FORM_KIND_SELECT || kind >= FORM_KIND_GROUP) return 0;
  *out = r->value != nullptr ? Str_BufDuplicate(r->value) : Str_BufFromBytes("", 0);
  return *out != nullptr ? 1 : 0;
}

int Eng_FormEntry3(FrameRecord* frame, intptr_t which, int32_t mode, int on) {
  FormStore* store = StoreOf(frame);
  const CellRef control = Control(store, which, mode);
  if (control == 0) return 0;
  const int32_t kind = Form_GetRecordKind(store, control);
  // Stays 0 for kinds other than option, checkbox and radio, so they return 0 without a wake.
  int ok = 0;
  if (kind == FORM_KIND_OPTION) {
    ok = Form_SetSelected(store, control, on ? 1 : 0, FORM_SET_CURRENT);
  } else if (kind == FORM_KIND_CHECKBOX || kind == FORM_KIND_RADIO) {
    ok = Form_SetChecked(store, control, on ? 1 : 0, FORM_SET_CURRENT);
  }
  if (ok) Wake(frame);
  return ok ? 1 : 0;
}

int Eng_FormEntry4(FrameRecord* frame, intptr_t which, int32_t mode) {
  FormStore* store = StoreOf(frame);
  const CellRef control = Control(store, which, mode);
  if (control == 0) return 0;
  Form_ResetControl(store, control);
  Wake(frame);
  return 1;
}
