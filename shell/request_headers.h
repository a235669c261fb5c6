// The default request headers: the content types the browser accepts (the
// WAP set when WML support is on) and the languages of the device's user.
#pragma once

#include <cstdint>
#include <string>

struct HttpLibrary;

// The header block: an Accept line and an Accept-Language line, each with
// its CR LF. language_id is a device language id (primary language in the
// low ten bits; Japanese 0x11 asks for "ja,en").
std::string Shell_BuildRequestHeaders(int use_wml, uint16_t language_id);

// Gives the block for the user's default language to the HTTP library as
// its default header text. Answers 1 when use_wml is set, else 0.
int Shell_SetRequestHeaders(HttpLibrary* library, int use_wml);
