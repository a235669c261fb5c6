// The MIME type registry, Content-Type values and content sniffing.
//
// Does not: copy registered names (they must outlive the registry), remove
// registrations, check names for duplicates (the first entry of a name wins),
// or look at more than the first bytes of a body when sniffing.
//
// Every content type is an integer id: 0-87 built in (net/mime_types.names,
// with their class flags, net/mime_flags.h), 20001 and up registered at run
// time. One MimeRegistry per engine instance holds the built-in types and
// extensions (net/mime_extensions.names) and the registered ones in a tree of
// cells: major-type nodes with their type entries, extension nodes with their
// mappings. Lookups answer -1 for "not found"; registration answers -1 when
// out of memory. Sniffers answer a type id, -1 no decision, -2 more data
// needed.
#pragma once

#include <cstdint>

#include "base/tree_store.h"
#include "net/mime_extensions.names.h"
#include "net/mime_flags.h"
#include "net/mime_types.names.h"

enum : int32_t {
  MIME_BUILTIN_COUNT = kMimeTypeCount,  // ids 0-87
  MIME_FIRST_DYNAMIC_ID = 20001,
  MIME_MULTIDOC_PRIVATE = 89,  // private to the multi-document viewer
  MIME_WAITING = 90,           // marks jobs still waiting for content
  MIME_NO_DECISION = -1,
  MIME_NEED_MORE = -2,
};

// Lookup modes of Mime_LookupType.
enum : uint32_t {
  MIME_BY_NAME = 1,       // text is "type/subtype" without parameters
  MIME_BY_EXTENSION = 2,  // text is an extension; bits 0xFF0000 select the mapping key
  MIME_BY_ID = 4,         // the length argument is the id and is answered
  MIME_FALLBACK = 0x10,   // by name: the major's wildcard entry, else "*/*", when not found
  MIME_KEY_MASK = 0xFF0000,
};

struct MimeRegistry {
  TreeStore* pool;        // store of the nodes, not owned
  CellRef majors;         // node whose children are the major-type nodes
  CellRef extensions;     // node whose children are the extension nodes
  CellRef default_entry;  // the entry of "*/*"
  CellRef any_major;      // the major node "*"
  int32_t next_id;        // next dynamic id, 20001 after init
};

// Payloads of the registry's nodes.
struct MimeMajorNode {
  const char* name;  // the major type, not NUL-terminated here
  int32_t length;    // bytes of name
  CellRef wildcard;  // the major's type/* entry, 0 when none
};
struct MimeTypeEntry {
  uint32_t flags;    // MIME_CLASS_* bits
  int32_t id;        // type id
  const char* name;  // full NUL-terminated "type/subtype", or null
};
struct MimeExtensionNode {
  const char* name;  // the extension, not NUL-terminated here
  int32_t length;    // bytes of name
};
struct MimeMapping {
  uint32_t key;  // selects the mapping (0 for every mapping made here)
  int32_t type;  // type id
};

int Mime_InitRegistry(MimeRegistry* registry, TreeStore* pool);
void Mime_TermRegistry(MimeRegistry* registry);
// name: "type/subtype" or null (registered under "*"); extensions: a list
// split at space and control bytes, or null; id -1 asks for a dynamic id.
int32_t Mime_RegisterType(MimeRegistry* registry, const char* name, const char* extensions,
                          int32_t id, uint32_t flags, int at_front);
int32_t Mime_LookupType(const MimeRegistry* registry, const char* text, int32_t length,
                        uint32_t mode);
const char* Mime_GetTypeName(const MimeRegistry* registry, int32_t id);
uint32_t Mime_TestTypeFlags(const MimeRegistry* registry, int32_t id, uint32_t mask);
uint32_t Mime_TestNameFlags(const MimeRegistry* registry, const char* name, int32_t length,
                            uint32_t mask);
// Type and charset of a Content-Type value; either out may be null. 1, or 0
// for an empty value. A parameter value may be a quoted string.
int Mime_ParseContentType(const MimeRegistry* registry, const char* value, int32_t length,
                          int32_t* out_type, int32_t* out_charset);
const MimeTypeRecord* Mime_LookupBuiltinType(const char* text, int32_t length);

int32_t Mime_SniffMarkup(const uint8_t* bytes, int32_t length);
int32_t Mime_SniffSignature(const uint8_t* bytes, int32_t length);
// load_flags & 0x60 == 0x20 means an image is expected; declared -1 = none.
int32_t Mime_RefineGenericType(const uint8_t* bytes, int32_t length, uint32_t load_flags,
                               int32_t declared);
