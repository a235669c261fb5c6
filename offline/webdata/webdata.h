// The web-data store: what the user typed into submitted forms (input
// history, with user-name/password pairs) and the user names and passwords
// given to HTTP authentication, grouped by {URL, second key}, kept in one
// recency list under a limit of counted entries, searched through keys and
// cursors, and saved as one packed record stream ("WebDataManager").
//
// Does not: encipher anything itself (the host's digest, encode and decode
// callbacks do), read or write files (the host moves the bytes), share a
// store between threads, or convert charsets (texts are kept as given).
//
// Texts of keys (URLs, names, form names and ids) are atoms, compared by
// identity; value texts (form values, user names, passwords, notes) are
// string buffers owned by the store. Results are 1 done / 0 failed unless
// stated; a failed call leaves the store as it was.
//
// Eviction: when an add brings the count of counted entries above the limit,
// the least recent entry that is neither marked nor kept and is not half of
// a saved log-in (a paired user name or its password) goes; only when every
// counted entry belongs to a log-in does the least recent counted one go.
#pragma once

#include <cstdint>
#include <vector>

#include "base/mem.h"
#include "base/strings.h"

// Entry kinds.
enum : uint16_t {
  WD_KIND_AUTH = 0,  // an HTTP authentication entry
  WD_KIND_INPUT = 1,  // a form input entry
};

// Entry flags.
enum : uint16_t {
  WDF_PASSWORD = 0x0080,    // the value was typed into a password control
  WDF_MARKED = 0x0100,      // not counted against the limit
  WDF_KEPT = 0x0200,        // not counted; survives Store_ClearInputHistory
  WDF_TRANSIENT = 0x0400,   // never written to the web-data file
  WDF_ENCIPHERED = 0x0800,  // value texts held encoded, decoded on first use
  WDF_PAIRED = 0x1000,      // a user-name entry with a paired password entry
};

// Field types of a WebDataKey.
enum : uint32_t {
  WDK_URL = 0,         // StrAtom: group key slot 0
  WDK_REALM = 1,       // StrAtom: group key slot 1 (authentication)
  WDK_USER = 3,        // StrBuf: kind 0 user name
  WDK_PASSWORD = 4,    // StrBuf: kind 0 password
  WDK_FORM_NAME = 8,   // StrAtom: kind 1 form name
  WDK_FORM_ID = 9,     // StrAtom: kind 1 form id
  WDK_CONTROL = 10,    // StrAtom: group key slot 1 (form input)
  WDK_VALUE = 11,      // StrBuf: kind 1 value
};

// Match flags of keys and cursors.
enum : uint16_t {
  WDM_RECENCY = 0x0001,    // candidates along the recency list
  WDM_NAME = 0x0002,       // candidates from the name index
  WDM_URL = 0x0004,        // candidates from the URL index
  WDM_FORM_NAME = 0x0008,  // form names must agree
  WDM_FORM_ID = 0x0010,    // form ids must agree
  WDM_PREFIX = 0x0200,     // the value (user name) must start with the prefix
  WDM_URL_PREFIX = 0x1000,  // a stored URL applies to URLs that start with it
  WDM_URL_DIRECTORY = 0x2000,  // ... to URLs of its host below its directory
};

struct WebDataGroup;

struct WebDataEntry {
  uint16_t kind = WD_KIND_INPUT;  // WD_KIND_*
  uint16_t flags = 0;             // WDF_*
  WebDataEntry* older = nullptr;  // next older entry in the recency list
  WebDataEntry* newer = nullptr;  // next newer entry in the recency list
  WebDataGroup* group = nullptr;  // the group holding it
  // Kind 1.
  StrAtom form_name = nullptr;       // the form's name attribute, or null
  StrAtom form_id = nullptr;         // the form's id attribute, or null
  StrBuf value = nullptr;            // the typed value, or null
  WebDataEntry* password = nullptr;  // paired password entry (a user-name entry's)
  WebDataEntry* user = nullptr;      // paired user-name entry (a password entry's)
  int32_t pair_count = 0;            // pair links that hold this entry
  // Kind 0.
  StrBuf user_name = nullptr;  // or null
  StrBuf secret = nullptr;     // the password, or null
  StrBuf note = nullptr;       // set only by Store_SetAuthNote
  int32_t load_slot = -1;      // its index among the records of a running load, else -1
};

struct WebDataGroup {
  StrAtom url = nullptr;   // slot 0: the page or request URL, or null
  StrAtom name = nullptr;  // slot 1: control name or realm, or null
  std::vector<WebDataEntry*> entries;  // children: per kind ascending by first text
};

// Host callbacks. digest: the digest size (out null: only the size);
// encode: the encoded size (out null: only the size); decode: a new buffer
// or null.
using WebDataDigestFn = int32_t (*)(const uint8_t* data, int32_t length, uint8_t* out);
using WebDataEncodeFn = int32_t (*)(const uint8_t* data, int32_t length, const uint8_t* key,
                                    int32_t key_length, uint8_t* out);
using WebDataDecodeFn = StrBuf (*)(const uint8_t* data, int32_t length, const uint8_t* key,
                                   int32_t key_length);

// Load states.
enum : int32_t {
  WD_LOAD_IDLE = 0,
  WD_LOAD_DESCRIPTION = 1,  // expecting the stream description
  WD_LOAD_DIGEST = 2,       // expecting the digest of the first record
  WD_LOAD_RECORDS = 3,      // reading records
};

struct WebDataLoad;  // the state of a running load (webdata_file.cc)

struct WebDataStore {
  std::vector<WebDataGroup*>* groups = nullptr;  // the root's children, newest first
  int32_t count = 0;                // entries counted against the limit
  int32_t limit = 128;              // counted entries kept
  std::vector<uint8_t>* digest = nullptr;  // the key's digest, or null
  StrBuf key = nullptr;             // the text given to Store_CheckDataDigest, or null
  WebDataEntry* most_recent = nullptr;   // head of the recency list
  WebDataEntry* least_recent = nullptr;  // tail of the recency list
  int32_t load_state = WD_LOAD_IDLE;     // WD_LOAD_*
  WebDataLoad* load = nullptr;           // while a load runs
  WebDataDigestFn digest_fn = nullptr;
  WebDataEncodeFn encode_fn = nullptr;
  WebDataDecodeFn decode_fn = nullptr;
};

struct WebDataKeyField {
  uint32_t type;   // WDK_*
  intptr_t value;  // StrAtom or StrBuf by type (owned by the key)
};

struct WebDataKey {
  uint16_t capacity = 0;
  uint16_t used = 0;
  int16_t kind = -1;                 // -1 not yet fixed, 0, 1
  uint16_t match = WDM_URL_PREFIX;   // WDM_URL_PREFIX or WDM_URL_DIRECTORY
  WebDataKeyField* fields = nullptr;  // capacity of them
};

struct WebDataCursor {
  WebDataStore* store;
  StrAtom url;               // the current group's slot-0 key
  StrAtom name;              // the current group's slot-1 key
  StrAtom form_name;         // the current entry's form name
  StrAtom form_id;           // the current entry's form id
  WebDataGroup* group;       // current group
  WebDataEntry* entry;       // current entry
  uint16_t match;            // WDM_* of the search
  int32_t index;             // -1 recency list, 0 URL index, 1 name index
  StrAtom index_key;         // the atom the index walk follows (not owned)
  std::vector<uint8_t> prefix;  // with WDM_PREFIX
};

// ---- Store life ----
int Store_InitWebData(WebDataStore* store);
void Store_TermWebData(WebDataStore* store);
void Store_SetDigestCallbacks(WebDataStore* store, WebDataDigestFn digest, WebDataEncodeFn encode,
                              WebDataDecodeFn decode);
int Store_CheckDataDigest(WebDataStore* store, const char* key, int32_t length);
int Store_ChangeKey(WebDataStore* store, const char* old_key, int32_t old_length,
                    const char* new_key, int32_t new_length);
inline int Store_IsUnlocked(const WebDataStore* store) { return store && store->key ? 1 : 0; }

// ---- Keys ----
int Store_KeyInit(WebDataKey* key, int32_t capacity);
int Store_KeyAdd(WebDataKey* key, intptr_t value, uint32_t type);  // takes a reference / copy
void Store_KeyFree(WebDataKey* key);

// ---- Entries ----
int Store_AddEntry(WebDataStore* store, const WebDataKey* key);
int Store_AppendEntry(WebDataStore* store, const WebDataKey* key);
void Store_DeleteEntry(WebDataStore* store, WebDataEntry* entry);
void Store_DeleteChain(WebDataStore* store, WebDataEntry* entry);
int Store_PairEntries(WebDataStore* store, WebDataEntry* user, WebDataEntry* password);
void Store_DeletePair(WebDataStore* store, WebDataEntry* user);
WebDataEntry* Store_PairedPassword(WebDataStore* store, const WebDataEntry* entry);
WebDataEntry* Store_PairedUser(WebDataStore* store, const WebDataEntry* entry);
int Store_SetAuthNote(WebDataStore* store, WebDataEntry* entry, const char* text);
int Store_MarkEntry(WebDataStore* store, WebDataEntry* entry);
int Store_KeepEntry(WebDataStore* store, WebDataEntry* entry);
int Store_SetTransient(WebDataStore* store, WebDataEntry* entry);
int Store_SetEnciphered(WebDataStore* store, WebDataEntry* entry);
void Store_UnmarkEntry(WebDataStore* store, WebDataEntry* entry);
void Store_UnkeepEntry(WebDataStore* store, WebDataEntry* entry);
void Store_ClearTransient(WebDataStore* store, WebDataEntry* entry);
void Store_ClearEnciphered(WebDataStore* store, WebDataEntry* entry);
// Decodes an enciphered entry's texts with the store's key; 1 when it is
// plain afterwards.
int Store_DecodeEntry(WebDataStore* store, WebDataEntry* entry);

// ---- Cursor ----
WebDataEntry* Store_FindFirst(WebDataStore* store, const WebDataKey* key, const char* prefix,
                              int32_t length, uint16_t* out_match);
WebDataCursor* Store_OpenCursor(WebDataStore* store, WebDataEntry* entry, uint16_t match,
                                const char* prefix, int32_t length);
int Store_CursorNext(WebDataCursor* cursor);
int Store_CursorPrev(WebDataCursor* cursor);
int Store_CursorSkipToMarked(WebDataCursor* cursor);
int Store_CursorToPassword(WebDataCursor* cursor);
int Store_CursorToUser(WebDataCursor* cursor);
void Store_CloseCursor(WebDataCursor* cursor);

// The URL rule: stored URL `stored` applies to `searched` under the match
// flags (WDM_URL_PREFIX or WDM_URL_DIRECTORY).
int Store_UrlApplies(StrAtom stored, StrAtom searched, uint16_t match);

// ---- Web-data file ----
// Bytes produced (buffer null: counted); 0 when the store has nothing to
// write (no stream); a negative code when the stream could not be made or
// did not fit (-6 no memory or buffer full, -1 other).
int32_t Store_SaveWebData(WebDataStore* store, uint8_t* buffer, int32_t size);
// Bytes consumed, 0 on failure (entries loaded before it stay).
int32_t Store_LoadWebData(WebDataStore* store, const uint8_t* bytes, int32_t length);
