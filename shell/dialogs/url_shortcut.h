// Internet-shortcut files: the ".url" files that hold one bookmark each.
//
// The writer emits exactly two lines, each ended by CR LF, in UTF-8:
//   [InternetShortcut]
//   URL=<the URL>
// with "http://" put before a URL that names no scheme. The reader takes
// any file whose text holds "URL=" (after the section header when there is
// one), as other programs write them: without the header, with more keys
// and sections, with CR LF or bare LF line ends.
//
// Does not: read or write any other key (icons, hot keys, dates), or keep a
// file's other content when writing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "device/framework/afx.h"

// Creates or truncates the file. 1 written; 0 failed, with no file left.
int Shell_WriteUrlShortcut(const char16_t* path, const CString& url);
// Empties *url, then reads the file's URL into it. 1 when one was found;
// 0 for a missing or unreadable file or one without "URL=".
int Shell_ReadUrlShortcut(const char16_t* path, CString* url);
// The reader's work on a file's bytes (UTF-8, read up to the first NUL).
int Shell_ParseUrlShortcut(const uint8_t* data, size_t size, CString* url);
// The text the writer puts after "URL=": the URL, after "http://" when it
// names no scheme.
CString Shell_UrlShortcutTarget(const CString& url);
