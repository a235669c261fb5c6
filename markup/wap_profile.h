// The document side of the WAP profile: what installing WAP support
// changes in how documents are asked for and typed. The Accept line names
// the WAP and XHTML types a handset takes; the type decision reads a load
// that looks like HTML but is declared as an XHTML type (a Content-Type with
// both the HTML and the XML class flags) as application/xhtml+xml, so the
// HTML builder takes it as XHTML.
//
// Does not: install anything (the engine's Eng_InstallWapProfile does), or
// know WML (the WML layer brings its handler and vocabulary).
#pragma once

#include <cstdint>

#include "net/content_type.h"

// The whole Accept line with its CR LF.
extern const char kDocWapAcceptLine[];

// The resolver's type decision under the WAP profile: the default decision,
// with text/html turned into application/xhtml+xml for such a declared type.
int32_t Doc_WapDecideContentType(ContentTypeResolver* resolver, int final);
