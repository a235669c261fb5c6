// The HTML builder: the document-type handler that runs the HTML content
// sink inside a parse (html_sink.h): the parse driver binds it to a
// document record, the record's content reader hands it the load's text
// decoded into the storage charset, and the sink builds the record's tree.
//
// Does not: decide which loads are HTML (the engine registers the builder
// for text/html and application/xhtml+xml), run scripts (an inline script
// becomes the document record's next write level, whose written text the
// rest of the input waits for), move nodes for a
// script or place a parsed fragment (insert, remove, replace and place keep
// the base's defaults; element creation, attribute changes and fragment
// parsing are the builder's), or
// reach the page itself: title, style sheets and content start go to the
// handler's page services, which the page module installs (none until then).
//
// A declared charset that differs from the one the reader settled makes the
// builder parse the document again from its first byte, once.
#pragma once

#include <cstdint>

#include "markup/doc_handler.h"
#include "markup/html_sink.h"
#include "net/load_jobs.h"

// Sink options of the handler.
enum : uint32_t {
  HTML_BUILDER_XHTML = 1,       // a load whose type has the XML class flag is XHTML
  HTML_BUILDER_NAMESPACES = 2,  // namespace declarations are processed in every document
};

struct HtmlSinkHandler {
  DocTypeHandler base;
  uint32_t sinkOptions;   // HTML_BUILDER_*
  uint32_t frameOptions;  // SINK_FRAME_* of a document whose frame does not say (no frame hook)
  uint32_t flatten;       // SINK_FLATTEN_* (the engine's frame-flattening setting)
  uint32_t defaultMedia;  // media mask of sheets without "media"
  HtmlSinkServices page;  // the page's services; null slots: not asked
  HtmlSinkHooks hooks;    // all null here; a derived handler fills its own
  // The single-object variant: nonzero when an image decoder takes the type.
  int (*imageDecoderFor)(int32_t mime_type);
};

// The builder's fields behind the parser instance.
struct HtmlBuilderInstance {
  ParserInstance base;
  HtmlSinkInstance* sink;     // Mem_Alloc'd at begin, null after end
  HtmlSinkServices services;  // the sink's view of the page (forwarding)
  HtmlSinkScripts scripts;    // the sink's view of the record's write levels
  int32_t restartCharset;     // a declared charset to read the document in again, -1 none
  int32_t restarted;          // the document was read again once
  int32_t newDocumentCharset;  // a declared charset the frame reads the document in anew, as
                               // a new document (the layout had built from the tree), -1 none
  StrBuf pendingScript;       // src of an external script not loaded yet, or null
  int32_t pendingCharset;     // the charset its "charset" attribute names, -1 the document's
};
static_assert(sizeof(HtmlBuilderInstance) <= DOC_PARSER_ROOM, "parser room");

int Doc_InitHtmlBuilder(HtmlSinkHandler* handler, SchemeRegistry* schemes,
                        const TextOptions* text_options,
                        ResolverCallbacks* resolver_callbacks,
                        const VocabularyRegistry* vocabularies, const intptr_t* settings);
void Doc_TermHtmlBuilder(HtmlSinkHandler* handler);

// The single-object document handler: the builder with its own begin and
// step: an image (when imageDecoderFor takes the type) or a plug-in object
// shown as a generated page; the load's body is never parsed as markup.
int Doc_InitHtmlBuilderVariant(HtmlSinkHandler* handler, SchemeRegistry* schemes,
                               const TextOptions* text_options,
                               ResolverCallbacks* resolver_callbacks,
                               const VocabularyRegistry* vocabularies, const intptr_t* settings);

// The handler operations.
int Doc_HtmlBegin(ParserInstance* instance, DocTypeHandler* handler, LoadHandle load,
                  DocumentRecord* record, DomTree* tree, int restart);
int32_t Doc_HtmlWrite(ParserInstance* instance, const char* bytes, int32_t n, int32_t charset,
                      int final);
uint32_t Doc_HtmlStep(ParserInstance* instance);
void Doc_HtmlFinish(ParserInstance* instance);
// While the load stalls with all it received handed on, the text the parse
// holds back at the end (a line not yet ended) goes into the tree as far as
// it came (Doc_HtmlSinkWriteHeld): 1 when some went in, else 0.
int Doc_HtmlHandOnHeldText(ParserInstance* instance);
// A charset declared once the layout had begun to build from the tree: the
// tree is not read again in place (the build keeps its nodes) and the parse
// stands still; the frame reads the load anew as a new document in this
// charset. -1 when none is wanted.
int32_t Doc_HtmlNewDocumentCharset(ParserInstance* instance);
void Doc_HtmlEnd(ParserInstance* instance);
void Doc_HtmlStop(ParserInstance* instance);
void Doc_HtmlPrepareConverter(ParserInstance* instance);
const NamespaceBinding* Doc_HtmlBindingFor(ParserInstance* instance, int32_t vocabulary,
                                           int32_t unused);
// Fragment parsing (html_sink.h) in the handler's slots.
int32_t Doc_HtmlBeginFragmentOp(ParserInstance* instance, CellRef context, int32_t plain_text);
void Doc_HtmlEndFragmentOp(ParserInstance* instance, int32_t status, CellRef* out_node);
// A script's edits: 0 done, -8 not an HTML element name, -10 an attribute
// the builder does not change in place, -6 out of memory.
int32_t Doc_HtmlCreateElement(ParserInstance* instance, const char* name, int32_t length,
                              int32_t flags, CellRef* out_node);
int32_t Doc_HtmlSetAttribute(ParserInstance* instance, CellRef element, const NameRef* name,
                             const char* value, int32_t length);
int32_t Doc_HtmlRemoveAttribute(ParserInstance* instance, CellRef element, int32_t vocabulary,
                                const void* attr_info);
// The content reader's consumer.
uint32_t Doc_HtmlReaderConsumer(LoadHandle handle, const char* data, int32_t* length,
                                int32_t offset, int32_t charset, int final, intptr_t user);
