// The multi-document builder: the document type (89) of a document list's
// root entry (doc_list.h). It builds one HTML page from the documents chosen
// in the list, parsing them one after another with the builders of their
// own types (bound in its slots: text/html and text/plain at engine start)
// and moving each result into a section of the page: a ViewerSystem or
// ViewerUser element whose VwrContentIdx attribute is the document's
// position in the list.
//
// While a document is parsed, the page's head and body wait outside the
// tree under the ViewerRoot element and the tree's parse position stays at
// the document node, so nothing is laid out before the page closes; then
// the page is an ordinary html element holding them (ViewerRoot goes).
//
// Does not: fetch (every document is in the list), run more than one
// document at a time, or keep a document's html and head elements (with
// entry flag 0x40 its title joins the page's head; the rest of its head is
// dropped either way).
#pragma once

#include <cstdint>

#include "markup/doc_handler.h"
#include "markup/html_dom.h"

struct ContentGroupClass;

struct MultiDocHandler {
  DocTypeHandler base;
  DocHandlerSlots slots;              // MIME type -> builder of a section's document
  const ContentGroupClass* lists;     // the class of the lists whose roots it builds
};

// Fills the handler: every slot free. 1.
int Doc_InitMultiDocBuilder(MultiDocHandler* handler, const ContentGroupClass* lists,
                            SchemeRegistry* schemes, const TextOptions* text_options,
                            ResolverCallbacks* resolver_callbacks,
                            const VocabularyRegistry* vocabularies, const intptr_t* settings);
void Doc_TermMultiDocBuilder(MultiDocHandler* handler);
