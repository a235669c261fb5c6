// The document side of every frame: the parse of the frame's document load
// into its document tree, the HTML layout handler bound to it, the page's
// style (its declaration store, its rule store and its style sheets) and
// the page's answers to the build's questions (image loads, sheets), and
// the formatting of the frame's render tree behind the build. The shell's
// start-up installs it on the instance (Html_InstallFrameDocuments) after
// the instance is made; tests do the same.
//
// It also answers what formatting asks of the frame's viewport (sizes,
// scroll position, document extent, repaint after a pass) and gives the
// root's background to the viewport's canvas while layout leaves that slot
// empty.
//
// Each step reads the engine's PageMakerMaxStay (the build's time slice)
// and IncrementalReflow (images never hold) anew. At the end of the
// document the response's Refresh header applies, the page's load is
// marked complete and its refresh timer armed.
//
// Does not: run scripts, build frames of a frameset, or restyle a laid-out
// document when a sheet arrives late (the build holds BODY until the
// blocking sheets are there).
//
// One document per frame at a time; frames never move while they live, so
// the module keeps its per-frame state beside the frame, keyed by it.
#pragma once

#include "engine/instance.h"
#include "engine/views.h"
#include "markup/layout_handler.h"

struct HtmlFrameDocument;

// Page flag: the page was made around the frame's own image or plug-in
// content (a plug-in on it runs full page).
enum : uint32_t { HTML_PAGE_SINGLE_OBJECT = 0x40 };

// Installs the frame document hooks on the instance's frame class, the
// page hooks of the HTML builders and the document pool's frame hooks;
// answers 1. Remove takes them out again (before Eng_TermInstance).
int Html_InstallFrameDocuments(EngineInstance* instance);
void Html_RemoveFrameDocuments(EngineInstance* instance);

// The document class the documents of a document-type handler get in
// place of the HTML one (null: the HTML class again): for the modules that
// bring builders and presentations of their own. At most eight.
int Html_SetDocumentClass(const DocTypeHandler* handler, const DocumentClass* document_class);

// How the parse of a document-type handler's documents tells that it took
// all it can of what its load delivered, and has nothing to do until the
// load moves on (1), so that the engine sleeps until bytes or a timer are
// due while a server holds the body (null: no longer told; a handler never
// told is busy whenever its parse has not ended). At most eight.
using DocWaitsForLoadFn = int (*)(const ParserInstance* parser);
int Html_SetDocumentWaits(const DocTypeHandler* handler, DocWaitsForLoadFn waits);

// The layout handler the documents of a document-type handler bind in
// place of the HTML one (null: the HTML one again). At most eight.
int Html_SetDocumentLayout(const DocTypeHandler* handler, LayoutHandler* layout);
// The document class's begin of the frame documents: binds the handler's
// layout (Html_SetDocumentLayout) or the HTML one to the frame.
int Html_BeginFrameDocument(DocumentRecord* record, const DocumentClass* document_class);
// The binding of the frame's current document, null when it shows none.
LayoutBinding* Html_FrameLayoutBinding(FrameRecord* frame);

// The frame's current document state, null when it shows none.
HtmlFrameDocument* Html_FrameDocument(FrameRecord* frame);
// The plug-in of the frame document's OBJECT or APPLET node will not start
// (its site refused, or its start failed): the element is built again with
// its content, as with plug-ins off. 1, or 0 out of memory.
int Html_ShowObjectContent(FrameRecord* frame, CellRef node);
// The document record the frame shows (its chain's current), null when none.
DocumentRecord* Html_FrameDocumentRecord(FrameRecord* frame);
// The document tree of the frame's current document, null when none.
DomTree* Html_FrameDocumentTree(FrameRecord* frame);
// The sequence number of an element of the frame's document: its place in
// document order among the elements, numbered as the page first asks (see
// ElementNumbers); -1 for a node that is no element of the document.
int32_t Html_ElementSequence(FrameRecord* frame, CellRef node);
// 1 once the frame's document is completely built into boxes.
int Html_FrameDocumentBuilt(FrameRecord* frame);
// 1 once the frame's document build has ended: completely built, or stopped
// where memory ran out with what was built standing.
int Html_FrameDocumentBuildEnded(FrameRecord* frame);
// 1 when every image of the frame's document elements has settled: it can
// be drawn, or its load failed.
int Html_FrameImagesSettled(FrameRecord* frame);
// The image use an IMG or image INPUT of the frame's document shows, 0 when
// it has none; and the use it shows from now on (its source changed).
CellRef Html_FrameImageUse(FrameRecord* frame, CellRef node);
void Html_FrameSetImageUse(FrameRecord* frame, CellRef node, CellRef use);
