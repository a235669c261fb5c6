// The registry half of the plug-in host: registration, lookup, per-type
// enabling and the enumeration the script objects and the shell's list
// read.

#include <cstring>
#include <new>

#include "base/mem.h"
#include "net/http_headers.h"
#include "plugins/plugin_host.h"

namespace {

// The descriptor copy is stored in words of this size, which gives its pointer members their
// alignment.
constexpr int32_t kWord = int32_t(sizeof(intptr_t));

// The cast keeps bytes from 0x80 up, as in UTF-8 text, from comparing as negative and being
// trimmed where char is signed.
bool IsTrimmed(char c) {
  return static_cast<unsigned char>(c) <= ' ' || c == 0x7F;
}

// The part of a '|'-separated text from *at up to the next '|' (trimmed);
// *at moves past the '|', or to the end. *more says a '|' was there.
std::string NextPart(const char* text, size_t* at, bool* more) {
  // A null text reads as an empty one: the part is empty and nothing follows.
  const size_t length = text ? std::strlen(text) : 0;
  // For "a| b |c" the calls give "a" with *at 2, "b" with *at 6, then "c" with *at 7 and *more
  // false.
  size_t start = *at, end = start;
  while (end < length && text[end] != '|') ++end;
  *more = end < length;
  *at = *more ? end + 1 : end;
  size_t a = start, b = end;
  while (a < b && IsTrimmed(text[a])) ++a;
  while (b > a && IsTrimmed(text[b - 1])) --b;
  return std::string(text ? text + a : "", b - a);
}

// Folds ASCII letters only, so the result does not depend on the locale: 'C' (67) becomes 'c'
// (99), and other bytes must match exactly. The first text needs no terminator.
bool EqualNoCase(const char* a, int32_t a_length, const char* b) {
  const int32_t b_length = int32_t(std::strlen(b));
  if (a_length != b_length) return false;
  for (int32_t i = 0; i < a_length; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x + 32);
    if (y >= 'A' && y <= 'Z') y = char(y + 32);
    if (x != y) return false;
  }
  return true;
}

bool Equal(const char* a, int32_t a_length, StrAtom b) {
  const char* text = Str_AtomText(b);
  // The lengths are compared first, so memcmp never reads past the end of the atom's text.
  return int32_t(std::strlen(text)) == a_length && std::memcmp(text, a, size_t(a_length)) == 0;
}

// Takes a partly made entry too: null members are skipped, and the reset at the end keeps a second
// call from releasing anything twice.
void ReleaseEntry(PluginTypeEntry* e) {
  if (e->mime_type) Str_AtomRelease(e->mime_type);
  if (e->suffixes) Str_AtomRelease(e->suffixes);
  if (e->description) Mem_FreeHandle(e->description);
  *e = PluginTypeEntry{};
}

// Does not touch the handler bindings. UnbindTypes reads the type names from these entries, so a
// failed registration must call it before this.
void ReleaseRecord(PluginRecord* record) {
  for (auto& e : record->types) ReleaseEntry(&e);
  for (auto& c : record->class_ids)
    if (c.class_id) Str_AtomRelease(c.class_id);
  record->types.clear();
  record->class_ids.clear();
}

// The descriptor's texts, released with the record.
void ReleaseDescriptorTexts(PluginDescriptor* d) {
  // Kept apart from ReleaseRecord because after a failed registration these texts still belong to
  // the caller.
  for (StrBuf* text : {&d->name, &d->description, &d->mime_types, &d->suffixes, &d->class_ids,
                       &d->type_descriptions}) {
    if (*text) Mem_FreeHandle(*text);
    *text = nullptr;
  }
  if (d->library_path) Str_AtomRelease(d->library_path);
  d->library_path = nullptr;
}

const char* TextOf(StrBuf buf) {
  return buf ? Plg_BufText(buf) : "";
}

// The type's MIME id when the entry took it for the single-object document
// handler at registration, else -1.
int32_t BoundTypeId(PluginHost* host, const char* mime) {
  // All three parts of the environment are needed; with one missing, no type is bound at
  // registration and there is none to give back.
  if (!host->env.lookup_type || !host->env.bind_type || !host->env.full_page_handler) return -1;
  return host->env.lookup_type(host->env.context, mime);
}

// Gives the entry's type back the handler it had before registration took it.
void UnbindType(PluginHost* host, const PluginTypeEntry& e) {
  const int32_t id = e.mime_type ? BoundTypeId(host, Str_AtomText(e.mime_type)) : -1;
  if (id >= 0) host->env.bind_type(host->env.context, id, e.previous_handler);
}

// A registration that failed leaves no type with the single-object handler:
// the latest binding is undone first, so a type named twice ends with the
// handler it had at the start.
void UnbindTypes(PluginHost* host, const PluginRecord* record) {
  // Say a type had handler 5 and is named twice with full-page handler 9. The first entry
  // remembers 5, the second 9. Undone backwards, the type gets 9 and then 5; forwards it would end
  // with 9.
  for (auto e = record->types.rbegin(); e != record->types.rend(); ++e) UnbindType(host, *e);
}

// Makes the entries of the descriptor's type texts: false out of memory
// (the entries made so far stay in the record, bound).
bool MakeTypes(PluginHost* host, PluginRecord* record, const PluginDescriptor* d) {
  // Each list has its own position, but all three move on one part per round, so the parts at the
  // same place form one entry.
  size_t a = 0, b = 0, c = 0;
  for (;;) {
    bool more_a, more_b, more_c;
    const std::string mime = NextPart(TextOf(d->mime_types), &a, &more_a);
    const std::string suffixes = NextPart(TextOf(d->suffixes), &b, &more_b);
    const std::string description = NextPart(TextOf(d->type_descriptions), &c, &more_c);
    PluginTypeEntry e{};
    e.mime_type = Str_AtomFromBytes(mime.data(), int32_t(mime.size()));
    e.suffixes = Str_AtomFromBytes(suffixes.data(), int32_t(suffixes.size()));
    e.description = Str_BufFromCStr(description.c_str());
    // The record is on the heap and only its unique_ptr moves into the host's list, so this
    // pointer stays valid after registration.
    e.owner = record;
    if (!e.mime_type || !e.suffixes || !e.description) {
      // The type is not bound yet at this point, so releasing the entry is enough.
      ReleaseEntry(&e);
      return false;
    }
    const int32_t id = BoundTypeId(host, mime.c_str());
    // bind_type returns the handler it replaces; that is what unbinding and disabling give back to
    // the type.
    if (id >= 0)
      e.previous_handler = host->env.bind_type(host->env.context, id, host->env.full_page_handler);
    try {
      record->types.push_back(e);
    } catch (const std::bad_alloc&) {
      // The entry did not get into the record, so the caller's UnbindTypes would not find it; its
      // binding has to be undone here.
      UnbindType(host, e);
      ReleaseEntry(&e);
      return false;
    }
    // The shortest list decides: three types with two suffix parts make two entries. Even empty
    // lists make one entry, with empty texts.
    if (!(more_a && more_b && more_c)) return true;
  }
}

bool MakeClassIds(PluginRecord* record, const PluginDescriptor* d) {
  // Class ids are optional, so a descriptor without them succeeds with no entries.
  if (!d->class_ids) return true;
  size_t at = 0;
  for (;;) {
    bool more;
    const std::string id = NextPart(Plg_BufText(d->class_ids), &at, &more);
    PluginClassIdEntry e{0, Str_AtomFromBytes(id.data(), int32_t(id.size()))};
    if (!e.class_id) return false;
    try {
      record->class_ids.push_back(e);
    } catch (const std::bad_alloc&) {
      // As the entry is not in the record, ReleaseRecord would miss this atom.
      Str_AtomRelease(e.class_id);
      return false;
    }
    if (!more) return true;
  }
}

// Registry access for the script objects.
intptr_t AccessPluginAt(void* r, int32_t index) {
  // The values handed to the script objects are the record and entry pointers themselves, so 0
  // means not found. They hold only while the host keeps the record.
  return reinterpret_cast<intptr_t>(Plg_PluginAt(static_cast<PluginHost*>(r), index));
}
intptr_t AccessFindPlugin(void* r, const char* name, int32_t length) {
  return reinterpret_cast<intptr_t>(Plg_FindPluginByName(static_cast<PluginHost*>(r), name, length));
}
intptr_t AccessPluginTypeAt(void*, intptr_t plugin, int32_t index) {
  return reinterpret_cast<intptr_t>(Plg_TypeAt(reinterpret_cast<PluginRecord*>(plugin), index));
}
intptr_t AccessFindPluginType(void*, intptr_t plugin, const char* type, int32_t length) {
  return reinterpret_cast<intptr_t>(
      Plg_FindTypeInPlugin(reinterpret_cast<PluginRecord*>(plugin), type, length));
}
intptr_t AccessTypeAt(void* r, int32_t index) {
  return reinterpret_cast<intptr_t>(Plg_TypeAtGlobal(static_cast<PluginHost*>(r), index));
}
intptr_t AccessFindType(void* r, const char* type, int32_t length) {
  return reinterpret_cast<intptr_t>(Plg_FindTypeEntry(static_cast<PluginHost*>(r), type, length));
}

const char* AccessPluginText(void*, intptr_t plugin, int32_t which) {
  const auto* p = reinterpret_cast<const PluginRecord*>(plugin);
  if (!p) return "";
  const PluginDescriptor* d = p->descriptor;
  switch (which) {
    case PLUGIN_TEXT_NAME:
      return TextOf(d->name);
    case PLUGIN_TEXT_DESCRIPTION:
      return TextOf(d->description);
    case PLUGIN_TEXT_FILENAME: {
      // The library's file name without its folder.
      const char* path = d->library_path ? Str_AtomText(d->library_path) : "";
      // Both separators count: "C:\plugins\a.dll" and "/plugins/a.dll" each give "a.dll". A
      // built-in plug-in has no library path and gives an empty name.
      const char* name = path;
      for (const char* c = path; *c; ++c)
        if (*c == '\\' || *c == '/') name = c + 1;
      return name;
    }
    default:
      return "";
  }
}
const char* AccessTypeText(void*, intptr_t type, int32_t which) {
  const auto* e = reinterpret_cast<const PluginTypeEntry*>(type);
  if (!e) return "";
  switch (which) {
    case MIME_TYPE_TEXT_TYPE:
      return e->mime_type ? Str_AtomText(e->mime_type) : "";
    case MIME_TYPE_TEXT_SUFFIXES:
      return e->suffixes ? Str_AtomText(e->suffixes) : "";
    case MIME_TYPE_TEXT_DESCRIPTION:
      return TextOf(e->description);
    default:
      return "";
  }
}
// Goes through Plg_TypeEntryOwner, so a disabled type reports no plug-in to the script.
intptr_t AccessPluginOfType(void*, intptr_t type) {
  return reinterpret_cast<intptr_t>(
      Plg_TypeEntryOwner(reinterpret_cast<const PluginTypeEntry*>(type)));
}
void AccessRescan(void* r, int32_t reload) {
  auto* host = static_cast<PluginHost*>(r);
  // Without the reload flag, or without a rescan function in the environment, the call does
  // nothing.
  if (reload && host->env.rescan) host->env.rescan(host->env.context);
}

}  // namespace

// Prepares the tables and clears the user agent without freeing it, so it is meant for a host that
// holds none. The result is always 1.
int Plg_InitHost(PluginHost* host, void* engine) {
  host->engine = engine;
  host->user_agent = nullptr;
  Plg_InstallBrowserTables(host);
  // Cleared before it is filled, so a member not set below, here or by Plg_FillScriptAccess, reads
  // as null.
  host->access = PluginRegistryAccess{};
  PluginRegistryAccess& a = host->access;
  a.registry = host;
  a.Plg_PluginAt = AccessPluginAt;
  a.Plg_FindPluginByName = AccessFindPlugin;
  a.Plg_PluginMimeTypeAt = AccessPluginTypeAt;
  a.Plg_FindPluginMimeType = AccessFindPluginType;
  a.Plg_MimeTypeAt = AccessTypeAt;
  a.Plg_FindMimeType = AccessFindType;
  a.Plg_PluginText = AccessPluginText;
  a.Plg_MimeTypeText = AccessTypeText;
  a.Plg_PluginOfType = AccessPluginOfType;
  a.Plg_Rescan = AccessRescan;
  Plg_FillScriptAccess(&host->access);
  return 1;
}

void Plg_InstallBrowserTables(PluginHost* host) {
  host->browser = Plg_BrowserFuncs();
  host->services = Plg_ServicesTable();
}

// Instances go first, while the plug-in records still exist. The loop ends only because
// Plg_FreeInstance takes the instance out of the list; it goes from the back until the list is
// empty.
void Plg_TermHost(PluginHost* host) {
  // No plug-in function runs here: whatever still lives is only freed.
  while (!host->instances.empty()) Plg_FreeInstance(host, host->instances.back().get());
  host->streams.clear();
  Plg_DeleteKeptFiles(host, nullptr);
  for (auto& record : host->plugins) {
    ReleaseRecord(record.get());
    // The descriptor lies in the record's own words, so its texts must be released before the list
    // is cleared.
    ReleaseDescriptorTexts(record->descriptor);
  }
  host->plugins.clear();
  if (host->user_agent) Mem_FreeHandle(host->user_agent);
  host->user_agent = nullptr;
  host->site_answers.clear();
}

// Frees the present text before copying, so the argument must not point into it. A null text
// clears the agent and returns 0, the same result as a failed copy.
int Plg_SetUserAgent(PluginHost* host, const char* text) {
  if (host->user_agent) Mem_FreeHandle(host->user_agent);
  host->user_agent = text ? Str_BufFromCStr(text) : nullptr;
  return host->user_agent != nullptr;
}

// Builds a complete record first and adds it to the host last, so a failure leaves the list as it
// was. On 1 the record takes over the descriptor's texts and library path; on 0 they stay with the
// caller. The descriptor struct itself is copied and may be a local.
int Plg_RegisterPlugin(PluginHost* host, const PluginDescriptor* d) {
  // A larger size is accepted and copied whole; a smaller one would leave members unread and is
  // refused.
  if (!d || d->size < sizeof(PluginDescriptor)) return 0;
  std::unique_ptr<PluginRecord> record;
  try {
    record = std::make_unique<PluginRecord>();
    // Rounded up to whole words: with 8-byte words, 100 bytes need (100 + 7) / 8 = 13 words, or
    // 104 bytes.
    const size_t words = (d->size + kWord - 1) / kWord;
    record->words.reset(new intptr_t[words]());
  } catch (const std::bad_alloc&) {
    return 0;
  }
  bool made = false;
  try {
    made = MakeTypes(host, record.get(), d) && MakeClassIds(record.get(), d);
  } catch (const std::bad_alloc&) {  // a part's text could not be copied
    made = false;
  }
  if (!made) {
    // Unbinding needs the type names, so it comes before the entries are released.
    UnbindTypes(host, record.get());
    ReleaseRecord(record.get());
    return 0;
  }
  // Copied only after the parts were made. Until then record->descriptor is not set, so the
  // failure path above must not use it.
  std::memcpy(record->words.get(), d, d->size);
  record->descriptor = reinterpret_cast<PluginDescriptor*>(record->words.get());
  record->descriptor->reserved[0] = record->descriptor->reserved[1] = 0;
  try {
    host->plugins.push_back(std::move(record));
  } catch (const std::bad_alloc&) {
    // When push_back cannot allocate, the record has not been moved from, so it can still be
    // undone here.
    UnbindTypes(host, record.get());
    ReleaseRecord(record.get());
    return 0;
  }
  return 1;
}

// Tries the class id, then the MIME type, then the file name's extension; within each step the
// plug-in registered first wins. *out_entry is set only by the last two steps and stays null for a
// match by class id.
PluginRecord* Plg_FindPlugin(PluginHost* host, const char* mime, int32_t mime_length,
                             const char* class_id, int32_t class_id_length,
                             const char* file_name, int32_t file_length,
                             PluginTypeEntry** out_entry) {
  if (out_entry) *out_entry = nullptr;
  if (class_id && class_id_length > 0) {
    for (auto& p : host->plugins) {
      for (auto& c : p->class_ids) {
        if (!EqualNoCase(class_id, class_id_length, Str_AtomText(c.class_id))) continue;
        // Bit 0 of the flags marks a disabled class id, as Plg_SetClassIdEnabled sets it.
        if (!(c.flags & 1)) return p.get();
        goto by_type;  // a disabled class id goes on with the type, not another plug-in
      }
    }
  }
by_type:
  if (mime && mime_length > 0) {
    for (auto& p : host->plugins) {
      for (auto& e : p->types) {
        if (!Equal(mime, mime_length, e.mime_type)) continue;
        // Set even when the type is disabled, so a null result with an entry tells the caller that
        // the type is known but off. The search ends there and does not go on to the extension.
        if (out_entry) *out_entry = &e;
        return (e.flags & PLUGIN_TYPE_DISABLED) ? nullptr : p.get();
      }
    }
  }
  // A name without an extension matches no suffix list, not even an empty one.
  if (file_name && file_length > 0 && std::memchr(file_name, '.', size_t(file_length))) {
    for (auto& p : host->plugins) {
      for (auto& e : p->types) {
        // Unlike an exact type match, a disabled entry does not end this search: a later plug-in
        // with the same suffix can still take the file.
        if (e.flags & PLUGIN_TYPE_DISABLED) continue;
        if (!Mime_MatchExtensionList(file_name, file_length, Str_AtomText(e.suffixes))) continue;
        if (out_entry) *out_entry = &e;
        return p.get();
      }
    }
  }
  if (out_entry) *out_entry = nullptr;
  return nullptr;
}

PluginRecord* Plg_FirstPlugin(const PluginHost* host) {
  return Plg_PluginAt(host, 0);
}

int32_t Plg_CountPlugins(const PluginHost* host) {
  return int32_t(host->plugins.size());
}

PluginRecord* Plg_PluginAt(const PluginHost* host, int32_t index) {
  if (index < 0 || index >= int32_t(host->plugins.size())) return nullptr;
  return host->plugins[size_t(index)].get();
}

// The match is exact, including case; the given name needs no terminator, as its length is
// compared first.
PluginRecord* Plg_FindPluginByName(const PluginHost* host, const char* name, int32_t length) {
  for (auto& p : host->plugins) {
    const char* own = Plg_PluginName(p.get());
    if (int32_t(std::strlen(own)) == length && std::memcmp(own, name, size_t(length)) == 0)
      return p.get();
  }
  return nullptr;
}

int32_t Plg_CountTypes(const PluginRecord* plugin) {
  return plugin ? int32_t(plugin->types.size()) : 0;
}

// The pointer leads into the record's own vector and is valid only as long as the record.
PluginTypeEntry* Plg_TypeAt(PluginRecord* plugin, int32_t index) {
  if (!plugin || index < 0 || index >= int32_t(plugin->types.size())) return nullptr;
  return &plugin->types[size_t(index)];
}

PluginTypeEntry* Plg_FindTypeInPlugin(PluginRecord* plugin, const char* text, int32_t length) {
  if (!plugin) return nullptr;
  for (auto& e : plugin->types)
    if (Equal(text, length, e.mime_type)) return &e;
  return nullptr;
}

int32_t Plg_CountAllTypes(const PluginHost* host) {
  int32_t n = 0;
  for (auto& p : host->plugins) n += Plg_CountTypes(p.get());
  return n;
}

PluginTypeEntry* Plg_FirstTypeEntry(const PluginHost* host) {
  return Plg_TypeAtGlobal(host, 0);
}

PluginClassIdEntry* Plg_FirstClassIdEntry(const PluginHost* host) {
  for (auto& p : host->plugins)
    if (!p->class_ids.empty()) return &p->class_ids.front();
  return nullptr;
}

// Numbers the types of all plug-ins in registration order by taking off each plug-in's count. With
// 2 and 3 types, index 3 skips the first plug-in (3 - 2 = 1) and gives the second one's type 1.
PluginTypeEntry* Plg_TypeAtGlobal(const PluginHost* host, int32_t index) {
  if (index < 0) return nullptr;
  for (auto& p : host->plugins) {
    if (index < int32_t(p->types.size())) return &p->types[size_t(index)];
    index -= int32_t(p->types.size());
  }
  return nullptr;
}

// A type that several plug-ins name gives the entry of the one registered first, whether it is
// enabled or not.
PluginTypeEntry* Plg_FindTypeEntry(const PluginHost* host, const char* text, int32_t length) {
  for (auto& p : host->plugins)
    if (PluginTypeEntry* e = Plg_FindTypeInPlugin(p.get(), text, length)) return e;
  return nullptr;
}

PluginRecord* Plg_TypeEntryOwner(const PluginTypeEntry* entry) {
  return entry && !(entry->flags & PLUGIN_TYPE_DISABLED) ? entry->owner : nullptr;
}

namespace {

// Entries do not store their id, so each name is looked up until one gives type_id. When two
// plug-ins name the same type, only the first one's entry is found and changed.
PluginTypeEntry* EntryOfId(const PluginHost* host, int32_t type_id) {
  if (!host->env.lookup_type) return nullptr;
  for (auto& p : host->plugins)
    for (auto& e : p->types)
      if (host->env.lookup_type(host->env.context, Str_AtomText(e.mime_type)) == type_id) return &e;
  return nullptr;
}

}  // namespace

// Updates the entry's flags and binds the type to match. The full-page handler is bound only when
// both enable and full_page are set; otherwise the type gets its previous handler.
int Plg_SetTypeFlags(PluginHost* host, int32_t type_id, int enable, int full_page) {
  PluginTypeEntry* e = EntryOfId(host, type_id);
  if (!e) return 0;
  const intptr_t full = host->env.full_page_handler;
  if (host->env.type_handler) {
    const intptr_t now = host->env.type_handler(host->env.context, type_id);
    // A handler set by others since registration becomes the one to give back. With full-page
    // handler 9 and 5 remembered, a current 7 replaces the 5, while a current 9 leaves it.
    if (now != full) e->previous_handler = now;
  }
  intptr_t target = e->previous_handler;
  if (full_page) {
    e->flags |= PLUGIN_TYPE_FULL_PAGE;
    target = full;
  } else {
    e->flags &= ~PLUGIN_TYPE_FULL_PAGE;
  }
  if (enable) {
    e->flags &= ~PLUGIN_TYPE_DISABLED;
  } else {
    e->flags |= PLUGIN_TYPE_DISABLED;
    // Disabling overrides the full-page choice made above, though the full-page flag itself is
    // still recorded.
    target = e->previous_handler;
  }
  if (host->env.bind_type) host->env.bind_type(host->env.context, type_id, target);
  return 1;
}

// Changes only who shows the documents: the present enabled state is passed on, so a disabled type
// stays disabled whatever the mode.
int Plg_SetTypeHandling(PluginHost* host, int32_t type_id, int32_t mode) {
  const PluginTypeEntry* e = EntryOfId(host, type_id);
  if (!e) return 0;
  return Plg_SetTypeFlags(host, type_id, !(e->flags & PLUGIN_TYPE_DISABLED), mode != 0);
}

// An id that no plug-in names counts as not enabled.
int Plg_IsTypeEnabled(const PluginHost* host, int32_t type_id) {
  const PluginTypeEntry* e = EntryOfId(host, type_id);
  return e && !(e->flags & PLUGIN_TYPE_DISABLED) ? 1 : 0;
}

// Changes only the first match, which is also the entry Plg_FindPlugin stops at. Returns 0 when no
// plug-in has the id.
int Plg_SetClassIdEnabled(PluginHost* host, const char* text, int32_t length, int enable) {
  for (auto& p : host->plugins) {
    for (auto& c : p->class_ids) {
      if (!EqualNoCase(text, length, Str_AtomText(c.class_id))) continue;
      c.flags = enable ? (c.flags & ~1u) : (c.flags | 1u);
      return 1;
    }
  }
  return 0;
}

const char* Plg_PluginName(const PluginRecord* plugin) {
  return plugin && plugin->descriptor->name ? Plg_BufText(plugin->descriptor->name) : "";
}

// The library path is what tells the two kinds apart: a plug-in registered without one counts as
// built-in.
bool Plg_IsLibraryPlugin(const PluginRecord* plugin) {
  return plugin && plugin->descriptor->library_path != nullptr;
}
