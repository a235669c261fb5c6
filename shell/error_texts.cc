/*
 * Turns failure codes and parser details into the wording of one warning box, and shows that box.
 * The lookup functions supply a type text, Shell_FormatErrorText joins it to a detail, and
 * Shell_ShowLoadFailure formats and displays the pair. Shell_LoadErrorText takes the same path for
 * a numeric load code but returns the message without showing it. The shared state is the caller's
 * error_shown flag, which is tested and set here but not cleared, so its owner must reset it
 * before another failure can appear.
 */
#include "shell/error_texts.h"

#include <cstdio>

#include "device/device.h"
#include "shell/main_frame.h"

namespace {

struct LoadErrorRow {
  int32_t code;
  const char16_t* type;
  int network;  // 1: the detail is the network line
};

// Searched from the top by code, so the rows may stand in any order, but a code listed twice would
// use its first row.
constexpr LoadErrorRow kLoadErrors[] = {
    {-1, u"Generic", 0},
    {-6, u"No memory", 0},
    {-174, u"HTTP too many 100 continues", 0},
    {-175, u"HTTP response header is too big", 0},
    {-176, u"HTTP request body is too big", 0},
    {-177, u"HTTP request header is too big", 0},
    {-179, u"Redirection is canceled", 0},
    {-180, u"Unknown Redirect format", 0},
    {-182, u"Unknown Authentication format", 0},
    {-183, u"No Authentication header", 0},
    {-184, u"Unknown Authentication type", 0},
    {-185, u"Content in cache is expired", 0},
    {-186, u"Content does not exist in cache", 0},
    {-187, u"HTTP response timeout", 0},
    {-188, u"HTTP request timeout", 0},
    {-189, u"SSL write", 0},
    {-190, u"SSL read", 0},
    {-191, u"SSL handshake", 0},
    {-192, u"SSL connect", 0},
    {-193, u"TCP write", 1},
    {-194, u"TCP read", 1},
    {-195, u"TCP connect", 1},
    {-196, u"TCP open", 1},
    {-197, u"DNS host is not found", 1},
    {-198, u"DNS timeout", 1},
    {-199, u"DNS no server is specified", 0},
    {-200, u"DNS invalid value is specified", 1},
    {-299, u"file open error", 0},
    {-300, u"file open error", 0},
    {-597, u"too many authentication", 0},
    {-598, u"too many redirection", 0},
    {-599, u"no content", 0},
    {-600, u"content is too big", 0},
};

// Position matters: the index is the subtype minus kFirstInputErrorText, so subtype 7 reads entry
// 3, the HTTPS/HTTP inclusion text. A new text goes at the end, or every later subtype shifts.
constexpr const char16_t* kInputErrorTypes[] = {
    u"contents total is too big",                     // 4
    u"bad url",                                       // 5
    u"bad mimetype",                                  // 6
    u"HTTPS/HTTP inclusion in HTTP/HTTPS document",   // 7
    u"Input history sizeover",                        // 8
    u"There's empty input, input required",           // 9
};
constexpr intptr_t kFirstInputErrorText = 4;

}  // namespace

const char16_t* Shell_LoadErrorType(int32_t code, int* network) {
  for (const LoadErrorRow& row : kLoadErrors) {
    if (row.code != code) continue;
    if (network) *network = row.network;
    return row.type;
  }
  // Written for unlisted codes too, so a caller's variable does not keep an old value.
  if (network) *network = 0;
  return u"unknown";
}

std::u16string Shell_FormatErrorText(std::u16string_view detail, std::u16string_view type) {
  std::u16string text = u"Cannot load page. \n";
  text += detail;
  text += u"\nType:";
  text += type;
  return text;
}

std::u16string Shell_LoadErrorText(int32_t code) {
  int network = 0;
  const char16_t* type = Shell_LoadErrorType(code, &network);
  // Code -195 gives the network line with "TCP connect"; code -1 gives an empty detail, which
  // leaves a blank line above "Type:Generic".
  return Shell_FormatErrorText(network ? kShellNetworkDetail : u"", type);
}

std::u16string Shell_XmlErrorDetail(const char* error, const char* url, int32_t line,
                                    int32_t column) {
  std::u16string detail = u"Error = ";
  detail += Dev_Utf8ToUtf16(error ? error : "");
  detail += u"\nURL = ";
  detail += url && *url ? Dev_Utf8ToUtf16(url) : std::u16string(u"<NO URL>");
  char numbers[64];
  // The fixed text takes 19 characters and two 32-bit numbers at most 11 each, so 42 bytes with
  // the terminator fit the 64.
  std::snprintf(numbers, sizeof numbers, "\nLine = %d, Column = %d", int(line), int(column));
  detail += Dev_Utf8ToUtf16(numbers);
  return detail;
}

const char16_t* Shell_WmlErrorType(intptr_t subtype) {
  switch (subtype) {
    case 2: return u"WML Access Denied";
    case 3: return u"WML Invalid variable reference";
    case 4: return u"WML Infinite loop";
    default: return u"WML Unknown";
  }
}

std::u16string Shell_InputErrorType(intptr_t subtype) {
  constexpr intptr_t count = intptr_t(sizeof kInputErrorTypes / sizeof kInputErrorTypes[0]);
  // Subtypes 4 to 9 have a text; 3 or 10 falls through and becomes "error 3" or "error 10".
  if (subtype >= kFirstInputErrorText && subtype < kFirstInputErrorText + count)
    return kInputErrorTypes[subtype - kFirstInputErrorText];
  char text[32];
  std::snprintf(text, sizeof text, "error %ld", long(subtype));
  return Dev_Utf8ToUtf16(text);
}

int Shell_ShowLoadFailure(const ShellErrorDisplay& display, std::u16string_view detail,
                          std::u16string_view type) {
  // A null flag pointer counts as nothing to show, because the once-only rule could not be kept
  // without it.
  if (!display.error_shown || *display.error_shown) return 0;
  if (display.stop_all_windows) display.stop_all_windows(display.context);
  const std::u16string text = Shell_FormatErrorText(detail, type);
  Shell_MessageBox(display.owner, text.c_str(), kShellErrorCaption, MB_OK | MB_ICONEXCLAMATION);
  *display.error_shown = 1;
  return 1;
}
