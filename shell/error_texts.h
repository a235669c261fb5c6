// The texts of the engine's failure messages: load errors (engine result
// codes), XML parse errors, WML errors and input or content errors all end
// in one message box with one layout, "Cannot load page. " then a detail
// line then "Type:" and a type text.
//
// Shown once per busy period: the first failure stops the loads of every
// window and shows its message; later failures of the same period pass
// silently.
#pragma once

#include <cstdint>
#include <string>

#include "device/ui/ui.h"

// Resource texts 45090-45092.
inline constexpr char16_t kShellNetworkDetail[] =
    u"Check that you are properly connected to the network.\n";
inline constexpr char16_t kShellErrorCaption[] = u"Browser Warning";

// The type text of an engine result code, "unknown" for codes without one;
// *network (may be null) is 1 when the detail is the network line.
const char16_t* Shell_LoadErrorType(int32_t code, int* network);
// The whole message for a load error code.
std::u16string Shell_LoadErrorText(int32_t code);
// "Cannot load page. \n<detail>\nType:<type>".
std::u16string Shell_FormatErrorText(std::u16string_view detail, std::u16string_view type);
// The detail of an XML parse error: the parser's text (UTF-8), the
// document URL (null or empty: "<NO URL>"), line and column.
std::u16string Shell_XmlErrorDetail(const char* error, const char* url, int32_t line,
                                    int32_t column);
inline constexpr char16_t kShellXmlErrorType[] = u"XML SAX Error";
// The type text of a WML error subtype.
const char16_t* Shell_WmlErrorType(intptr_t subtype);
// The type text of an input or content error subtype (2 and up; "error N"
// for subtypes without a text of their own).
std::u16string Shell_InputErrorType(intptr_t subtype);
// Input error subtypes the listener treats apart.
enum : intptr_t {
  SHELL_INPUT_OUT_OF_HEAP = 0,  // stop every load, no message
  SHELL_INPUT_SILENT = 1,       // passed on without a message
};

// What showing a failure needs of the browser core.
struct ShellErrorDisplay {
  int32_t* error_shown;  // the core's flag, cleared when a busy period begins
  void (*stop_all_windows)(void* context);  // every window stops loading
  void* context;
  HWND owner;  // the main frame
};
// Unless a failure was shown in this busy period: stops every window,
// shows "Cannot load page." with the detail and the type (caption
// kShellErrorCaption, OK with the exclamation icon) and sets the flag.
// 1 when the message was shown.
int Shell_ShowLoadFailure(const ShellErrorDisplay& display, std::u16string_view detail,
                          std::u16string_view type);
