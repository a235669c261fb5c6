// Input translation: the raw input the shell hands a frame (pen presses,
// releases and moves, key presses and releases, a committed select, a WML
// action) becomes DOM-style page events on the elements of the frame's
// document, queued with the page event queue (engine/page_events.h). Here
// the target is chosen (hit test, focused element, explicit target), the
// hover and press state kept, a click told from a drag, the viewport
// scrolled while a selection is dragged outside it, the pointer shape set
// and the keyboard focus moved; and the default action of every dispatched
// event runs: label forwarding, link and control activation, submit and
// reset, Enter activation, shortcut keys and the unload bookkeeping.
//
// Does not: follow links itself (the link records' listeners do, on
// DOMActivate), find boxes under a point (layout's PageHitHooks), keep form
// controls or submit forms (PageFormHooks; without them there are no
// controls and nothing is submitted), or select text (PageSelectionHooks).
// Nothing here reports an error: input that finds no live frame, no box,
// no page record or no control yields fewer events.
//
// Elements are render element records (cells of the render tree); page
// records are cells of the PageObject.
#pragma once

#include <cstdint>

#include "base/region.h"
#include "base/strings.h"
#include "base/tree_store.h"
#include "engine/page_events.h"

struct EngineView;
struct FrameRecord;
struct FrameServices;
struct InputEvent;
struct PageObject;
struct PageHitBox;
struct RenderTree;
struct Viewport;

// Input codes (InputEvent::type) this layer translates.
enum : intptr_t {
  INPUT_KEY_DOWN = 1,
  INPUT_KEY_UP = 2,
  INPUT_PEN_DOWN = 3,
  INPUT_PEN_UP = 4,
  INPUT_PEN_MOVE = 5,
  INPUT_PEN_DRAG = 4103,        // a move with the button held
  INPUT_SELECT_COMMIT = 4110,   // the host committed a select's choice (control: the select)
  INPUT_WML_ACTION = 4130,      // a WML action on the explicit target
};
// The value word of a WML action whose control word is the render element
// record of the element that declared it (a soft key's do), not a form
// control.
enum : intptr_t { INPUT_WML_ELEMENT = 0x574D4C };

enum : intptr_t {
  INPUT_NO_KEY = 0x10000,     // key code of an event that carries none
  INPUT_NO_CHAR = 0xFFFF,     // character of an event that carries none
  INPUT_BUTTON_HELD = 16,     // modifier bit
};

// Render tree flags this layer reads and sets.
enum : uint32_t {
  RT_TARGETS_OFF = 4,  // element targeting off (set by the render tree)
  RT_DRAG = 8,         // the current press became a drag: no click follows
  RT_PEN_SELECTS = 16, // the current press began a text selection
};

// Pointer shapes.
enum : int32_t { CURSOR_ARROW = 32, CURSOR_LINK = 90 };

// The settings of pointer behaviour, read from the frame's engine: hover
// tracking, pointer input off and the drag threshold. The engine's behaviour
// word takes its bits from settings 110 (the low four), 38, 64 and 109.
enum : uint32_t {
  BEHAVIOUR_HOVER = 1,        // mouseover and mouseout while the pen moves
  BEHAVIOUR_POINTER_OFF = 2,  // pen input is ignored
  BEHAVIOUR_LOW_BITS = 0xF,   // the bits setting 110 gives
  BEHAVIOUR_BIT_16 = 16,      // setting 64; no reader
  BEHAVIOUR_BIT_32 = 32,      // setting 109; no reader
};
struct PageBehaviour {
  uint32_t flags;          // BEHAVIOUR_* bits
  int32_t drag_threshold;  // pixels (setting 35, default 10)
};
void Page_GetBehaviour(const RenderTree* tree, PageBehaviour* out);

// The view input hooks' default-action dispatcher, once installed: 1 when
// the event counts as handled (its default action is left out). Without
// it an event counts as handled when it is cancelable and its default was
// prevented.
using PageDefaultActionHook = int (*)(RenderTree* tree, PageEvent* event, intptr_t control);
void Page_SetDefaultActionHook(PageDefaultActionHook hook);

// ---- What the forms lend input translation ----

// Control kinds the default actions tell apart.
enum : int32_t {
  FORM_CONTROL_TEXT = 0,
  FORM_CONTROL_PASSWORD = 1,
  FORM_CONTROL_SUBMIT = 4,
  FORM_CONTROL_RESET = 5,
  FORM_CONTROL_HIDDEN = 7,
  FORM_CONTROL_IMAGE = 8,
  FORM_CONTROL_SELECT = 11,
};
enum : uint32_t { FORM_CONTROL_DISABLED = 16 };

// What a FormControlRecord tells (controls are named by an opaque word).
struct FormControlInfo {
  int32_t kind;      // FORM_CONTROL_* or another kind of the forms
  uint32_t flags;    // FORM_CONTROL_DISABLED
  CellRef element;   // the control's render element record, 0 none
  void* native;      // its native control, null none
  intptr_t form;     // the owning form record, 0 none
  CellRef form_element;  // the form's render element record, 0 none
  intptr_t node;         // the control's DOM node, 0 none
};

struct PageFormHooks {
  // The control an element shows (its replaced content is a form control,
  // or an input image): 0 none.
  intptr_t (*control_of_element)(RenderTree* tree, CellRef element);
  // The control of a BUTTON element, 0 when the element is none.
  intptr_t (*button_of_element)(RenderTree* tree, CellRef element);
  int (*read_control)(RenderTree* tree, intptr_t control, FormControlInfo* out);  // 1 when known
  // The form's controls in order: the first, and the one after a control.
  intptr_t (*first_control)(RenderTree* tree, intptr_t form);
  intptr_t (*next_control)(RenderTree* tree, intptr_t form, intptr_t control);
  // A select's option element by index, or by selector when the index is
  // negative; 0 none.
  CellRef (*option_element)(RenderTree* tree, intptr_t control, int32_t index, intptr_t selector);
  int (*has_value_changed)(RenderTree* tree, intptr_t control);  // Form_HasValueChanged
  void (*check_radio)(RenderTree* tree, intptr_t control);        // Form_CheckRadio
  void (*toggle_control)(RenderTree* tree, intptr_t control);     // Form_ToggleControl
  void (*submit)(RenderTree* tree, intptr_t form, const PageEvent* cause);  // Form_Submit
  // Form_SubmitFromControl: through a submit button, or an image button
  // with the point in image pixels (flags 1: a point is given).
  void (*submit_from_control)(RenderTree* tree, intptr_t form, intptr_t control, int32_t x,
                              int32_t y, uint32_t flags, const PageEvent* cause);
  void (*reset_form)(RenderTree* tree, intptr_t form);  // Form_ResetForm
};
void Page_SetFormHooks(const PageFormHooks* hooks);  // copied; null: none
// The radio and checkbox listeners' actions through the forms (nothing
// without them).
void Page_FormCheckRadio(RenderTree* tree, intptr_t control);
void Page_FormToggleControl(RenderTree* tree, intptr_t control);
// What the forms tell of a control: false (an empty record) when nothing.
bool Page_ReadFormControl(RenderTree* tree, intptr_t control, FormControlInfo* out);

// Text selection by the pen (layout's Lay_StartSelectionAt and
// Lay_ExtendSelectionTo; view coordinates) and the view-level selection,
// copy and find entries reaching the selection frame's render tree. Null:
// no selection (the entries answer 0).
struct PageSelectionHooks {
  void (*start_at)(RenderTree* tree, int32_t x, int32_t y);
  void (*extend_to)(RenderTree* tree, int32_t x, int32_t y);
  void (*select_all)(RenderTree* tree);  // repaints
  void (*clear)(RenderTree* tree);       // repaints
  int (*has_selection)(RenderTree* tree);  // 1 when a range with two different ends exists
  // The selected text, `line_break` between lines, at most `limit` bytes
  // (-1 none) on a character boundary: a new buffer the caller frees, or 0.
  StrBuf (*copy_text)(RenderTree* tree, const char* line_break, int32_t limit);
  // Finds UTF-8 text by LAY_FIND_* options, selects and shows it: 1 found.
  int (*find_text)(RenderTree* tree, const uint8_t* text, int32_t length, int32_t options);
  // Selects the text a rectangle of view coordinates meets (repaints): 1
  // when the selection changed, 0 when it meets no text.
  int (*select_in_rect)(RenderTree* tree, const Rect* rect);
  // A selection that covers text collapses to its start (repaints).
  void (*collapse)(RenderTree* tree);
};
void Page_SetSelectionHooks(const PageSelectionHooks* hooks);  // copied; null: none
const PageSelectionHooks* Page_SelectionHooks();  // the installed hooks (empty slots when none)

// ---- Translation ----

// The viewport's input entry: the translation inside the frame's repaint
// lock, flushed once at the end.
void Page_InputEntry(Viewport* viewport, InputEvent* input);
void Page_HandleInput(RenderTree* tree, InputEvent* input);
// Fills the frame services' input entries (view and frame events).
void Page_FillInputServices(FrameServices* services);
// Installs the focus code's event dispatch (focus, blur, change, pick,
// click) on the page event queue, keeping the other focus hooks.
void Page_InstallFocusEventHooks();

// ---- Dispatch ----

int Page_DispatchEvent(RenderTree* tree, CellRef target, PageEvent* event);
int Page_DispatchOrDefault(RenderTree* tree, CellRef target, PageEvent* event);
int Page_DispatchRecordEvent(RenderTree* tree, CellRef record, int32_t type_id);
void Page_InitEventFromInput(PageEvent* event, const InputEvent* input, int32_t type_id);
void Page_InheritInitiator(RenderTree* tree, PageEvent* event, const PageEvent* cause);
// 1 when the event is finished, 0 when the queue must keep it (unload).
int32_t Page_DefaultAction(RenderTree* tree, PageEvent* event, int32_t* wakeup);

// ---- Targets and state ----

void Page_SetHoverBox(RenderTree* tree, CellRef element, const PageEvent* event_template);
CellRef Page_GetKeyTarget(RenderTree* tree);
CellRef Page_ExplicitTargetBox(RenderTree* tree, intptr_t control, int32_t option_index,
                               intptr_t selector);
CellRef Page_EventTargetOfBox(RenderTree* tree, const PageHitBox* box, int resolve_map);
CellRef Page_MapAreaTarget(RenderTree* tree, CellRef element, int32_t x, int32_t y);
CellRef Page_FindFocusRecord(RenderTree* tree, CellRef hit, CellRef target);
void Page_UpdateCursor(RenderTree* tree, CellRef target, const PageHitBox* box);
int Page_HandleShortcutKey(RenderTree* tree, intptr_t key);
void Page_ActivateElement(RenderTree* tree, CellRef element, const PageEvent* cause);
CellRef Page_GetLabelTarget(RenderTree* tree, CellRef record);
void* Page_GetNativeControl(RenderTree* tree, CellRef element, intptr_t* out_control);
intptr_t Page_FindEnclosingButton(RenderTree* tree, CellRef element);
void Page_FocusNativeControl(RenderTree* tree, CellRef element, const PageEvent* cause, int click);

// ---- Page records of elements ----

// The page record of a render element record (kept in the element's
// ELEM_PAGE_RECORD word), 0 none.
CellRef Page_ElementPageRecord(const RenderTree* tree, CellRef element);
// The element's page record, made on first use with the DOM node (flags 2
// plus the box bits); 0 on lack of memory or without page lists.
CellRef Page_GetNodeRecord(RenderTree* tree, CellRef element, intptr_t node);
// The box-bit refresh of an element that has a record (a pending record
// becomes one without a rectangle).
void Page_RefreshNodeRecordFlags(RenderTree* tree, CellRef element);
