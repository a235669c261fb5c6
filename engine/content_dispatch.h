// Content dispatch by type, and content handed to the host.
//
// A frame's ready pending load is dispatched by its content type: the
// DocTypeHandlerTable maps type ids to content-handler entries, and the
// entry commits the load as the frame's document with its builder, hands it
// to the host, or calls a registered callback. Content handed to the host
// waits in the DownloadTable until the host releases it: the host registers
// the types (or file-name extensions) it takes over and hears when such
// content arrives, as bytes come in, and when it is complete.
//
// Page archives (message/rfc822 and the multipart types) are opened here:
// their root part takes the archive's place as the pending load. Content
// handed over whole is added to the visited store.
//
// Does not: build SMIL, WML, feeds or document lists itself: the modules
// that show them bind their own types (smil/, html/wml/, html/feed_view.h,
// html/viewer.h); a type nobody binds goes to the host.
//
// Bindings, entries, host handlers and download entries are records of the
// instance's cell store, named by cell: their addresses move with every
// allocation, so none is kept across a call that may allocate.
#pragma once

#include <cstdint>

#include "base/strings.h"
#include "base/tree_store.h"
#include "net/load_jobs.h"

struct EngineInstance;
struct FrameRecord;
struct MimeRegistry;
struct DocTypeHandlerTable;
struct DownloadTable;

// Kinds of content-handler entries; other kinds cannot be made.
enum ContentEntryKind : int32_t {
  CONTENT_ENTRY_DOCUMENT = 0,  // committed as the frame's document with a builder
  CONTENT_ENTRY_HOST = 1,      // handed to the host through the download table
  CONTENT_ENTRY_CALLBACK = 2,  // a registered callback decides
};

enum : int32_t {
  CONTENT_DEFAULT_TYPE = -1,  // the binding every unbound type falls back to
  CONTENT_NO_TYPE = -2,       // a host handler that matches by extension only
  CONTENT_REFUSED = -5,       // no entry, or the entry could not take the load
  CONTENT_NOT_PENDING = -8,   // a document entry got a load that is not the frame's pending one
  CONTENT_LOAD_ERROR = -596,  // the load error posted for a refused type
};

// (table, entry, load, frame or null) -> result, as DocType_Dispatch answers.
using ContentCallbackFn = int32_t (*)(DocTypeHandlerTable* table, CellRef entry, LoadHandle load,
                                      FrameRecord* frame);
// Called with the entry when the table is torn down or the entry removed.
using ContentReleaseFn = void (*)(DocTypeHandlerTable* table, CellRef entry);

struct ContentHandlerEntry {
  DocTypeHandlerTable* table;  // owner
  int32_t kind;                // ContentEntryKind
  intptr_t builder;            // kind 0: the document builder (a DocTypeHandler)
  intptr_t context;            // kind 0: the builder's context
  ContentCallbackFn callback;  // kind 2; null: the load is refused
  ContentReleaseFn release;    // kind 2; may be null
  intptr_t word;               // kind 2: the registrant's word
};

struct ContentTypeBinding {
  int32_t type;   // content type id; -1 the default
  CellRef entry;  // 0 none
};

struct DocTypeHandlerTable {
  MimeRegistry* mime;  // class flags decide a binding's list
  TreeStore* store;    // the instance's cell store, not owned
  EngineInstance* engine;
  CellRef text_bindings;               // root: bindings of text types (class flag 1)
  CellRef other_bindings;              // root: bindings of every other type
  CellRef entries;                     // root: the handler entries
  ContentTypeBinding default_binding;  // type -1, in neither list
  // Told of each load dispatched to a frame, with its type, before the
  // type's entry takes it (the WML layer resets the window's variable
  // context when a load of another type starts); null none.
  void (*frame_load_watch)(DocTypeHandlerTable* table, int32_t type, FrameRecord* frame);
};

int DocTypeHandlerTable_Init(DocTypeHandlerTable* table, TreeStore* store, MimeRegistry* mime,
                             EngineInstance* engine);
void DocTypeHandlerTable_Term(DocTypeHandlerTable* table);

// Entries (appended; 0 when out of memory). The Get forms answer an equal
// existing entry first.
CellRef DocType_NewDocEntry(DocTypeHandlerTable* table, intptr_t builder, intptr_t context);
CellRef DocType_GetDocEntry(DocTypeHandlerTable* table, intptr_t builder, intptr_t context);
CellRef DocType_NewHostEntry(DocTypeHandlerTable* table);
CellRef DocType_GetHostEntry(DocTypeHandlerTable* table);
CellRef DocType_NewCallbackEntry(DocTypeHandlerTable* table, ContentCallbackFn callback,
                                 ContentReleaseFn release, intptr_t word);
CellRef DocType_GetCallbackEntry(DocTypeHandlerTable* table, ContentCallbackFn callback,
                                 ContentReleaseFn release, intptr_t word);
// A copy of the entry's record (valid until the next allocation is not an
// issue: it is a copy); 0 when the cell names no entry.
int DocType_ReadEntry(const DocTypeHandlerTable* table, CellRef entry, ContentHandlerEntry* out);

// Binds the type (making its binding) to the entry; *previous (may be
// null) gets the entry it had. 1, or 0 when out of memory.
int Frm_SetContentHandler(DocTypeHandlerTable* table, int32_t type, CellRef entry,
                          CellRef* previous);
CellRef DocType_EntryForType(const DocTypeHandlerTable* table, int32_t type);
// Clears every binding naming the entry, releases and frees it.
void DocType_RemoveEntry(DocTypeHandlerTable* table, CellRef entry);

// Runs the entry bound to the type (else the default's) on the load, which
// the call takes over. 0 handed over, -2 later, -5 refused, -8 not the
// frame's pending load, or the commit's result.
int32_t DocType_Dispatch(DocTypeHandlerTable* table, int32_t type, LoadHandle load,
                         FrameRecord* frame);
// Starts the request on the loader, forces the content type on the load and
// dispatches it without a frame.
int32_t DocType_StartAndDispatch(DocTypeHandlerTable* table, LoadRequest* request, int32_t type);

// ---- Content handed to the host ----

enum DownloadState : int32_t {
  DOWNLOAD_NEW = 1,
  DOWNLOAD_HANDED_OVER = 2,
  DOWNLOAD_COMPLETE = 3,
  DOWNLOAD_TO_RELEASE = 4,
  DOWNLOAD_RELEASED = 5,
};

// A hook of a host handler: 0 when handled.
using HostContentHook = int32_t (*)(DownloadTable* table, CellRef handler, CellRef entry);
using HostContentRelease = void (*)(DownloadTable* table, CellRef handler);

// What the host registers (copied under the table's root).
struct HostContentRegistration {
  uint32_t size;               // bytes of the record
  int32_t type;                // content type id; -2 none (extensions only)
  const char* extensions;      // file-name extensions split at spaces and commas, or null
  HostContentHook arrival;     // headers arrived; null: none
  HostContentHook completion;  // the content is complete; null: none
  HostContentRelease release;  // the table is torn down; null: none
};

struct HostContentHandler {
  uint32_t size;
  int32_t type;
  StrBuf extensions;  // owned copy, 0 none
  HostContentHook arrival;
  HostContentHook completion;
  HostContentRelease release;
  EngineInstance* engine;
};

struct DownloadEntry {
  int32_t state;      // DownloadState
  LoadRef* ref;       // keeps the job alive until released
  int32_t reported;   // bytes received when progress was last reported
  int32_t type;       // the handler's type
  StrBuf extensions;  // the handler's list (not owned)
};

struct DownloadTable {
  EngineInstance* engine;
  intptr_t zero;  // always 0
  TreeStore* store;
  CellRef handlers;  // root: host handlers, each with its entries as children
};

int DownloadTable_Init(DownloadTable* table, EngineInstance* engine, TreeStore* store);
void DownloadTable_Term(DownloadTable* table);
int DownloadTable_AddHandler(DownloadTable* table, const HostContentRegistration* registration);
// 0, -5 no handler takes the load's type or URL, -6 out of memory.
int32_t DownloadTable_Add(DownloadTable* table, LoadHandle load);
// Steps every entry and frees the released ones: the next wake-up in ms.
int32_t DownloadTable_Service(DownloadTable* table);
void Frm_DownloadRelease(DownloadTable* table, CellRef entry);
LoadRef* Frm_DownloadGetItem(DownloadTable* table, CellRef entry);
int32_t DownloadTable_Count(DownloadTable* table);
int32_t DownloadTable_State(DownloadTable* table, CellRef entry);  // 0 for no entry
// Mode 0: key is a URL atom; modes 1 and 2: key is a LoadHandle whose job
// is the entry's. 0 when none.
CellRef DownloadTable_Find(DownloadTable* table, intptr_t key, int32_t mode);

// The entry whose load has the URL (Frm_FindDownload's mode is 0), 0 none.
CellRef Frm_FindDownload(DownloadTable* table, StrAtom url, int32_t mode);
// The download table's count.
int32_t Eng_CountDownloads(EngineInstance* instance);
// What loads the URL: kind 0 and the frame when the frame's pending
// document load has it, else kind 1 and the download entry. 1 found, 0 not.
struct LoadByUrl {
  int32_t kind;     // 0 the frame's pending load, 1 a download entry
  intptr_t object;  // the FrameRecord or the entry's CellRef
};
int Eng_FindLoadByUrl(EngineInstance* instance, FrameRecord* frame, StrAtom url, LoadByUrl* out);

// ---- Host content types ----

// A type the host declared for hand-over, as registered (a copy per
// registration: a type registered twice has two).
struct HostContentDescriptor;
using HostContentPoster = int32_t (*)(const HostContentDescriptor* descriptor, intptr_t ignored,
                                      intptr_t content);
struct HostContentDescriptor {
  uint32_t size;           // the record's bytes
  int32_t content_type;    // MIME type id; CONTENT_DEFAULT_TYPE: every type without a handler
  uintptr_t context;       // the caller's word
  HostContentPoster first;   // posts the content message; null when only the second is wanted
  HostContentPoster second;  // posts the second content message
  intptr_t (*filter)(intptr_t value);
  EngineInstance* engine;
};
struct HostContentList {
  HostContentDescriptor* items;  // Mem_Alloc'd, 0 none
  int32_t count;
  int32_t capacity;
};
// Appends a copy: 1, or 0 out of memory.
int HostContent_Append(HostContentList* list, const HostContentDescriptor* descriptor);
void HostContent_Free(HostContentList* list);

// ---- The engine's tables ----

// The host's registration through the public interface: the type (or, with
// type -2, only the extensions) goes to the host; the completion posts a
// content message of the second kind, and with `notify_arrival` the arrival
// posts a content message. 1 or 0.
int Eng_RegisterHostContent(EngineInstance* instance, int32_t type, const char* extensions,
                            int notify_arrival);

// Makes both tables on the instance with the engine's own bindings and
// installs the frames' dispatch and download slots (a set-up step; needs
// the views and the document builders).
int Eng_InitContentDispatch(EngineInstance* instance);
void Eng_TermContentDispatch(EngineInstance* instance);
