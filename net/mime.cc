/*
 * Keeps content types and extensions in two trees of pool cells, and finds a type from a name, a
 * Content-Type value, an extension or the first bytes of a body. Mime_InitRegistry loads the
 * built-in tables through the same helpers that serve run-time registration, and has to succeed
 * before anything else is registered. Name lookups find the major node first and then walk its
 * entries in order, so list position decides between equal names. Built-in ids double as indexes
 * of the record table, which lets id queries bypass the tree. The sniffers use no registry;
 * Mime_RefineGenericType weighs their answer against a declared type.
 */
#include "net/mime.h"

#include "base/bytes.h"
#include "base/charset.h"
#include "base/text_scan.h"

namespace {

// The cast is unchecked, so T has to fit the node's level: majors hold MimeMajorNode and their
// children MimeTypeEntry; extension nodes hold MimeExtensionNode and their children MimeMapping.
template <typename T>
T* Payload(const MimeRegistry* registry, CellRef node) {
  return static_cast<T*>(Coll_TreePayload(registry->pool, node));
}

// Accepts 0 and answers 0, so the result of a failed FindMajor can go straight into FindEntry and
// acts as an empty list. Next has no such check and needs a real node.
CellRef FirstChild(const MimeRegistry* registry, CellRef node) {
  return node ? Coll_TreeLinks(registry->pool, node)->first_child : 0;
}

CellRef Next(const MimeRegistry* registry, CellRef node) {
  return Coll_TreeLinks(registry->pool, node)->next;
}

// The major part of a name: the text before its first "/", or "*" when the
// name has none.
void MajorOf(const char* name, int32_t length, const char** major, int32_t* major_length) {
  // "text/html" gives "text" with length 4; "html" has no slash and gives "*" with length 1. The
  // result points into name or at a literal and is not NUL-terminated after the major part.
  const char* slash = static_cast<const char*>(Mem_FindByte(name, '/', length));
  if (slash) {
    *major = name;
    *major_length = static_cast<int32_t>(slash - name);
  } else {
    *major = "*";
    *major_length = 1;
  }
}

// Majors are unique regardless of case, because FindOrAddNamed reuses a matching node, so the
// first hit is the only one.
CellRef FindMajor(const MimeRegistry* registry, const char* name, int32_t length) {
  for (CellRef node = FirstChild(registry, registry->majors); node; node = Next(registry, node)) {
    const auto* major = Payload<MimeMajorNode>(registry, node);
    if (Str_SpanEqualsNoCase(major->name, major->length, name, length)) return node;
  }
  return 0;
}

// Finds a child of parent by name or makes one at the end; 0 when out of
// memory. Major and extension nodes share the {name, length} start.
template <typename T>
CellRef FindOrAddNamed(MimeRegistry* registry, CellRef parent, const char* name, int32_t length) {
  for (CellRef node = FirstChild(registry, parent); node; node = Next(registry, node)) {
    const auto* named = Payload<T>(registry, node);
    if (Str_SpanEqualsNoCase(named->name, named->length, name, length)) return node;
  }
  CellRef node = Coll_TreeNewNodeZeroed(registry->pool, sizeof(T));
  if (!node) return 0;
  auto* named = Payload<T>(registry, node);
  // Only the pointer is stored. For a major it points into the type name being registered, and for
  // an extension into the caller's extension list, so that list has to stay alive just as the
  // names do.
  named->name = name;
  named->length = length;
  Coll_TreeInsertBefore(registry->pool, parent, 0, node);
  return node;
}

// The first entry of a major whose name equals the text, 0 when none.
CellRef FindEntry(const MimeRegistry* registry, CellRef major, const char* text, int32_t length) {
  for (CellRef node = FirstChild(registry, major); node; node = Next(registry, node)) {
    const auto* entry = Payload<MimeTypeEntry>(registry, node);
    // Entries registered without a name sit under "*" among the named ones, so the null test has
    // to come before the comparison.
    if (entry->name && Str_SpanEqualsCStrNoCase(text, length, entry->name)) return node;
  }
  return 0;
}

// Walks the entries of one major after another until the id turns up. Callers answer built-in ids
// from the record table first, so this search is left for the remaining ids.
CellRef FindEntryById(const MimeRegistry* registry, int32_t id) {
  for (CellRef major = FirstChild(registry, registry->majors); major;
       major = Next(registry, major)) {
    for (CellRef node = FirstChild(registry, major); node; node = Next(registry, node)) {
      if (Payload<MimeTypeEntry>(registry, node)->id == id) return node;
    }
  }
  return 0;
}

// Maps an extension to a type id under key 0 and answers 0 when out of memory. Registering an
// extension again overwrites the id in its existing mapping, so here the latest registration wins.
int AddExtension(MimeRegistry* registry, const char* name, int32_t length, int32_t id) {
  CellRef ext = FindOrAddNamed<MimeExtensionNode>(registry, registry->extensions, name, length);
  if (!ext) return 0;
  for (CellRef node = FirstChild(registry, ext); node; node = Next(registry, node)) {
    auto* mapping = Payload<MimeMapping>(registry, node);
    if (mapping->key == 0) {
      mapping->type = id;
      return 1;
    }
  }
  // A zeroed mapping already carries key 0, so only the type has to be filled in.
  CellRef node = Coll_TreeNewNodeZeroed(registry->pool, sizeof(MimeMapping));
  if (!node) return 0;
  Payload<MimeMapping>(registry, node)->type = id;
  Coll_TreeInsertBefore(registry->pool, ext, 0, node);
  return 1;
}

}  // namespace

// Answers 1 with a usable registry, or 0 with a cleared one. The struct is overwritten without
// freeing what it held, so a live registry has to go through Mime_TermRegistry first.
int Mime_InitRegistry(MimeRegistry* registry, TreeStore* pool) {
  *registry = {};
  registry->pool = pool;
  registry->next_id = MIME_FIRST_DYNAMIC_ID;
  // These two cells serve as parents of the lists; their own payload is not read here.
  registry->majors = Coll_TreeNewNodeZeroed(pool, 8);
  registry->extensions = Coll_TreeNewNodeZeroed(pool, 8);
  bool ok = registry->majors && registry->extensions;
  // Both loops test ok before each step, so the first failure stops the loading and leads to the
  // cleanup at the end.
  for (int32_t id = 0; ok && id < kMimeTypeCount; ++id) {
    const MimeTypeRecord& r = kMimeTypeRecords[id];
    // The id passed in is the record's index. Mime_GetTypeName and Mime_TestTypeFlags index the
    // table by id and depend on this match.
    ok = Mime_RegisterType(registry, kMimeTypeNames + r.name_offset, nullptr, id, r.flags, 0) >= 0;
  }
  for (int32_t i = 0; ok && i < kMimeExtensionCount; ++i) {
    const MimeExtensionRecord& r = kMimeExtensionRecords[i];
    ok = AddExtension(registry, kMimeExtensionNames + r.name_offset, r.length, r.type);
  }
  if (ok) {
    // This has to wait until the tables are loaded. If no "*" major exists, FindEntry gets 0 and
    // answers 0, and init fails because the name fallback would have no last resort.
    registry->any_major = FindMajor(registry, "*", 1);
    registry->default_entry = FindEntry(registry, registry->any_major, "*/*", 3);
    ok = registry->default_entry != 0;
  }
  if (!ok) Mime_TermRegistry(registry);
  return ok;
}

// Copes with a partly built registry, since each root is freed only if it was made. Clearing the
// struct turns a second call into a no-op and makes Mime_RegisterType answer -1.
void Mime_TermRegistry(MimeRegistry* registry) {
  if (registry->majors) Coll_TreeFreeSubtree(registry->pool, registry->majors);
  if (registry->extensions) Coll_TreeFreeSubtree(registry->pool, registry->extensions);
  *registry = {};
}

// Adds an entry under the name's major, creating the major on demand, and then maps each listed
// extension to the same id. Answers the id used. A given id is not compared with those already
// registered.
int32_t Mime_RegisterType(MimeRegistry* registry, const char* name, const char* extensions,
                          int32_t id, uint32_t flags, int at_front) {
  if (!registry->majors) return -1;
  const char* major_name = "*";
  int32_t major_length = 1;
  int32_t length = name ? Str_Length(name) : 0;
  if (name) MajorOf(name, length, &major_name, &major_length);
  CellRef major =
      FindOrAddNamed<MimeMajorNode>(registry, registry->majors, major_name, major_length);
  if (!major) return -1;
  CellRef node = Coll_TreeNewNodeZeroed(registry->pool, sizeof(MimeTypeEntry));
  if (!node) return -1;
  // Every negative id draws a dynamic one. The counter moves only after both nodes exist, so
  // running out of memory above uses up no id.
  if (id < 0) id = registry->next_id++;
  auto* entry = Payload<MimeTypeEntry>(registry, node);
  entry->flags = flags;
  entry->id = id;
  entry->name = name;
  // With reference cell 0, InsertAfter puts the node first and InsertBefore puts it last.
  // FindEntry takes the first match, so an entry added at the front overrides an equal name, while
  // one added at the end stays hidden behind it.
  if (at_front) {
    Coll_TreeInsertAfter(registry->pool, major, 0, node);
  } else {
    Coll_TreeInsertBefore(registry->pool, major, 0, node);
  }
  if (name && length == major_length + 2 && name[length - 1] == '*') {
    Payload<MimeMajorNode>(registry, major)->wildcard = node;
  }
  if (extensions) {
    // Tokens point into the extensions string, and AddExtension keeps those pointers for new
    // nodes.
    TextScan scan = {extensions, Str_Length(extensions), extensions, 0};
    while (Str_NextTokenOutsideClass(&scan, STR_CLASS_CONTROL | STR_CLASS_BLANK)) {
      if (!AddExtension(registry, scan.token, scan.token_length, id)) return -1;
    }
  }
  return id;
}

int32_t Mime_LookupType(const MimeRegistry* registry, const char* text, int32_t length,
                        uint32_t mode) {
  if (length < 0) length = 0;
  // The low four bits choose the kind of lookup, while MIME_FALLBACK and the mapping key lie above
  // them. MIME_BY_NAME | MIME_FALLBACK is 0x11, and 0x11 & 15 is 1, so it still reaches the name
  // case.
  switch (mode & 15) {
    case MIME_BY_ID:
      return length;
    case MIME_BY_NAME: {
      const char* major_name;
      int32_t major_length;
      MajorOf(text, length, &major_name, &major_length);
      CellRef major = FindMajor(registry, major_name, major_length);
      CellRef entry = FindEntry(registry, major, text, length);
      if (entry && !(Payload<MimeTypeEntry>(registry, entry)->flags & MIME_CLASS_WILDCARD)) {
        return Payload<MimeTypeEntry>(registry, entry)->id;
      }
      if (!(mode & MIME_FALLBACK)) return -1;
      CellRef wildcard = major ? Payload<MimeMajorNode>(registry, major)->wildcard : 0;
      if (!wildcard) wildcard = registry->default_entry;
      return wildcard ? Payload<MimeTypeEntry>(registry, wildcard)->id : -1;
    }
    case MIME_BY_EXTENSION: {
      for (CellRef ext = FirstChild(registry, registry->extensions); ext;
           ext = Next(registry, ext)) {
        const auto* named = Payload<MimeExtensionNode>(registry, ext);
        // Extension nodes are unique by name, so once one matches, a missing mapping for the key
        // ends the whole search with -1.
        if (!Str_SpanEqualsNoCase(named->name, named->length, text, length)) continue;
        for (CellRef node = FirstChild(registry, ext); node; node = Next(registry, node)) {
          const auto* mapping = Payload<MimeMapping>(registry, node);
          if (mapping->key == (mode & MIME_KEY_MASK)) return mapping->type;
        }
        return -1;
      }
      return -1;
    }
    default:
      return -1;
  }
}

// An unknown id or an entry without a name gets the name of MIME_ANY instead of null. For a named
// dynamic type, the result is the very pointer passed at registration.
const char* Mime_GetTypeName(const MimeRegistry* registry, int32_t id) {
  if (id >= 0 && id < kMimeTypeCount) return kMimeTypeNames + kMimeTypeRecords[id].name_offset;
  CellRef node = FindEntryById(registry, id);
  const char* name = node ? Payload<MimeTypeEntry>(registry, node)->name : nullptr;
  return name ? name : kMimeTypeNames + kMimeTypeRecords[MIME_ANY].name_offset;
}

// An unknown id answers 0, which a caller can't tell from a known type that has none of the masked
// flags.
uint32_t Mime_TestTypeFlags(const MimeRegistry* registry, int32_t id, uint32_t mask) {
  if (id >= 0 && id < kMimeTypeCount) return kMimeTypeRecords[id].flags & mask;
  CellRef node = FindEntryById(registry, id);
  return node ? Payload<MimeTypeEntry>(registry, node)->flags & mask : 0;
}

uint32_t Mime_TestNameFlags(const MimeRegistry* registry, const char* name, int32_t length,
                            uint32_t mask) {
  const char* major_name;
  int32_t major_length;
  MajorOf(name, length, &major_name, &major_length);
  CellRef entry = FindEntry(registry, FindMajor(registry, major_name, major_length), name, length);
  return entry ? Payload<MimeTypeEntry>(registry, entry)->flags & mask : 0;
}

// Searches the built-in table only, so it works without a registry and doesn't see types
// registered at run time.
const MimeTypeRecord* Mime_LookupBuiltinType(const char* text, int32_t length) {
  return static_cast<const MimeTypeRecord*>(Str_FindNameNoCase(kMimeTypeTable, text, length));
}

// ---- Content-Type -----------------------------------------------------------

namespace {

// The end of a parameter: the next ";" outside a quoted string.
const char* ParameterEnd(const char* p, const char* end) {
  bool quoted = false;
  for (; p < end; ++p) {
    // Stepping over the escaped byte keeps \" from closing the string. In a="x\";y";b the first
    // ";" is still quoted and the second one ends the parameter.
    if (quoted && *p == '\\' && p + 1 < end) {
      ++p;
    } else if (*p == '"') {
      quoted = !quoted;
    } else if (!quoted && *p == ';') {
      break;
    }
  }
  return p;
}

// The value of a parameter: a quoted string (its escapes kept, which no
// charset name has) or the run of bytes up to a space or control byte.
void ParameterValue(const char* p, const char* end, const char** value, int32_t* length) {
  if (p < end && *p == '"') {
    // The length leaves out both quotes. If the closing quote is missing, the value runs to end.
    const char* start = ++p;
    while (p < end && *p != '"') p += (*p == '\\' && p + 1 < end) ? 2 : 1;
    *value = start;
    *length = static_cast<int32_t>((p < end ? p : end) - start);
    return;
  }
  const char* start = p;
  while (p < end && !Str_IsControlOrBlank(static_cast<uint8_t>(*p))) ++p;
  *value = start;
  *length = static_cast<int32_t>(p - start);
}

}  // namespace

// An unlisted type name gives -1 in *out_type, because the lookup runs without MIME_FALLBACK.
// *out_charset is -1 unless a known charset was found. When the answer is 0, neither is written.
int Mime_ParseContentType(const MimeRegistry* registry, const char* value, int32_t length,
                          int32_t* out_type, int32_t* out_charset) {
  if (length < 1) return 0;
  Str_SpanTrimSpace(&value, &length);
  const char* end = value + length;
  const char* p = ParameterEnd(value, end);
  const char* type = value;
  int32_t type_length = static_cast<int32_t>(p - value);
  Str_SpanTrimSpace(&type, &type_length);
  if (out_type) *out_type = Mime_LookupType(registry, type, type_length, MIME_BY_NAME);
  int32_t charset = -1;
  // Here p stands on a ";", so p + 1 is at most end. A charset that Cs_FindCharset doesn't know
  // leaves charset at -1, and a later charset parameter still gets its chance.
  while (p < end && charset < 0) {
    const char* start = p + 1;
    p = ParameterEnd(start, end);
    const char* q = start;
    while (q < p && Str_IsControlOrBlank(static_cast<uint8_t>(*q))) ++q;
    const char* name = q;
    while (q < p && *q != '=' && !Str_IsControlOrBlank(static_cast<uint8_t>(*q))) ++q;
    int32_t name_length = static_cast<int32_t>(q - name);
    while (q < p && (*q == '=' || Str_IsControlOrBlank(static_cast<uint8_t>(*q)))) ++q;
    // The loop above skips "=" and blanks in any mix, so "charset = utf-8" also leaves q on the
    // "u". When q reaches p, the parameter has no value and is passed over.
    if (q == p || !Str_SpanEqualsCStrNoCase(name, name_length, "charset")) continue;
    const char* v;
    int32_t v_length;
    ParameterValue(q, p, &v, &v_length);
    const CharsetInfo* info = v_length > 0 ? Cs_FindCharset(v, v_length) : nullptr;
    if (info) charset = info->id;
  }
  if (out_charset) *out_charset = charset;
  return 1;
}

// ---- Sniffing ---------------------------------------------------------------

namespace {

bool StartsWith(const uint8_t* p, const uint8_t* end, const char* text, bool nocase) {
  int32_t n = Str_Length(text);
  int32_t have = static_cast<int32_t>(end - p);
  if (have < n) return false;
  const char* s = reinterpret_cast<const char*>(p);
  return nocase ? Str_SpanStartsWithNoCase(s, have, text, n) : Str_SpanStartsWith(s, have, text, n);
}

// Whether the text at p, cut short by the end, could still become the name.
bool CouldBecome(const uint8_t* p, const uint8_t* end, const char* text, bool nocase) {
  int32_t have = static_cast<int32_t>(end - p);
  int32_t n = Str_Length(text);
  // A text at least as long as the name is a matter for StartsWith, so this answers true only for
  // cut input: "ht" could become "html", but "hx" could not.
  if (have >= n) return false;
  const char* s = reinterpret_cast<const char*>(p);
  return nocase ? Str_SpanStartsWithNoCase(text, n, s, have) : Str_SpanStartsWith(text, n, s, have);
}

// A document element or doctype name: 10 for html or body, 36 for wml, -1
// for another name, -2 while a short name could still be one of them.
int32_t MarkupName(const uint8_t* p, const uint8_t* end) {
  // Full names are tested before cut ones. HTML names match in either case, while "wml" has to be
  // in lower case.
  if (StartsWith(p, end, "html", true) || StartsWith(p, end, "body", true)) return MIME_TEXT_HTML;
  if (StartsWith(p, end, "wml", false)) return MIME_TEXT_VND_WAP_WML;
  if (CouldBecome(p, end, "html", true) || CouldBecome(p, end, "body", true) ||
      CouldBecome(p, end, "wml", false)) {
    return MIME_NEED_MORE;
  }
  return MIME_NO_DECISION;
}

}  // namespace

// Skips leading blanks, notes an XML declaration, and then moves from one "<" to the next until an
// element or doctype decides. Running out of input first answers MIME_NEED_MORE.
int32_t Mime_SniffMarkup(const uint8_t* bytes, int32_t length) {
  if (length < 1) return MIME_NEED_MORE;
  const uint8_t* p = bytes;
  const uint8_t* end = bytes + length;
  while (p < end && Str_IsControlOrBlank(*p)) ++p;
  bool xml = false;
  // p[5] is read, hence the demand for more than 5 bytes. The blank keeps "<?xml-stylesheet" from
  // passing as a declaration.
  if (end - p > 5 && StartsWith(p, end, "<?xml", false) && Str_IsControlOrBlank(p[5])) {
    xml = true;
    p += 5;
  }
  if (p == end) return MIME_NEED_MORE;
  int32_t result = MIME_NEED_MORE;
  while (result == MIME_NEED_MORE) {
    p = static_cast<const uint8_t*>(Mem_FindByte(p, '<', static_cast<int32_t>(end - p)));
    if (!p) return MIME_NEED_MORE;
    ++p;
    if (p == end) return MIME_NEED_MORE;
    if (Str_IsAlpha(*p)) {
      int32_t name = MarkupName(p, end);
      if (name == MIME_NEED_MORE) return name;  // the text ends inside the name
      // Another element name leaves result at MIME_NEED_MORE, which keeps the loop going:
      // "<p><html>" is decided by its second tag.
      if (name >= 0) result = name;
    } else if (StartsWith(p, end, "!DOCTYPE", false)) {
      if (end - p < 9) return MIME_NEED_MORE;
      if (!Str_IsControlOrBlank(p[8])) continue;
      int32_t name = MarkupName(p + 9, end);
      if (name == MIME_NEED_MORE) return name;
      // A doctype ends the search even when its name is neither HTML nor WML: the result is XML
      // after a declaration and no decision otherwise.
      result = name >= 0 ? name : xml ? int32_t{MIME_TEXT_XML} : int32_t{MIME_NO_DECISION};
    } else if (CouldBecome(p, end, "!DOCTYPE", false)) {
      return MIME_NEED_MORE;
    }
  }
  if (result == MIME_TEXT_HTML && xml) result = MIME_APPLICATION_XHTML_XML;
  return result;
}

int32_t Mime_SniffSignature(const uint8_t* bytes, int32_t length) {
  if (length < 9) return MIME_NEED_MORE;
  auto at = [&](const char* sig, int32_t n) { return Mem_Compare(bytes, sig, n) == 0; };
  if (at("GIF89a", 6) || at("GIF87a", 6)) return MIME_IMAGE_GIF;
  if (at("\xFF\xD8\xFF", 3) && bytes[3] >= 0xC0) return MIME_IMAGE_JPEG;
  if (at("\x89PNG\r\n\x1A\n", 8)) return MIME_IMAGE_PNG;
  if (at("BM", 2)) return MIME_IMAGE_BMP;
  if (at("\x8AMNG\r\n\x1A\n", 8)) return MIME_VIDEO_X_MNG;
  if (at("\0\0\1", 3) && (bytes[3] == 0xBA || bytes[3] == 0xB3)) return MIME_VIDEO_MPEG;
  if (at("/* XPM */", 9)) return MIME_IMAGE_X_XPIXMAP;
  if (at("FWS", 3)) return MIME_APPLICATION_X_SHOCKWAVE_FLASH;
  if (at(".RMF", 4)) return MIME_AUDIO_X_PN_REALAUDIO;
  if (at("%PDF-", 5)) return MIME_APPLICATION_PDF;
  if (at("\x1F\x8B", 2)) return MIME_APPLICATION_X_GZIP;
  if (at("PK\3\4", 4)) return MIME_APPLICATION_ZIP;
  return MIME_NO_DECISION;
}

int32_t Mime_RefineGenericType(const uint8_t* bytes, int32_t length, uint32_t load_flags,
                               int32_t declared) {
  if ((load_flags & 0x60) == 0x20) {
    int32_t sniffed = Mime_SniffSignature(bytes, length);
    // Here "no decision" is passed on in place of the declared type; the declared type is kept
    // only when there are too few bytes to judge.
    if (sniffed != MIME_NEED_MORE) return sniffed;
    return declared < 0 ? -1 : declared;
  }
  if (declared >= 0) {
    // The record table covers built-in ids only, so a dynamic id has to leave before the table is
    // indexed.
    if (declared >= kMimeTypeCount) return declared;
    const char* name = kMimeTypeNames + kMimeTypeRecords[declared].name_offset;
    if (Str_SpanStartsWithCStrNoCase(name, Str_Length(name), "image/")) {
      int32_t sniffed = Mime_SniffSignature(bytes, length);
      // For a declared image a recognised signature beats the label: "image/png" with a body
      // starting "GIF89a" becomes MIME_IMAGE_GIF. A negative answer keeps the label.
      if (sniffed >= 0) return sniffed;
    }
    return declared;
  }
  // Markup is tried first. It answers MIME_NEED_MORE also when no deciding tag was found, and then
  // the signatures get their turn. The last line turns a remaining -2 into -1, so callers don't
  // get MIME_NEED_MORE from here.
  int32_t sniffed = Mime_SniffMarkup(bytes, length);
  if (sniffed != MIME_NEED_MORE) return sniffed;
  sniffed = Mime_SniffSignature(bytes, length);
  return sniffed != MIME_NEED_MORE ? sniffed : -1;
}
