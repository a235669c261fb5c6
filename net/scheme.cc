/*
 * Keeps application-registered schemes in a tree list beside the built-in table, and splits
 * mailto: text into separate buffers. Url_InitSchemeRegistry must come first, since registration
 * needs the list node it makes. Url_RegisterScheme then hands out an id, which Url_SetSchemeData
 * and Url_GetSchemeInfo use to find the entry again. Text lookups walk the registered entries
 * before the built-in table. The mailto half is separate: Url_InitMailto stores the field
 * selection, Url_ParseMailto fills the buffers and can be called again on the same record, and
 * Url_FreeMailto ends its use.
 */
#include "net/scheme.h"

#include "base/bytes.h"
#include "base/num_format.h"
#include "base/text_scan.h"

namespace {

// Splits the id space: smaller ids index kUrlSchemeRecords directly, the others are searched for
// in the list.
constexpr int32_t kFirstRegisteredId = SCHEME_ABOUT + 1;

const SchemeEntry* EntryOf(const SchemeRegistry* registry, CellRef node) {
  return static_cast<const SchemeEntry*>(Coll_TreePayload(registry->pool, node));
}

CellRef FirstEntry(const SchemeRegistry* registry) {
  // Without a list node the registry reads as empty, so lookups still reach the built-in schemes.
  if (!registry->list) return 0;
  return Coll_TreeLinks(registry->pool, registry->list)->first_child;
}

CellRef NextEntry(const SchemeRegistry* registry, CellRef node) {
  return Coll_TreeLinks(registry->pool, node)->next;
}

}  // namespace

// Clears the whole registry first, so options and convert_host have to be set after this call.
int Url_InitSchemeRegistry(SchemeRegistry* registry, TreeStore* pool) {
  *registry = {};
  registry->pool = pool;
  registry->next_id = kFirstRegisteredId;
  registry->list = Coll_TreeNewNodeZeroed(pool, 8);
  return registry->list != 0;
}

void Url_TermSchemeRegistry(SchemeRegistry* registry) {
  // The entries go with the pool.
  (void)registry;
}

int32_t Url_RegisterScheme(SchemeRegistry* registry, const char* name, uint32_t flags) {
  int32_t length = Str_Length(name);
  // Both limits guard the narrowing casts below: name_length holds 16 bits and id is a signed
  // 16-bit number, so 32767 is the last id given out.
  if (!registry->list || length > 0xFFFF || registry->next_id > INT16_MAX) return -1;
  CellRef node = Coll_TreeNewNodeZeroed(registry->pool, sizeof(SchemeEntry));
  if (!node) return -1;
  auto* entry = static_cast<SchemeEntry*>(Coll_TreePayload(registry->pool, node));
  entry->name = name;
  entry->id = static_cast<int16_t>(registry->next_id);
  entry->name_length = static_cast<uint16_t>(length);
  entry->flags = flags;
  // Inserting with no preceding sibling puts the node at the front, which lets the newest of two
  // equal names win in Url_LookupScheme.
  Coll_TreeInsertAfter(registry->pool, registry->list, 0, node);
  // The counter moves only here, so a failed registration uses up no id.
  return registry->next_id++;
}

CellRef Url_FindSchemeEntry(const SchemeRegistry* registry, int32_t id) {
  for (CellRef node = FirstEntry(registry); node; node = NextEntry(registry, node)) {
    if (EntryOf(registry, node)->id == id) return node;
  }
  return 0;
}

int Url_SetSchemeData(SchemeRegistry* registry, int32_t id, UrlResolverFn resolver) {
  // Built-in schemes have no entry to hold a resolver, so their ids are refused.
  if (id < kFirstRegisteredId) return 0;
  CellRef node = Url_FindSchemeEntry(registry, id);
  if (!node) return 0;
  static_cast<SchemeEntry*>(Coll_TreePayload(registry->pool, node))->resolver = resolver;
  return 1;
}

const UrlSchemeRecord* Url_LookupBuiltinScheme(const char* text, int32_t length) {
  return static_cast<const UrlSchemeRecord*>(Str_FindNameNoCase(kUrlSchemeTable, text, length));
}

int32_t Url_LookupScheme(const SchemeRegistry* registry, const char* text, int32_t length) {
  if (length < 1) return -1;
  for (CellRef node = FirstEntry(registry); node; node = NextEntry(registry, node)) {
    const SchemeEntry* entry = EntryOf(registry, node);
    if (Str_SpanEqualsNoCase(entry->name, entry->name_length, text, length)) return entry->id;
  }
  const UrlSchemeRecord* builtin = Url_LookupBuiltinScheme(text, length);
  return builtin ? builtin->id : -1;
}

int Url_GetSchemeInfo(const SchemeRegistry* registry, int32_t id, uint32_t* out_flags,
                      UrlResolverFn* out_resolver) {
  uint32_t flags = 0;
  UrlResolverFn resolver = nullptr;
  int found = 0;
  // The range test keeps the table index in bounds; a negative id skips the list search too and
  // ends as not found.
  if (id >= 0 && id < kFirstRegisteredId) {
    flags = kUrlSchemeRecords[id].flags;
    found = 1;
  } else if (CellRef node = id >= kFirstRegisteredId ? Url_FindSchemeEntry(registry, id) : 0) {
    const SchemeEntry* entry = EntryOf(registry, node);
    flags = entry->flags;
    resolver = entry->resolver;
    found = 1;
  }
  if (out_flags) *out_flags = flags;
  if (out_resolver) *out_resolver = resolver;
  return found;
}

// ---- mailto: ----------------------------------------------------------------

namespace {

// The keys of the fields, in MAILTO_* order.
struct MailtoKey {
  const char* text;  // with its "="
  int32_t length;    // bytes of text
};
// The closing "=" is part of the match, so "topic=x" is not taken for "to". The order must follow
// MAILTO_*, and the length is also what Url_ParseMailto skips to reach the value.
constexpr MailtoKey kMailtoKeys[MAILTO_FIELD_COUNT] = {
    {"to=", 3},       {"cc=", 3},      {"bcc=", 4},      {"from=", 5},
    {"keywords=", 9}, {"subject=", 8}, {"comments=", 9}, {"body=", 5},
};

// Fields whose repeated values are joined; the others keep their first.
bool IsListField(int32_t field) {
  return field <= MAILTO_KEYWORDS;
}

int AppendValue(StrBuf buf, const char* bytes, int32_t length, int decode) {
  StrBuilder b;
  Str_BuilderBegin(buf, &b);
  int ok = decode ? Str_BuilderAppendPercentDecoded(buf, &b, bytes, length)
                  : Str_BuilderAppendBytes(buf, &b, bytes, length);
  Str_BuilderEnd(buf, &b);
  return ok;
}

}  // namespace

void Url_InitMailto(MailtoRecord* record, uint32_t flags) {
  *record = {};
  record->flags = flags;
}

// Leaves flags and separator alone, so the record can be parsed into again with the same settings.
void Url_ClearMailto(MailtoRecord* record) {
  for (StrBuf& field : record->fields) {
    if (field) Mem_FreeBuffer(field);
    field = nullptr;
  }
}

void Url_FreeMailto(MailtoRecord* record) {
  Url_ClearMailto(record);
  if (record->separator) Mem_FreeBuffer(record->separator);
  record->separator = nullptr;
}

int Url_SetMailtoSeparator(MailtoRecord* record, const char* text, int32_t length) {
  if (!text) {
    if (record->separator) Mem_FreeBuffer(record->separator);
    record->separator = nullptr;
    return 1;
  }
  // The copy is made before the old separator is freed, so running out of memory leaves the old
  // one in place.
  StrBuf copy = Str_BufFromBytes(text, length);
  if (!copy) return 0;
  if (record->separator) Mem_FreeBuffer(record->separator);
  record->separator = copy;
  return 1;
}

int Url_ParseMailto(MailtoRecord* record, const char* text, int32_t length, int decode) {
  Str_SpanTrimSpace(&text, &length);
  if (record->flags & MAILTO_REQUIRE_PREFIX) {
    if (!Str_SpanStartsWithCStrNoCase(text, length, "mailto:")) return 0;
    text += 7;
    length -= 7;
  }
  Url_ClearMailto(record);
  for (int32_t i = 0; i < MAILTO_FIELD_COUNT; ++i) {
    if (!(record->flags & (1u << i))) continue;
    // An empty buffer marks a selected field; the steps below test for null to pass over the
    // unselected ones.
    record->fields[i] = Str_BufFromBytes("", 0);
    if (!record->fields[i]) {
      Url_ClearMailto(record);
      return 0;
    }
  }
  TextScan scan = {text, length, text, 0};
  int has_query = Str_ScanToChar(&scan, '?', STR_SPLIT_DROP);
  int ok = 1;
  if (record->fields[MAILTO_TO]) {
    ok = AppendValue(record->fields[MAILTO_TO], scan.token, scan.token_length, decode);
  }
  if (ok && has_query && !(record->flags & MAILTO_IGNORE_QUERY)) {
    while (scan.rest_length > 0) {
      Str_ScanToChar(&scan, '&', STR_SPLIT_DROP);
      int32_t field = 0;
      while (field < MAILTO_FIELD_COUNT &&
             !(record->fields[field] &&
               Str_SpanStartsWithNoCase(scan.token, scan.token_length, kMailtoKeys[field].text,
                                        kMailtoKeys[field].length))) {
        ++field;
      }
      if (field == MAILTO_FIELD_COUNT) continue;  // a field not asked for, or unknown
      StrBuf buf = record->fields[field];
      // A separator is added only after existing text: "mailto:a?to=b" gives "a,b", while
      // "mailto:?to=b" gives "b".
      if (Str_BufLength(buf) > 0) {
        if (!IsListField(field)) break;  // one subject, comment and body only
        ok = record->separator ? Str_BufAppendBuf(buf, record->separator)
                               : Str_BufAppendBytes(buf, ",", 1);
        if (!ok) break;
      }
      int32_t key = kMailtoKeys[field].length;
      // Decoding comes after the split at "&", so an escaped "%26" stays inside its value.
      ok = AppendValue(buf, scan.token + key, scan.token_length - key, decode);
      if (!ok) break;
    }
  }
  if (!ok) {
    Url_ClearMailto(record);
    return 0;
  }
  return 1;
}
