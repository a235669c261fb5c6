// Text that page scripts write into a document (document.write, writeln,
// open and close), markup a script assigns to an element (parsed as a
// fragment by the document's own handler), and the document-level moves and
// removals of node ranges. All state lives in the DocumentRecord: its write
// levels, written text, fragment fields and flags 16, 32, 64, 0x100, 0x200.
//
// Does not: run scripts (the page's script module does, reached through
// DocScriptHooks on the record pool, which the engine installs; without
// them no level is ever pushed), make the generated document that written
// text becomes (the frame does, through the pool's frame hooks), lay out or
// free boxes (the frame's layout handler slots 10, 11, 12 and 15 are told),
// or check that the nodes given belong to the record's tree.
//
// Limits: at most DOC_WRITE_LEVEL_MAX nested write levels; text written
// after the document ended becomes a document kWrittenDelayMs after the
// last write.
//
// Results: script writing answers 0 done, -1 the handler's write failed,
// -2 text remains (call again later), -6 out of memory; the range
// operations 0 / -6 (an observer refusal or the layout handler's -6 also
// stops them; what was moved before stays moved).
#pragma once

#include <cstdint>

#include "markup/doc_driver.h"
#include "net/load_jobs.h"

struct LayoutBinding;

enum : int32_t {
  DOC_SCRIPT_DEFAULT_MODULE = -1,  // module id: the page's default script module
  kWrittenDelayMs = 1000,          // written text waits this long after the last write
};

// The options a write level's script is compiled with.
struct DocCompileOptions {
  int32_t firstLine;   // 1-based source line of the script's first line
  int32_t moduleId;    // DOC_SCRIPT_DEFAULT_MODULE or a module id
  intptr_t argument;   // handed to the module as given
  int32_t charset;     // charset id of the text (the storage charset)
};

// What the write levels ask of the page's script modules and the frame
// (installed on the record pool by the engine; null slots ask nothing).
struct DocScriptHooks {
  void* context;  // first argument of every slot
  // The page's script module of that id, made ready when `initialise`; null
  // when the page has none (scripts off, no module registered).
  void* (*get_module)(void* context, void* frame, int32_t module_id, int initialise);
  // One time slice of every enabled page module.
  void (*step_modules)(void* context, void* frame);
  // The module's operations on one script: a new context or 0, release,
  // and nonzero while the context still runs.
  intptr_t (*compile)(void* context, void* module, const char* text, int32_t length,
                      const DocCompileOptions* options);
  void (*release)(void* context, void* module, intptr_t script);
  int (*running)(void* context, void* module, intptr_t script);
  // The frame's pending load, which load_written_text just started; null
  // when none.
  LoadHandle (*pending_load)(void* context, void* frame);
  // The external script of a SCRIPT element (its src text against the
  // document's URL, charset id or -1): 0 handed to the page, -2 or -3 not
  // loaded yet (ask again later), another negative value failed (the parse
  // goes on without it).
  int32_t (*run_external)(void* context, void* frame, StrAtom base, const char* url,
                          int32_t length, int32_t charset);
  // The text of a deferred script, kept until the document has loaded:
  // 1, or 0 when it is dropped.
  int (*queue_deferred)(void* context, void* frame, const char* text, int32_t length,
                        int32_t first_line);
  // The document has finished loading: the deferred scripts start.
  void (*document_loaded)(void* context, void* frame);
};

// ---- Script writing ----

// Compiles the text and makes it the innermost write level; always 1 (a
// fifth level, a page without the module or a failed compile push nothing).
int Doc_PushScriptLevel(DocumentRecord* record, const char* text, int32_t length,
                        int32_t first_line, int32_t charset, int32_t module_id, intptr_t argument);
// Ends the innermost level: its leftover text goes ahead of the enclosing
// level's text (or of the document's unread input). 1, or the result of
// handing the text on.
int Doc_PopScriptLevel(DocumentRecord* record);
// Ends every level at once (the record is closed, discarded or left).
void Doc_DropScriptLevels(DocumentRecord* record);
int32_t Doc_FindScriptLevel(DocumentRecord* record, intptr_t script);
int Doc_IsScriptLevel(DocumentRecord* record, intptr_t script);
// Text a script writes (url: the writer's URL atom for a new document, or
// null): 0, -2 text remains (the caller suspends the script), -6.
int32_t Doc_Write(DocumentRecord* record, const char* bytes, int32_t length, int32_t charset,
                  intptr_t script, StrAtom url);
int32_t Doc_FeedScriptLevel(DocumentRecord* record, int32_t level);
// Feeds a resumed script's level again: 0 when the script is no level or
// the document has ended.
int32_t Doc_FlushScriptLevel(DocumentRecord* record, intptr_t script);
// document.open: from a level nothing changes; else the written text so far
// becomes its document and `mime_type` is the next one's type. 1 / 0.
int Doc_Open(DocumentRecord* record, intptr_t script, int32_t mime_type);
// document.close: nonzero on success; *out (when given) the generated load
// that was completed, or null.
int Doc_Close(DocumentRecord* record, intptr_t script, LoadHandle* out);

// The record service's step for write levels: one slice of the page's
// modules, then the innermost level is ended once its script stopped.
void Doc_StepScriptLevels(DocumentRecord* record);
// The deadline passed: the written text becomes the frame's new document,
// whose load stays open for further writes.
void Doc_LoadWrittenTextNow(DocumentRecord* record);

// External and deferred scripts of the document, through the hooks above:
// the same answers; without a hook or a frame an external script answers -5
// and a deferred one 0.
int32_t Doc_RunExternalScript(DocumentRecord* record, const char* url, int32_t length,
                              int32_t charset);
int Doc_QueueDeferredScript(DocumentRecord* record, const char* text, int32_t length,
                            int32_t first_line);
void Doc_RunDeferredScripts(DocumentRecord* record);

// ---- Fragments ----

// Parses markup in place of the children of `node` (outer 0) or of node
// itself (outer 1), through the document's handler and the frame's layout
// handler. 0 (also when the parse goes on in later service passes), -1 the
// handler or layout takes no fragments, -2 a fragment is being parsed, -6,
// -8 the node is still being built by the parser the caller runs in.
int32_t Doc_ReplaceFromMarkup(DocumentRecord* record, CellRef node, const char* markup,
                              int32_t length, int outer, int32_t argument, intptr_t script);
// 0 done, -2 call again, another negative value on failure.
int32_t Doc_FeedFragment(DocumentRecord* record);
// 0, -1 the handler's write failed, -2 text remains.
int32_t Doc_FeedPendingText(DocumentRecord* record);
// The tree side of placing a parsed fragment, for a layout handler's or
// document handler's place operation: the fragment's children go in place
// of the target's children (outer 0) or of the target (outer 1), through
// the range operations below; the emptied fragment holder is freed. 0, -6,
// -8 no target or fragment.
int32_t Doc_PlaceFragmentNodes(DocumentRecord* record, CellRef target, int outer,
                               CellRef fragment);

// ---- Node ranges (first..last along next-sibling links) ----

int32_t Doc_InsertRange(DocumentRecord* record, CellRef parent, CellRef reference, CellRef first,
                        CellRef last);
int32_t Doc_ReplaceRange(DocumentRecord* record, CellRef parent, CellRef first, CellRef last,
                         CellRef old_first, CellRef old_last);
// quiet: no observer notices and no asking the layout whether it may free.
int32_t Doc_RemoveRange(DocumentRecord* record, CellRef first, CellRef last, int quiet);
// Takes a subtree out, children before their parent: observer (when
// notify), layout slot 11 (when a binding is given), then freed (free, and
// only once the document has ended: until then its parser may hold any
// node) or kept whole under the tree's holder. 1, or 0 on a refusal or -6.
int Doc_DetachSubtree(DocumentRecord* record, LayoutBinding* binding, CellRef node, int free,
                      int notify);
