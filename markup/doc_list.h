// Document lists: complete documents (HTML or plain text) held in memory
// under their URLs, of which up to four are chosen to be shown together as
// one page. A list is a content group: its root entry, a document of the
// private type 89 under the list's URL, is what a frame loads to show the
// chosen documents (the multi-document builder, multi_doc.h, turns it into
// the page); every other entry is served to loads by its URL.
//
// Entries are numbered by position in the order they were first added;
// adding a URL again replaces that entry's document in place.
//
// Does not: fetch anything (entries are given whole or copied from finished
// loads), persist, or hold more than DOC_LIST_MAX_ENTRIES documents.
#pragma once

#include <cstdint>

#include "base/strings.h"
#include "net/load_groups.h"
#include "net/load_jobs.h"
#include "net/memory_store.h"

enum : int32_t {
  DOC_LIST_MAX_ENTRIES = 64,
  DOC_LIST_MAX_SELECTED = 4,
  DOC_LIST_GROUP_KIND = 2,
};

// Entry flag bits.
enum : uint32_t {
  DOC_LIST_SYSTEM = 0x1,       // shown in a system section (else a user one)
  DOC_LIST_MERGE_HEAD = 0x40,  // the document's title goes into the page's head
  DOC_LIST_LEVEL_MASK = 0x700,  // bits 8-10: a level 1-7 (font size of the section)
  DOC_LIST_LEVEL_SHIFT = 8,
};

// Modes of Doc_DocListFlags.
enum : int32_t { DOC_LIST_FLAGS_SET = 0, DOC_LIST_FLAGS_CLEAR = 2, DOC_LIST_FLAGS_READ = 1 };

struct DocListSelection {
  int32_t position;
  int32_t value;
};

struct DocList {
  MemoryStore store;       // the entries; the group's class is the list class
  LoadJob* root;           // the type-89 document under `url` (one reference), or 0
  StrAtom url;             // one reference, or 0
  intptr_t owner;          // the caller's word
  int32_t selected_count;  // 0-4
  DocListSelection selected[DOC_LIST_MAX_SELECTED];
  uint32_t flags[DOC_LIST_MAX_ENTRIES];  // by position
  MemHandle self;          // the movable block holding this record
};

// The class of document lists over the memory-store class: root entry on a
// load without request or of the list's own URL, the others by URL.
void Doc_InitDocListClass(ContentGroupClass* klass, LoaderContext* loader, TreeStore* pool,
                          SchemeHandler* group_handler);

// A new empty list with one reference, or null.
DocList* Doc_NewDocList(const ContentGroupClass* klass, intptr_t owner);
// Drops one reference (the last frees every entry and the root).
void Doc_ReleaseDocList(DocList* list);
// The list a load was served by, or null for a load of anything else.
DocList* Doc_DocListOfLoad(LoadHandle load, const ContentGroupClass* klass);

// Sets the list's URL, making the root document under it: 1, or 0 out of
// memory (nothing changed).
int Doc_DocListSetUrl(DocList* list, StrAtom url);
// Adds a complete document (or replaces the one of that URL, keeping its
// flags): its position, or -1 (out of memory, full list, or no URL).
int32_t Doc_DocListAdd(DocList* list, const char* url, int32_t url_length, int32_t type,
                       const char* body, int32_t body_length, uint32_t flags);
// The position of the document whose URL equals the text in every
// component, or -1.
int32_t Doc_DocListFind(DocList* list, const char* url, int32_t length);
// Copies a finished load in under its URL and type (replacing the document
// of that URL): its position, or -1 (unfinished, cut, out of memory, full).
int32_t Doc_DocListAddLoad(DocList* list, LoadHandle load);
int32_t Doc_DocListCount(const DocList* list);

// Chooses a document to show, after those chosen before: 1, or 0 when four
// are chosen or there is no such position.
int Doc_DocListSelect(DocList* list, int32_t position, int32_t value);
void Doc_DocListClearSelection(DocList* list);
// The position of the n-th chosen document, or -1.
int32_t Doc_DocListSelected(const DocList* list, int32_t n);
// The value a chosen document was chosen with (set: stores `value` first),
// -1 when it is not chosen.
int32_t Doc_DocListValue(DocList* list, int32_t position, int32_t value, int set);

// Sets (mode 0) or clears (mode 2) bits of an entry's flags, else reads
// them; answers the flags after, 0 for no such position.
uint32_t Doc_DocListFlags(DocList* list, int32_t position, uint32_t bits, int32_t mode);
// Stores a level 1-7 in bits 8-10: 1, or 0 (no position, level outside).
int Doc_DocListSetLevel(DocList* list, int32_t position, int32_t level);
// The entry's MIME type id, -1 for no position.
int32_t Doc_DocListType(DocList* list, int32_t position);
// The entry's URL with a reference added, or 0.
StrAtom Doc_DocListEntryUrl(DocList* list, int32_t position);
// A handle on the entry's document (position -1: the root document): 0 with
// the handle, -5 when there is none, -6.
int32_t Doc_DocListOpen(DocList* list, int32_t position, LoadHandle* out);
