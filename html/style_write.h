// Writing one property into an element's "style" attribute, as a script's
// style object or a plug-in does: the value is parsed as the page's style
// parser reads declarations, and the attribute is set as a document edit,
// so the page's layout handler restyles the element and the document's
// observer hears of it. url() values resolve against the HTML page's base.
//
// Does not: change rules of style sheets, or write anything for a property
// the parser refuses.
#pragma once

#include <cstdint>

#include "markup/doc_driver.h"

struct CssParser;

// Sets the property (by dictionary index) of the element's style attribute
// to the value text: the parser's result (0 done, -6 out of memory, -10
// without an attribute setter).
int Html_WriteStyleProperty(CssParser* style, DocumentRecord* document, CellRef element,
                            int32_t property, const char* value, int32_t length);
