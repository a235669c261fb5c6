// The window objects of the native form controls, shared by the slot code
// and the window procedures. Private to port/.
#pragma once

#include <cstdint>

#include "device/ui/ui.h"
#include "port/ui/native_control.h"

// Which window an object is.
enum ControlClass : int32_t {
  CTL_TEXT = 0,         // edit: text, password, textarea, file name field
  CTL_BUTTON = 1,       // push button, check box, radio button
  CTL_COMBO = 2,        // drop-down select
  CTL_LIST = 3,         // list-box select
  CTL_FILE = 4,         // file control container
  CTL_FILE_BUTTON = 5,  // its browse button
  CTL_EDIT_LIST = 6,    // the suggestion list
};

struct NativeControl {
  HWND window;             // first, as in every window object; null once destroyed
  int32_t cls;             // a ControlClass
  WNDPROC base;            // the system class's procedure; null for the container
  CFrameViewWnd* view;     // the page view the control was made in
  FrameRecord* frame;      // that view's frame at creation
  EventTarget* target;     // the control's target (also the user data); freed by slot 44
  CQZ3Font* font;          // the font given (word 5 or request 14), or null
  int32_t wrap_mode;       // textarea wrap mode (description word 6)
  intptr_t id1;            // history identity word 1 (description word 16)
  intptr_t id2;            // history identity word 2 (description word 15)
  int32_t suggestions;     // text kind 0 only; cleared for good by Enter
  int32_t one_line;        // text: a field of one line (all but textarea); Enter adds no break
  int32_t protected_mark;  // 1 until the first history query says otherwise
  int32_t queries;         // history queries made (only the first counts)
  int32_t multiple;        // list box with multiple selection
  int32_t max_item_width;  // combo and list: widest item in pixels; -1: measure again
  int32_t field_height;    // combo selection field, pixels; 0: not yet set
  int32_t remembered;      // combo selection when its list opened; -1: none
  COLORREF text_colour;    // 0x00BBGGRR
  COLORREF background;     // 0x00BBGGRR
  uint8_t system_colours;  // 1: draw with the system colours
  HBRUSH brush;            // background brush, or null
  NativeControl* field;    // container and browse button: the name field
  NativeControl* button;   // container: the browse button
  int32_t offset;          // browse button: its x inside the container
  NativeControl* owner;    // suggestion list: the field that asked last
};

struct CEditListWnd : NativeControl {};

// The object behind a window made here, or null.
NativeControl* Nc_FromWindow(HWND window);
// Registers the object and puts the control procedure in front of `base`.
void Nc_Attach(NativeControl* control, HWND window);
void Nc_Detach(NativeControl* control);
// The procedure every control window runs.
LRESULT Nc_WindowProc(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam);
EventTarget* Nc_Target(HWND window);
const FormControlEngine& Nc_Engine();
// The whole window text.
void Nc_GetText(HWND window, char16_t** text, int32_t* count);  // malloc'd, or null
// Carries out an edit-menu command on a field: Cut 45004, Copy 45005,
// Paste 45006, Clear 33071, Select All 33072. 0 for any other command.
int Nc_EditCommand(HWND window, uint32_t command);
// Suggestions.
void Suggest_Show(CEditListWnd* list, const char16_t* text, EventTarget* target);
void Suggest_Accept(CEditListWnd* list, const char16_t* text, EventTarget* target);
CEditListWnd* Suggest_List();  // the active browser window's list, or null
void Suggest_Hide(CEditListWnd* list);
