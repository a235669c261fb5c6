// The WML layer's share of the WAP profile: the deck builder as the
// document-type handler of text/vnd.wap.wml (36) and
// application/vnd.wap.wmlc (41), the WML vocabulary with its namespace
// binding registered with the engine, and the variable context of each
// browser window (a keyed record of the view, freed with it).
//
// Does not: lay cards out, run tasks or timers (the WML layout handler
// does), or decide which frames may show WML. A deck that breaks the
// content model posts an XML error (type 28) and steps the window's
// history back; a deck whose access check fails posts WML error 2.
#pragma once

#include <cstdint>

#include "engine/instance.h"
#include "engine/views.h"
#include "engine/wap_profile.h"
#include "html/wml/wml_vars.h"

// The installer Eng_InstallWapProfile takes.
const WmlProfileInstaller* Wml_ProfileInstaller();

// The window's variable context, made (with an empty table) on first use;
// null out of memory or without a view.
WmlContext* Wml_GetWindowContext(EngineInstance* instance, EngineView* view);

// The variable services a card's controls use (the frame's window).
StrBuf Wml_GetVarForFrame(FrameRecord* frame, const char* name, int32_t length);
int Wml_SetVarForFrame(FrameRecord* frame, const char* name, int32_t name_length,
                       const char* value, int32_t value_length);

struct LayWmlServices;
// Fills the variable services of a frame's card controls (get_var and
// set_var over the frame's window context; radio_counter left as
// it is: the layout handler fills it).
void Wml_FillLayServices(LayWmlServices* services, FrameRecord* frame);
