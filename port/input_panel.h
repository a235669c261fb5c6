// Soft input panel: showing, hiding and measuring the device's on-screen
// keyboard for text fields, dialogs and the main frame.
//
// Does not: draw the panel, move the windows it covers, or remember anything
// itself; the panel's state lives with the device and is read and written
// through the device's input-panel information call. Until the device layer
// takes that call over, the device record here stands in for it, and tests
// set and read it directly.
#pragma once

#include <cstdint>

struct PortPanelRect {
  int32_t left;    // pixels, screen coordinates
  int32_t top;     // pixels
  int32_t right;   // pixels, exclusive
  int32_t bottom;  // pixels, exclusive
};

// The record of the device's input-panel information call.
struct PortInputPanelInfo {
  uint32_t size;                  // bytes of this record, set before each call
  uint32_t flags;                 // PORT_PANEL_SHOWN | PORT_PANEL_DOCKED
  PortPanelRect visible_desktop;  // screen area the panel leaves free
  PortPanelRect panel;            // the panel's own rectangle
  uint32_t data_size;             // bytes at data (input-method data; 0 here)
  void* data;                     // input-method data, null here
};

enum : uint32_t {
  PORT_PANEL_SHOWN = 1,   // flags bit 0
  PORT_PANEL_DOCKED = 2,  // flags bit 1
};

// Actions of the device's call.
enum : uint32_t {
  PORT_PANEL_SET_INFO = 224,
  PORT_PANEL_GET_INFO = 225,
};

// The two shell conditions of Port_ShowInputPanel. Until a shell installs
// them the application has no main window, and showing does nothing.
struct PortInputPanelShell {
  int (*hasMainWindow)(void* context);   // nonzero once the main window exists
  int (*autoInputPanel)(void* context);  // the automatic input-panel setting, nonzero = on
  void* context;                         // first argument of both
};
void Port_SetInputPanelShell(const PortInputPanelShell* shell);  // copied; null: none

// Shows (nonzero) or hides (0) the panel. Showing needs the main window and
// the automatic setting, and docks a hidden panel; a panel already shown is
// left as it is. Hiding clears the shown bit only.
void Port_ShowInputPanel(int show);
// The same without the two shell conditions.
void Port_ForceInputPanel(int show);
// Stores the panel's height and answers 1 when it is shown; else stores 0
// and answers 0.
int Port_GetInputPanelHeight(int32_t* height);

// The device's input-panel information call: GET fills the record from the
// device's state, SET takes the flags and rectangles from it. 1 done, 0 for
// an unknown action or a record whose size field is wrong.
int Port_DeviceInputPanelInfo(uint32_t action, PortInputPanelInfo* info);
// The device's state behind that call, for tests.
PortInputPanelInfo* Port_DeviceInputPanelState();
