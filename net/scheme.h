// The scheme registry and mailto: URLs.
//
// Does not: copy scheme names (a registered name must outlive the registry),
// remove registrations, or load anything; it does not validate mail
// addresses or header values, which it hands on as written (decoded on
// request).
//
// Every URL scheme has a small integer id and a flags word (net/scheme_flags.h)
// that tell the URL module and the loader how its URLs are escaped, resolved
// and loaded. Seven schemes are built in with ids 0-6 (net/url_schemes.names);
// the application registers more at start-up, ids 7 and up. Scheme texts are
// looked up with their ":" ("http:", not "http"), registered names first
// (newest first), so registering a built-in name gives it a new id.
//
// The mailto parser splits a "mailto:" URL into the fields a mail program
// needs. Results: 1 done, 0 failed, ids -1 when unknown or out of memory.
#pragma once

#include <cstdint>

#include "base/strings.h"
#include "base/tree_store.h"
#include "net/scheme_flags.h"
#include "net/url_schemes.names.h"

// Hands the whole resolution of references of one scheme to its owner:
// (base URL or null, reference text, length, out URL) -> result code.
using UrlResolverFn = int32_t (*)(StrAtom base, const char* text, int32_t length, StrAtom* out);

// Converts the host of an absolute URL between its internationalised and
// its ASCII form: (URL, URL charset, out URL) -> 0 or a negative code. The
// host-name module installs it; without one no conversion is made.
using UrlHostConvertFn = int32_t (*)(StrAtom url, int32_t charset, StrAtom* out);

struct SchemeRegistry {
  TreeStore* pool;                // store of the entries, not owned
  CellRef list;                   // node whose children are the registered entries, newest first
  int32_t next_id;                // id of the next registration, from 7
  uint32_t options;               // URL_OPT_* bits, set by the engine's settings
  UrlHostConvertFn convert_host;  // host-name converter, null until one is installed
};

// One registered scheme: the payload of a child of SchemeRegistry::list.
struct SchemeEntry {
  const char* name;        // the caller's NUL-terminated text with its ":"
  int16_t id;              // 7 and up
  uint16_t name_length;    // bytes of name
  uint32_t flags;          // URL_SCHEME_* bits
  UrlResolverFn resolver;  // the scheme's own resolver, or null
};

int Url_InitSchemeRegistry(SchemeRegistry* registry, TreeStore* pool);
void Url_TermSchemeRegistry(SchemeRegistry* registry);
int32_t Url_RegisterScheme(SchemeRegistry* registry, const char* name, uint32_t flags);
int Url_SetSchemeData(SchemeRegistry* registry, int32_t id, UrlResolverFn resolver);
CellRef Url_FindSchemeEntry(const SchemeRegistry* registry, int32_t id);
int32_t Url_LookupScheme(const SchemeRegistry* registry, const char* text, int32_t length);
// Ids below 7: built-in flags, no resolver. Answers 0 (both outs cleared) for
// an id that is not registered.
int Url_GetSchemeInfo(const SchemeRegistry* registry, int32_t id, uint32_t* out_flags,
                      UrlResolverFn* out_resolver);
// The built-in table's record of a scheme text (":" included), or null.
const UrlSchemeRecord* Url_LookupBuiltinScheme(const char* text, int32_t length);

// ---- mailto: ----------------------------------------------------------------

enum : int32_t {
  MAILTO_TO = 0,
  MAILTO_CC = 1,
  MAILTO_BCC = 2,
  MAILTO_FROM = 3,
  MAILTO_KEYWORDS = 4,
  MAILTO_SUBJECT = 5,
  MAILTO_COMMENTS = 6,
  MAILTO_BODY = 7,
  MAILTO_FIELD_COUNT = 8,
};

enum : uint32_t {
  MAILTO_REQUIRE_PREFIX = 0x10000,  // the text must begin with "mailto:", which is skipped
  MAILTO_IGNORE_QUERY = 0x20000,    // the part after "?" is not read
  MAILTO_SHELL_FLAGS = 0x100A7,     // to, cc, bcc, subject, body, prefix required
};

struct MailtoRecord {
  StrBuf fields[MAILTO_FIELD_COUNT];  // MAILTO_* order; null when not selected or not parsed
  StrBuf separator;                   // text between repeated address values; null: ","
  uint32_t flags;  // bit i selects field i, plus MAILTO_REQUIRE_PREFIX / _IGNORE_QUERY
};

void Url_InitMailto(MailtoRecord* record, uint32_t flags);
// Fills the selected fields; decode != 0 percent-decodes the values. 1 done;
// 0 for a missing required prefix (record untouched) or out of memory (all
// field texts freed).
int Url_ParseMailto(MailtoRecord* record, const char* text, int32_t length, int decode);
void Url_ClearMailto(MailtoRecord* record);
void Url_FreeMailto(MailtoRecord* record);
int Url_SetMailtoSeparator(MailtoRecord* record, const char* text, int32_t length);
