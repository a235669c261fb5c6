// Native form controls: the UI table's form-control slots (35-44, 50, 51)
// and the windows behind them. Text inputs, password fields and text areas
// are edit windows; push buttons, check boxes and radio buttons are buttons;
// a select is a drop-down combo box or a list box; a file control is a
// container holding an edit field and a browse button. One suggestion list
// per browser window offers saved input history under the text field that
// asked last.
//
// Does not: lay controls out (the engine places them through slots 36, 42
// and 43), keep their values (the windows hold them; the engine reads them
// back through slot 37), decide check states (the engine writes them), or
// show option groups. It reaches the engine only through FormControlEngine,
// the saved input history only through InputHistoryStore, and the shell only
// through FormControlHost; each may be left null, and the controls then do
// without (no events, no suggestions, keys the field passes on go nowhere).
//
// A control is a window object (its first word is its window handle). Every
// window keeps its control's EventTarget in its user-data word. Keys
// and pen input reach the engine first and the native control second. Text
// crosses as UTF-8 engine buffers on the engine side and UTF-16 window text
// on this side; text areas hold CR LF line ends.
#pragma once

#include <cstdint>

#include "base/strings.h"
#include "device/ui/ui.h"

struct CFrameViewWnd;
struct CQZ3Font;
struct EventTarget;   // the engine's input record of one control (engine core)
struct FrameRecord;   // engine frame (engine core); opaque here
struct MimeRegistry;  // the engine's content-type registry (net/mime.h)
struct UiPlatformTable;

// Control kinds of word 0.
enum FormControlKind : int32_t {
  FORM_TEXT = 0,
  FORM_PASSWORD = 1,
  FORM_CHECKBOX = 2,
  FORM_RADIO = 3,
  FORM_SUBMIT = 4,
  FORM_RESET = 5,
  FORM_FILE = 6,
  FORM_HIDDEN = 7,
  FORM_IMAGE = 8,
  FORM_BUTTON = 9,
  FORM_TEXTAREA = 10,
  FORM_SELECT = 11,
  FORM_OPTION = 12,
};

// The engine's description of one control: 29 words, each pointer wide.
struct NativeControlDesc {
  intptr_t kind;             // 0: a FormControlKind
  StrBuf value;              // 1: UTF-8 value or button label, or null
  intptr_t charset;          // 2: charset id of the texts
  CFrameViewWnd* view;       // 3: the page view window that is the parent
  void* host;                // 4: the browser-window object
  CQZ3Font* font;            // 5: the element's font, or null for the system font
  intptr_t size;             // 6: characters (text, password, file), rows (select), wrap (textarea)
  intptr_t max_length;       // 7: characters; negative: none
  intptr_t checked;          // 8: check boxes and radio buttons
  intptr_t columns;          // 9: textarea columns
  intptr_t rows;             // 10: textarea rows
  intptr_t multiple;         // 11: select with multiple selection
  intptr_t selected;         // 12: option selected
  intptr_t disabled;         // 13
  intptr_t read_only;        // 14
  intptr_t handle;           // 15: the engine's control handle
  intptr_t history_word;     // 16: second engine word for the suggestion list
  intptr_t unused_17_20[4];  // 17-20: engine words the port does not read
  StrBuf label;              // 21: option label
  intptr_t unused_22_25[4];  // 22-25: engine words the port does not read
  intptr_t text_colour;      // 26: 0x00RRGGBB
  intptr_t background;       // 27: 0x00RRGGBB; a nonzero top byte: system colours
  intptr_t style_bits;       // 28: bit 0 right-to-left (right aligned)
};
static_assert(sizeof(NativeControlDesc) == 29 * sizeof(void*), "29 words");

// Slot 36 request and slot 37 query: a code or selector, then four words.
struct NativeControlRecord {
  intptr_t code;      // request code or query selector
  intptr_t words[4];  // arguments and results (record words 1-4)
};

// What the controls need of the engine (engine core).
struct FormControlEngine {
  // A new target of kind 2 for a control of the frame; null on failure.
  EventTarget* (*create_control_target)(FrameRecord* frame, intptr_t control_handle);
  void (*free_target)(EventTarget* target);  // releases and frees
  int (*key_down)(EventTarget* target, uint32_t key, uint32_t character, uint32_t modifiers);
  int (*key_up)(EventTarget* target, uint32_t key, uint32_t character, uint32_t modifiers);
  int (*pen_down)(EventTarget* target, int32_t x, int32_t y, int32_t button, uint32_t modifiers);
  int (*pen_up)(EventTarget* target, int32_t x, int32_t y, int32_t button, uint32_t modifiers);
  int (*pen_move)(EventTarget* target, int32_t x, int32_t y, uint32_t modifiers);
  void (*pen_drag)(EventTarget* target, int32_t x, int32_t y, uint32_t modifiers);
  // The item index sent with the next events; negative switches it off.
  void (*set_mode)(EventTarget* target, int32_t index);
  // The registry that names a chosen file's content type, or null.
  const MimeRegistry* (*mime_registry)();
};
void Port_SetFormControlEngine(const FormControlEngine* engine);  // copied; null: none

// The saved input history (offline data), as far as the suggestion list
// reads it. Values are UTF-8 buffers.
struct InputHistoryStore {
  int (*is_unlocked)(void* store);  // its protected values may be shown
  // 1 when the control's stored values include protected ones.
  int (*collect)(void* store, FrameRecord* frame, intptr_t id1, intptr_t id2);
  // A cursor on the first stored value of the target's control that begins
  // with the text, or null.
  void* (*open_matches)(void* store, intptr_t id1, EventTarget* target, const char* text,
                        int32_t length);
  MemHandle (*cursor_value)(void* cursor);  // the current record's value, or null
  int (*cursor_next)(void* cursor);         // 1 moved, 0 at the end
  void (*close_cursor)(void* cursor);
  // 1 and the entry when the control has a stored entry for the text.
  int (*find_value)(void* store, FrameRecord* frame, intptr_t id1, intptr_t id2, const char* text,
                    int32_t length, void** entry);
  // Fills the form's other controls from the entry.
  void (*fill_form)(void* store, FrameRecord* frame, intptr_t id1, void* entry);
};

struct CEditListWnd;

// What the controls need of the shell.
struct FormControlHost {
  int32_t dpi_y = 96;                          // LOGPIXELSY at start-up (dpi_x is the port host's)
  int32_t use_edit_assist = 1;                 // preference UseEditAssist: suggestions on
  void* store = nullptr;                       // the browser core's web-data store, or null
  const InputHistoryStore* history = nullptr;  // its operations, or null
  // The browser core's key handling (focus navigation, scrolling).
  void (*core_key_down)(uint32_t key, uint32_t repeat, uint32_t flags) = nullptr;
  // The main frame's view window, which takes the focus from buttons.
  HWND (*main_view_window)() = nullptr;
  // The active browser window's suggestion-list word; null: no browser window.
  CEditListWnd** (*suggestion_list_slot)() = nullptr;
  // The active browser window's input-panel guard flag, or null.
  int32_t* (*input_panel_guard)() = nullptr;
  // The file-selection dialog: 1 and the chosen path on OK.
  int (*choose_file)(char16_t* path, int32_t size) = nullptr;
};
FormControlHost* Port_FormControlHost();
void Port_ResetFormControlHost();  // dpi 96, suggestions on, nothing installed

// Puts slots 35-44, 50 and 51 into a table (Port_FillPlatformTables does).
void Port_FillNativeControlSlots(UiPlatformTable* ui);

// The slots.
void* Port_CreateNativeControl(void* description, intptr_t width, intptr_t height);
void Port_UpdateNativeControl(void* control, void* request);
int Port_ReadNativeControl(void* control, void* query);
intptr_t Port_AddListOption(void* select, void* option, intptr_t more);
int Port_RemoveListOption(void* select, void* option, int32_t index);
int Port_AddOptionGroup(void* select, void* group, intptr_t more, void** handle);
int Port_RemoveOptionGroup(void* select, void* group, void* handle);
void Port_ShowNativeControl(CFrameViewWnd* view, void* control, intptr_t ignored, int32_t show);
void Port_MoveNativeControl(CFrameViewWnd* view, void* control, intptr_t ignored, int32_t x,
                            int32_t y);
void Port_DestroyNativeControl(CFrameViewWnd* view, void* control, intptr_t ignored);
void Port_FocusNativeControl(CFrameViewWnd* view, void* control, intptr_t a, intptr_t b);
void Port_ControlFocusMoved(void* old_host, CFrameViewWnd* old_view, void* old_control,
                            void* new_host, CFrameViewWnd* new_view, void* new_control);

// The control's window (a file control: its container), or null.
HWND Port_NativeControlWindow(void* control);
// A file control's name field and browse button; null for other controls.
HWND Port_FileControlField(void* control);
HWND Port_FileControlButton(void* control);
// The page view calls this for every notification of a combo box before it
// decides on a value change: keeps the choice made while the list is open.
void Port_ComboSelectionNotify(HWND combo, uint32_t code);
// The page view passes its controls' colour requests (WM_CTLCOLOREDIT,
// WM_CTLCOLORSTATIC, WM_CTLCOLORLISTBOX, WM_CTLCOLORBTN with the DC and the
// asking window) here: sets the DC's colours and answers the background
// brush, or 0 when the window is none of the form controls.
HBRUSH Port_NativeControlColour(HWND control, HDC dc, uint32_t message);
// A file control's text: the whole path, or (full_path 0) the part after the
// last backslash; a name without a backslash is the name itself.
void Port_GetFileName(const char16_t* text, int32_t full_path, const char16_t** out,
                      int32_t* count);
// The content type of a path's extension as a new buffer, or null.
StrBuf Port_GetFileContentType(const char* path);
// UTF-16 text to a new UTF-8 buffer with every CR LF turned into LF, or null.
StrBuf Port_WideToEngineText(const char16_t* text);

// The suggestion list of the active browser window, its window and owner.
HWND Port_SuggestionListWindow();
void Port_DestroySuggestionList(CEditListWnd** slot);
