// Soft input panel: showing, hiding and measuring the device's on-screen
// keyboard for text fields, dialogs and the main frame.
//
// Does not: draw the panel, move the windows it covers, or remember anything
// itself. The panel's state is the device's: every call reads it and writes
// it back through the device's input-panel information call (SHSipInfo), so
// what the port raises or lowers is what the frame and the dialogs see, and
// they are told of the change as of any other.
#pragma once

#include <cstdint>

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
