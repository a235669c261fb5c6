/*
 * Keeps remembered form values and log-ins in a store where an entry hangs in two structures at
 * once: a recency list across the store, and a sorted list inside its group, which stands for a
 * URL and a name. Callers describe what they mean with a key of typed fields; Wd_AddEntry finds or
 * makes the group and entry for it, and Store_FindFirst searches with it. The match flags from
 * that search go to Store_OpenCursor, whose cursor then steps along the same kind of walk. Changes
 * to an entry have to keep the links, the group and the count of evictable entries in agreement,
 * which is the work of SetFlags and Destroy. Enciphered texts are decoded in place when a prefix
 * search first needs them, and that takes a key accepted by Store_CheckDataDigest or
 * Store_ChangeKey.
 */
#include "offline/webdata/webdata.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

#include "net/url.h"
#include "offline/webdata/webdata_internal.h"

namespace {

// Either flag exempts an entry from the count and thereby from eviction. The transient and
// enciphered flags are not part of it and may change without touching the count.
constexpr uint16_t kUncounted = WDF_MARKED | WDF_KEPT;
constexpr uint32_t kOriginParts = URL_PART_SCHEME | URL_PART_HOST | URL_PART_PORT;

bool Counted(uint16_t flags) {
  return (flags & kUncounted) == 0;
}

// Changes an entry's flags and keeps the count in step with whether it is
// counted before and after.
void SetFlags(WebDataStore* store, WebDataEntry* entry, uint16_t flags) {
  // Both states are taken before the flags are overwritten. Marking an entry that is already kept
  // goes from uncounted to uncounted and leaves the count alone.
  const bool before = Counted(entry->flags), after = Counted(flags);
  entry->flags = flags;
  if (before && !after) --store->count;
  if (!before && after) ++store->count;
}

const char* Text(StrBuf buf) {
  // A StrBuf is a handle, dereferenced once to reach the bytes. Null becomes an empty text, so
  // memcmp gets a valid pointer even when it compares nothing.
  return buf ? static_cast<const char*>(*buf) : "";
}

// Unsigned byte order; a shorter text that is a prefix sorts first.
int CompareBufs(StrBuf a, StrBuf b) {
  const int32_t la = Str_BufLength(a), lb = Str_BufLength(b);
  // Compares the common length first. For "al" and "alice" the two shared bytes are equal, and the
  // lengths 2 and 5 then decide for "al".
  const int c = std::memcmp(Text(a), Text(b), size_t(std::min(la, lb)));
  if (c != 0) return c;
  return la < lb ? -1 : la > lb ? 1 : 0;
}

bool StartsWith(StrBuf text, const std::vector<uint8_t>& prefix) {
  // No text fails even an empty prefix, while an empty text passes one.
  if (!text) return false;
  const auto n = int32_t(prefix.size());
  return Str_BufLength(text) >= n &&
         (n == 0 || std::memcmp(Text(text), prefix.data(), size_t(n)) == 0);
}

void ReleaseAtom(StrAtom* atom) {
  if (*atom) Str_AtomRelease(*atom);
  *atom = nullptr;
}

void FreeBuf(StrBuf* buf) {
  if (*buf) Mem_FreeBuffer(*buf);
  *buf = nullptr;
}

void SetAtom(StrAtom* slot, StrAtom atom) {
  // Not merely a shortcut: with the same atom on both sides, releasing first could drop the last
  // reference before it is taken again.
  if (*slot == atom) return;
  ReleaseAtom(slot);
  *slot = atom ? Str_AtomAddRef(atom) : nullptr;
}

// ---- recency list ----

void Unlink(WebDataStore* store, WebDataEntry* e) {
  // The ends of the list move only if the entry really was the end, so unlinking an entry that is
  // in no list leaves the store as it was.
  if (e->newer) e->newer->older = e->older;
  else if (store->most_recent == e) store->most_recent = e->older;
  if (e->older) e->older->newer = e->newer;
  else if (store->least_recent == e) store->least_recent = e->newer;
  e->older = e->newer = nullptr;
}

void LinkHead(WebDataStore* store, WebDataEntry* e) {
  // Expects an entry that is not linked. In an empty list it becomes both ends.
  e->newer = nullptr;
  e->older = store->most_recent;
  if (store->most_recent) store->most_recent->newer = e;
  store->most_recent = e;
  if (!store->least_recent) store->least_recent = e;
}

void LinkTail(WebDataStore* store, WebDataEntry* e) {
  // The mirror of LinkHead, for appended entries: each becomes the least recent, so appending from
  // newest to oldest reproduces the order.
  e->older = nullptr;
  e->newer = store->least_recent;
  if (store->least_recent) store->least_recent->older = e;
  store->least_recent = e;
  if (!store->most_recent) store->most_recent = e;
}

// ---- groups ----

void FreeGroup(WebDataGroup* g) {
  // Does not look at the group's entries; they must be gone already or be freed by the caller.
  ReleaseAtom(&g->url);
  ReleaseAtom(&g->name);
  delete g;
}

void RemoveGroup(WebDataStore* store, WebDataGroup* g) {
  auto& groups = *store->groups;
  // The group must be in the list, because erasing at the end position is undefined.
  groups.erase(std::find(groups.begin(), groups.end(), g));
  FreeGroup(g);
}

// Whether a group lies on the index walk: the URL index follows groups of
// the same scheme, host and port, the name index groups of the same name.
bool OnWalk(const WebDataGroup* g, int32_t index, StrAtom key) {
  // A group without a URL is on no URL walk. Names, in contrast, are compared as atoms, and there
  // null equals null.
  if (index == 0) return g->url && key && Url_Equal(g->url, key, kOriginParts);
  return g->name == key;
}

// ---- pairs ----

void DropLink(WebDataEntry* e) {
  if (e->pair_count > 0) --e->pair_count;
}

// Cuts the links in both directions. A partner's back link is cleared only if it points here,
// since it may belong to another pair by now. A user name that loses its password also loses the
// paired flag. The entry's own pair_count stays as it is, which does no harm as the caller deletes
// the entry next.
void Dissolve(WebDataEntry* e) {
  if (WebDataEntry* p = e->password) {
    if (p->user == e) p->user = nullptr;
    DropLink(p);
    e->password = nullptr;
  }
  if (WebDataEntry* u = e->user) {
    if (u->password == e) {
      u->password = nullptr;
      u->flags = uint16_t(u->flags & ~WDF_PAIRED);
    }
    DropLink(u);
    e->user = nullptr;
  }
}

void FreeEntryTexts(WebDataEntry* e) {
  ReleaseAtom(&e->form_name);
  ReleaseAtom(&e->form_id);
  FreeBuf(&e->value);
  FreeBuf(&e->user_name);
  FreeBuf(&e->secret);
  FreeBuf(&e->note);
}

// Frees an entry whose pair links are gone.
void Destroy(WebDataStore* store, WebDataEntry* e) {
  // Has to come before the delete, or the partner would keep a pointer to freed memory.
  Dissolve(e);
  // A load in progress refers to its entries by slot. Emptying the slot keeps it from using this
  // entry after it is gone.
  if (store->load && e->load_slot >= 0 &&
      e->load_slot < int32_t(store->load->records.size()))
    store->load->records[size_t(e->load_slot)] = nullptr;
  Unlink(store, e);
  if (Counted(e->flags)) --store->count;
  WebDataGroup* g = e->group;
  if (g) {
    g->entries.erase(std::find(g->entries.begin(), g->entries.end(), e));
    // A group goes with its last entry. The group pointer must not be used after this.
    if (g->entries.empty()) RemoveGroup(store, g);
  }
  FreeEntryTexts(e);
  delete e;
}

// Auth entries are not log-ins in this sense, so they get no protection from eviction.
bool IsLogin(const WebDataEntry* e) {
  return e->kind == WD_KIND_INPUT && (e->password || e->user);
}

// The entry that goes when the count passes the limit.
WebDataEntry* Victim(WebDataStore* store) {
  // Goes from the oldest entry towards the newest. Halves of a log-in are spared in the first
  // round and given up in the second, when nothing else is counted. Null means that all entries
  // are marked or kept.
  for (WebDataEntry* e = store->least_recent; e; e = e->newer)
    if (Counted(e->flags) && !IsLogin(e)) return e;
  for (WebDataEntry* e = store->least_recent; e; e = e->newer)
    if (Counted(e->flags)) return e;
  return nullptr;
}

// ---- keys ----

bool IsAtomType(uint32_t type) {
  // Decides how a key holds a field: these types by a reference to an atom, the others by a copied
  // buffer. Store_KeyAdd and Store_KeyFree both rely on it, so a new type must be placed correctly
  // here.
  return type == WDK_URL || type == WDK_REALM || type == WDK_FORM_NAME || type == WDK_FORM_ID ||
         type == WDK_CONTROL;
}

intptr_t FieldOf(const WebDataKey* key, uint32_t type) {
  // The first field of a type wins. 0 can stand for absent because Store_KeyAdd refuses a zero
  // value.
  for (uint16_t i = 0; i < key->used; ++i)
    if (key->fields[i].type == type) return key->fields[i].value;
  return 0;
}

StrAtom SecondKeyOf(const WebDataKey* key) {
  // Realm and control name share the group's name slot; if a key has both, the one added first is
  // used.
  for (uint16_t i = 0; i < key->used; ++i)
    if (key->fields[i].type == WDK_REALM || key->fields[i].type == WDK_CONTROL)
      return reinterpret_cast<StrAtom>(key->fields[i].value);
  return nullptr;
}

// The texts a key gives a new entry of its kind.
struct Template {
  // The pointers are borrowed from the key, so a template must not outlive it. NewEntry takes
  // references and copies of its own.
  int kind;
  StrAtom form_name, form_id;
  StrBuf first;   // value or user name
  StrBuf second;  // kind 0: password
};

Template TemplateOf(const WebDataKey* key) {
  Template t{key->kind, nullptr, nullptr, nullptr, nullptr};
  if (t.kind == WD_KIND_INPUT) {
    t.form_name = reinterpret_cast<StrAtom>(FieldOf(key, WDK_FORM_NAME));
    t.form_id = reinterpret_cast<StrAtom>(FieldOf(key, WDK_FORM_ID));
    t.first = reinterpret_cast<StrBuf>(FieldOf(key, WDK_VALUE));
  } else {
    t.first = reinterpret_cast<StrBuf>(FieldOf(key, WDK_USER));
    t.second = reinterpret_cast<StrBuf>(FieldOf(key, WDK_PASSWORD));
  }
  return t;
}

// Tells whether two entries with the same first text are the same entry. A text missing on either
// side counts as equal: a key with form name "f" matches an entry that has none. Two different
// passwords for one user name make two entries.
bool FurtherTextsEqual(const Template& t, const WebDataEntry* e) {
  if (t.kind == WD_KIND_INPUT) {
    if (t.form_name && e->form_name && t.form_name != e->form_name) return false;
    if (t.form_id && e->form_id && t.form_id != e->form_id) return false;
    return true;
  }
  return !(t.second && e->secret && CompareBufs(t.second, e->secret) != 0);
}

WebDataEntry* NewEntry(const Template& t) {
  auto* e = new (std::nothrow) WebDataEntry;
  if (!e) return nullptr;
  e->kind = uint16_t(t.kind);
  bool ok = true;
  if (t.kind == WD_KIND_INPUT) {
    if (t.form_name) e->form_name = Str_AtomAddRef(t.form_name);
    if (t.form_id) e->form_id = Str_AtomAddRef(t.form_id);
    if (t.first) ok = (e->value = Str_BufDuplicate(t.first)) != nullptr;
  } else {
    if (t.first) ok = (e->user_name = Str_BufDuplicate(t.first)) != nullptr;
    if (ok && t.second) ok = (e->secret = Str_BufDuplicate(t.second)) != nullptr;
  }
  if (!ok) {
    // Gives back what was taken before the copy failed; the fields not yet filled are null and are
    // skipped.
    FreeEntryTexts(e);
    delete e;
    return nullptr;
  }
  return e;
}

// ---- candidates ----

// The first candidate of an index walk from the newest group on (or the
// oldest, backwards), or of the recency list.
WebDataEntry* FirstCandidate(WebDataStore* store, int32_t index, StrAtom key, bool backwards) {
  // A negative index means the recency list, where forwards runs from the newest entry to the
  // oldest.
  if (index < 0) return backwards ? store->least_recent : store->most_recent;
  const auto& groups = *store->groups;
  const size_t n = groups.size();
  for (size_t i = 0; i < n; ++i) {
    WebDataGroup* g = groups[backwards ? n - 1 - i : i];
    if (OnWalk(g, index, key) && !g->entries.empty())
      return backwards ? g->entries.back() : g->entries.front();
  }
  return nullptr;
}

WebDataEntry* NextCandidate(WebDataStore* store, WebDataEntry* e, int32_t index, StrAtom key,
                            bool backwards) {
  if (index < 0) return backwards ? e->newer : e->older;
  WebDataGroup* g = e->group;
  // The position is looked up anew at each step, so entries may be added or removed between steps.
  // The current entry itself must still exist.
  auto at = std::find(g->entries.begin(), g->entries.end(), e);
  if (!backwards && at + 1 != g->entries.end()) return *(at + 1);
  if (backwards && at != g->entries.begin()) return *(at - 1);
  const auto& groups = *store->groups;
  auto gi = std::find(groups.begin(), groups.end(), g);
  if (gi == groups.end()) return nullptr;
  if (!backwards) {
    // The group's entries are used up, so the walk goes on with the next group that belongs to it
    // and skips the others.
    for (++gi; gi != groups.end(); ++gi)
      if (OnWalk(*gi, index, key) && !(*gi)->entries.empty()) return (*gi)->entries.front();
  } else {
    while (gi != groups.begin()) {
      --gi;
      if (OnWalk(*gi, index, key) && !(*gi)->entries.empty()) return (*gi)->entries.back();
    }
  }
  return nullptr;
}

bool PrefixPasses(WebDataStore* store, WebDataEntry* e, const std::vector<uint8_t>& prefix) {
  // Decoding changes the entry for good, not just for this test. An entry that cannot be decoded,
  // for want of a key for instance, is passed over.
  if ((e->flags & WDF_ENCIPHERED) && !Store_DecodeEntry(store, e)) return false;
  return StartsWith(Wd_FirstText(e), prefix);
}

bool FieldPasses(const WebDataKeyField& f, const WebDataEntry* e, uint16_t match) {
  const auto atom = reinterpret_cast<StrAtom>(f.value);
  switch (f.type) {
    case WDK_REALM:
    case WDK_CONTROL:
      return e->group->name == atom;
    case WDK_FORM_NAME:
      // Stricter than a cursor step: when the key names a form, an entry without a form name fails
      // here but passes there. The same goes for the form id.
      return e->kind == WD_KIND_INPUT && e->form_name && e->form_name == atom;
    case WDK_FORM_ID:
      return e->kind == WD_KIND_INPUT && e->form_id && e->form_id == atom;
    case WDK_URL:
      return e->group->url && Store_UrlApplies(e->group->url, atom, match);
    default:
      // Value, user name and password in a key do not narrow a search; a text is matched through
      // the prefix.
      return true;
  }
}

// A cursor step's test of a candidate against the entry the cursor is on.
bool StepPasses(WebDataCursor* c, WebDataEntry* e) {
  // Within one group URL and name are the same for all entries, so these two tests are needed only
  // when the step leaves the group.
  const bool other_group = e->group != c->group;
  if ((c->match & WDM_URL) && other_group) {
    if (!e->group->url || !c->url || !Store_UrlApplies(e->group->url, c->url, c->match))
      return false;
  }
  if ((c->match & WDM_NAME) && other_group && e->group->name != c->name) return false;
  // An entry without a form name passes whatever the cursor holds. One with a form name fails if
  // the cursor's entry has none.
  if ((c->match & WDM_FORM_NAME) && e->kind == WD_KIND_INPUT && e->form_name &&
      e->form_name != c->form_name)
    return false;
  if ((c->match & WDM_FORM_ID) && e->kind == WD_KIND_INPUT && e->form_id &&
      e->form_id != c->form_id)
    return false;
  if (c->match & WDM_PREFIX) {
    if ((e->flags & WDF_ENCIPHERED) && !Store_DecodeEntry(c->store, e)) return false;
    StrBuf text = Wd_FirstText(e);
    // An entry with no first text passes here, whereas Store_FindFirst rejects it.
    if (text && !StartsWith(text, c->prefix)) return false;
  }
  return true;
}

void MoveCursorTo(WebDataCursor* c, WebDataEntry* e) {
  // The cursor takes over the URL and name of the group it enters, so the next step is tested
  // against the entry reached and not against the first one. The index key is left alone and keeps
  // the walk on its original course.
  if (e->group != c->group) {
    c->group = e->group;
    SetAtom(&c->url, e->group->url);
    SetAtom(&c->name, e->group->name);
  }
  c->entry = e;
  SetAtom(&c->form_name, e->form_name);
  SetAtom(&c->form_id, e->form_id);
}

int Step(WebDataCursor* c, bool backwards) {
  if (!c || !c->entry) return 0;
  // Passes over candidates that fail. If none is left the cursor stays on its entry, so a caller
  // can still read it after a 0.
  for (WebDataEntry* e = NextCandidate(c->store, c->entry, c->index, c->index_key, backwards); e;
       e = NextCandidate(c->store, e, c->index, c->index_key, backwards)) {
    if (StepPasses(c, e)) {
      MoveCursorTo(c, e);
      return 1;
    }
  }
  return 0;
}

}  // namespace

StrBuf Wd_FirstText(const WebDataEntry* entry) {
  // The text by which a group is sorted and prefixes are matched: the value of an input entry, the
  // user name of an auth entry.
  return entry->kind == WD_KIND_INPUT ? entry->value : entry->user_name;
}

// ---- Store life ----

int Store_InitWebData(WebDataStore* store) {
  // Overwrites the store without freeing anything, so one that is in use has to go through
  // Store_TermWebData first.
  if (!store) return 0;
  *store = WebDataStore{};
  store->groups = new (std::nothrow) std::vector<WebDataGroup*>;
  return store->groups ? 1 : 0;
}

void Store_TermWebData(WebDataStore* store) {
  if (!store) return;
  // Unlinking moves most_recent on, which is what ends the loop. Pair links are simply dropped, as
  // the partners are freed too, and the groups' lists are not kept up because the groups go right
  // after.
  while (store->most_recent) {
    WebDataEntry* e = store->most_recent;
    e->pair_count = 0;
    e->password = e->user = nullptr;
    Unlink(store, e);
    FreeEntryTexts(e);
    delete e;
  }
  if (store->groups) {
    for (WebDataGroup* g : *store->groups) FreeGroup(g);
    delete store->groups;
  }
  delete store->digest;
  FreeBuf(&store->key);
  delete store->load;
  *store = WebDataStore{};
}

void Store_SetDigestCallbacks(WebDataStore* store, WebDataDigestFn digest, WebDataEncodeFn encode,
                              WebDataDecodeFn decode) {
  if (!store) return;
  store->digest_fn = digest;
  store->encode_fn = encode;
  store->decode_fn = decode;
}

namespace {

bool DigestOf(const WebDataStore* store, const char* key, int32_t length,
              std::vector<uint8_t>* out) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(key);
  // Called twice: without an output buffer the callback reports the size, then it fills the
  // buffer. A size that differs between the two calls is a failure.
  const int32_t size = store->digest_fn(bytes, length, nullptr);
  if (size <= 0) return false;
  out->assign(size_t(size), 0);
  return store->digest_fn(bytes, length, out->data()) == size;
}

}  // namespace

int Store_CheckDataDigest(WebDataStore* store, const char* key, int32_t length) {
  // Refuses once a key is held, even if it is the same key; replacing it is the task of
  // Store_ChangeKey.
  if (!store || !store->digest_fn || store->key || !key || length < 0) return 0;
  std::vector<uint8_t> digest;
  if (!DigestOf(store, key, length, &digest)) return 0;
  if (store->digest && *store->digest != digest) return 0;
  // Copied before the digest is stored, so running out of memory leaves the store as it was.
  StrBuf copy = Str_BufFromBytes(key, length);
  if (!copy) return 0;
  // A store without a digest accepts any key, and that key sets the digest for all later checks.
  if (!store->digest) {
    store->digest = new (std::nothrow) std::vector<uint8_t>(std::move(digest));
    if (!store->digest) {
      Mem_FreeBuffer(copy);
      return 0;
    }
  }
  store->key = copy;
  return 1;
}

int Store_ChangeKey(WebDataStore* store, const char* old_key, int32_t old_length,
                    const char* new_key, int32_t new_length) {
  if (!store || !store->digest_fn || !store->digest || !old_key || old_length < 0 || !new_key ||
      new_length < 0)
    return 0;
  std::vector<uint8_t> old_digest, new_digest;
  // The old key has to prove itself by its digest even if the store is already unlocked.
  if (!DigestOf(store, old_key, old_length, &old_digest) || old_digest != *store->digest) return 0;
  if (!DigestOf(store, new_key, new_length, &new_digest)) return 0;
  // Allocated before any entry is decoded, so that this failure costs nothing.
  StrBuf new_copy = Str_BufFromBytes(new_key, new_length);
  if (!new_copy) return 0;
  // A locked store takes the old key for the time of decoding. The flag makes sure a failure locks
  // it again.
  bool borrowed = false;
  if (!store->key) {
    store->key = Str_BufFromBytes(old_key, old_length);
    if (!store->key) {
      Mem_FreeBuffer(new_copy);
      return 0;
    }
    borrowed = true;
  }
  bool ok = true;
  // All enciphered entries must be read while the old key is still there, since the new one could
  // not decode them. If one fails the change is called off; those decoded before it stay decoded,
  // and the old digest stays valid.
  for (WebDataEntry* e = store->most_recent; e && ok; e = e->older)
    if (e->flags & WDF_ENCIPHERED) ok = Store_DecodeEntry(store, e) != 0;
  if (!ok) {
    if (borrowed) FreeBuf(&store->key);
    Mem_FreeBuffer(new_copy);
    return 0;
  }
  FreeBuf(&store->key);
  store->key = new_copy;
  *store->digest = std::move(new_digest);
  return 1;
}

// ---- Keys ----

int Store_KeyInit(WebDataKey* key, int32_t capacity) {
  // The upper bound is what the 16-bit capacity field can hold. Capacity 0 gives a usable key that
  // refuses every field. Fields from an earlier use are not freed here.
  if (!key || capacity < 0 || capacity > 0xFFFF) return 0;
  *key = WebDataKey{};
  if (capacity > 0) {
    key->fields = new (std::nothrow) WebDataKeyField[size_t(capacity)];
    if (!key->fields) return 0;
  }
  key->capacity = uint16_t(capacity);
  return 1;
}

int Store_KeyAdd(WebDataKey* key, intptr_t value, uint32_t type) {
  if (!key || !value || key->used >= key->capacity) return 0;
  // Stays -1 for types that fit both kinds. URL, realm and value leave the kind open, so a key
  // with only these can search but is refused by Wd_AddEntry.
  int16_t kind = -1;
  if (type == WDK_USER || type == WDK_PASSWORD) kind = WD_KIND_AUTH;
  if (type == WDK_FORM_NAME || type == WDK_FORM_ID || type == WDK_CONTROL) kind = WD_KIND_INPUT;
  if (kind >= 0 && key->kind >= 0 && key->kind != kind) return 0;
  intptr_t held;
  if (IsAtomType(type)) {
    // The key holds its own reference or copy, so the caller may release its value right after the
    // call.
    held = reinterpret_cast<intptr_t>(Str_AtomAddRef(reinterpret_cast<StrAtom>(value)));
  } else {
    StrBuf copy = Str_BufDuplicate(reinterpret_cast<StrBuf>(value));
    if (!copy) return 0;
    held = reinterpret_cast<intptr_t>(copy);
  }
  // Set only after the copy succeeded, so a failed add does not commit the key to a kind.
  if (kind >= 0) key->kind = kind;
  key->fields[key->used++] = {type, held};
  return 1;
}

void Store_KeyFree(WebDataKey* key) {
  if (!key) return;
  // Mirrors Store_KeyAdd field by field. The key is empty afterwards, so freeing it a second time
  // does nothing.
  for (uint16_t i = 0; i < key->used; ++i) {
    if (IsAtomType(key->fields[i].type))
      Str_AtomRelease(reinterpret_cast<StrAtom>(key->fields[i].value));
    else
      Mem_FreeBuffer(reinterpret_cast<StrBuf>(key->fields[i].value));
  }
  delete[] key->fields;
  *key = WebDataKey{};
}

// ---- Entries ----

WebDataEntry* Wd_AddEntry(WebDataStore* store, const WebDataKey* key, int append, uint16_t flags,
                          int* out_ok) {
  *out_ok = 0;
  if (!store || !store->groups || !key) return nullptr;
  // The kind decides which texts a new entry gets, so a key whose fields settled none cannot be
  // added.
  if (key->kind != WD_KIND_AUTH && key->kind != WD_KIND_INPUT) return nullptr;
  const auto url = reinterpret_cast<StrAtom>(FieldOf(key, WDK_URL));
  const StrAtom name = SecondKeyOf(key);
  const Template t = TemplateOf(key);
  auto& groups = *store->groups;
  // The group.
  WebDataGroup* group = nullptr;
  for (size_t i = 0; i < groups.size(); ++i) {
    // Searches from the end where the group would be inserted: the front for new data, the back
    // when appending.
    WebDataGroup* g = groups[append ? groups.size() - 1 - i : i];
    // A key without a realm or control name takes the first group with its URL, whatever that
    // group's name is.
    if (g->url == url && (!name || g->name == name)) {
      group = g;
      break;
    }
  }
  bool new_group = false;
  if (!group) {
    group = new (std::nothrow) WebDataGroup;
    if (!group) return nullptr;
    group->url = url ? Str_AtomAddRef(url) : nullptr;
    group->name = name ? Str_AtomAddRef(name) : nullptr;
    try {
      if (append)
        groups.push_back(group);
      else
        groups.insert(groups.begin(), group);
    } catch (const std::bad_alloc&) {
      // The insertion failed, so the group is in no list yet and RemoveGroup would not find it.
      FreeGroup(group);
      return nullptr;
    }
    new_group = true;
  }
  // The place among the group's entries of the same kind.
  size_t at = 0;
  WebDataEntry* existing = nullptr;
  // Finds the sorted place. With "al" and "bob" present, "alice" passes "al", stops at "bob" and
  // goes in at index 1. Entries of the other kind or without a first text are stepped over; if
  // nothing is greater, the place is the end.
  for (; at < group->entries.size(); ++at) {
    WebDataEntry* e = group->entries[at];
    StrBuf first = Wd_FirstText(e);
    if (e->kind != t.kind || !first || !t.first) continue;
    const int c = CompareBufs(first, t.first);
    if (c < 0) continue;
    // Equal first texts whose further texts differ are separate entries, and the new one goes in
    // front of the old.
    if (c == 0 && FurtherTextsEqual(t, e)) existing = e;
    break;
  }
  WebDataEntry* entry = existing;
  if (!entry) {
    entry = NewEntry(t);
    if (entry) {
      try {
        group->entries.insert(group->entries.begin() + ptrdiff_t(at), entry);
      } catch (const std::bad_alloc&) {
        FreeEntryTexts(entry);
        delete entry;
        entry = nullptr;
      }
    }
    if (!entry) {
      // Only a group made by this call is taken back; one found earlier has entries of its own.
      if (new_group) RemoveGroup(store, group);
      return nullptr;
    }
    entry->group = group;
    entry->flags = flags;
    if (Counted(flags)) ++store->count;
  } else {
    // An existing entry is taken out of the recency list to be linked again at the proper end. The
    // new flags are added to those it has, none are cleared.
    Unlink(store, entry);
    SetFlags(store, entry, uint16_t(entry->flags | flags));
  }
  if (append)
    LinkTail(store, entry);
  else
    LinkHead(store, entry);
  *out_ok = 1;
  // Checked after linking, so the new entry can be the victim itself: one appended to a full store
  // is the least recent and may go at once.
  if (store->count > store->limit) {
    WebDataEntry* victim = Victim(store);
    if (victim) {
      // Worked out before the deletion, as the victim may be freed by it. With more than one pair
      // link the deletion only lowers the count and the entry lives on. For an entry that is gone
      // the function returns null while out_ok stays 1.
      const bool gone = victim == entry && victim->pair_count <= 1;
      Store_DeleteEntry(store, victim);
      if (gone) return nullptr;
    }
  }
  return entry;
}

int Store_AddEntry(WebDataStore* store, const WebDataKey* key) {
  int ok = 0;
  // Success is read from ok and not from the pointer, which is also null when the entry was added
  // and evicted straight away.
  Wd_AddEntry(store, key, 0, 0, &ok);
  return ok;
}

int Store_AppendEntry(WebDataStore* store, const WebDataKey* key) {
  int ok = 0;
  Wd_AddEntry(store, key, 1, 0, &ok);
  return ok;
}

void Store_DeleteEntry(WebDataStore* store, WebDataEntry* entry) {
  if (!store || !entry) return;
  // The pair count acts as a reference count for input entries. One that is the password of one
  // entry and the user name of another has 2, so the first call only lowers it to 1 and the entry
  // stays, links included.
  if (entry->kind == WD_KIND_INPUT && entry->pair_count > 0) {
    --entry->pair_count;
    if (entry->pair_count > 0) return;
  }
  Destroy(store, entry);
}

void Store_DeleteChain(WebDataStore* store, WebDataEntry* entry) {
  while (store && entry) {
    // Read before the deletion, which may free the entry and cuts its links.
    WebDataEntry* next = entry->password;
    if (next == entry) next = nullptr;
    Store_DeleteEntry(store, entry);
    entry = next;
  }
}

int Store_PairEntries(WebDataStore* store, WebDataEntry* user, WebDataEntry* password) {
  if (!store || !user || !password || user == password || user->kind != WD_KIND_INPUT ||
      password->kind != WD_KIND_INPUT)
    return 0;
  // Pairing the same two again changes nothing, so the counts do not grow. WDF_PAIRED is left to
  // the caller.
  if (user->password != password) {
    if (WebDataEntry* old = user->password) {
      if (old->user == user) old->user = nullptr;
      DropLink(old);
      DropLink(user);
    }
    user->password = password;
    ++user->pair_count;
  }
  if (password->user != user) {
    // Links stay two-way: a password belongs to one user name at a time.
    if (WebDataEntry* other = password->user) {
      // Say "u" holds the password and "v" takes it over: the count of "u" goes from 1 to 0, the
      // password's from 1 to 0 and back to 1 below, and "v" already got its 1 above.
      if (other->password == password) {
        other->password = nullptr;
        other->flags = uint16_t(other->flags & ~WDF_PAIRED);
        DropLink(other);
        DropLink(password);
      }
    }
    password->user = user;
    ++password->pair_count;
  }
  return 1;
}

void Store_DeletePair(WebDataStore* store, WebDataEntry* user) {
  if (!store || !user || !user->password) return;
  WebDataEntry* password = user->password;
  // The links are cut first, so that deleting the chain cannot reach back to the user name, which
  // stays in the store.
  if (password->user == user) password->user = nullptr;
  DropLink(password);
  DropLink(user);
  user->password = nullptr;
  user->flags = uint16_t(user->flags & ~WDF_PAIRED);
  Store_DeleteChain(store, password);
}

WebDataEntry* Store_PairedPassword(WebDataStore*, const WebDataEntry* entry) {
  return entry && entry->kind == WD_KIND_INPUT ? entry->password : nullptr;
}

WebDataEntry* Store_PairedUser(WebDataStore*, const WebDataEntry* entry) {
  return entry && entry->kind == WD_KIND_INPUT ? entry->user : nullptr;
}

int Store_SetAuthNote(WebDataStore* store, WebDataEntry* entry, const char* text) {
  if (!store || !entry || !text || entry->kind != WD_KIND_AUTH) return 0;
  // The new text is copied before the old note is freed, so a failed copy keeps the old one.
  StrBuf copy = Str_BufFromCStr(text);
  if (!copy) return 0;
  FreeBuf(&entry->note);
  entry->note = copy;
  return 1;
}

int Store_MarkEntry(WebDataStore* store, WebDataEntry* entry) {
  if (!store || !entry) return 0;
  const int was = (entry->flags & WDF_MARKED) != 0;
  // Marking implies keeping, and Store_UnmarkEntry does not undo that part. The result tells only
  // whether the mark is new.
  SetFlags(store, entry, uint16_t((entry->flags & ~WDF_TRANSIENT) | WDF_MARKED | WDF_KEPT));
  return was ? 0 : 1;
}

int Store_KeepEntry(WebDataStore* store, WebDataEntry* entry) {
  if (!store || !entry) return 0;
  const int was = (entry->flags & WDF_KEPT) != 0;
  SetFlags(store, entry, uint16_t((entry->flags & ~WDF_TRANSIENT) | WDF_KEPT));
  return was ? 0 : 1;
}

int Store_SetTransient(WebDataStore* store, WebDataEntry* entry) {
  if (!store || !entry) return 0;
  const int was = (entry->flags & WDF_TRANSIENT) != 0;
  // Dropping the mark and the kept flag makes the entry count again, so the count can pass the
  // limit here; eviction waits for the next add.
  SetFlags(store, entry, uint16_t((entry->flags & ~kUncounted) | WDF_TRANSIENT));
  return was ? 0 : 1;
}

int Store_SetEnciphered(WebDataStore* store, WebDataEntry* entry) {
  if (!store || !entry) return 0;
  const int was = (entry->flags & WDF_ENCIPHERED) != 0;
  // Sets the flag only. The texts must already be in enciphered form, as the next decode will
  // treat them so.
  entry->flags |= WDF_ENCIPHERED;
  return was ? 0 : 1;
}

void Store_UnmarkEntry(WebDataStore* store, WebDataEntry* entry) {
  if (store && entry) SetFlags(store, entry, uint16_t(entry->flags & ~WDF_MARKED));
}

void Store_UnkeepEntry(WebDataStore* store, WebDataEntry* entry) {
  if (store && entry) SetFlags(store, entry, uint16_t(entry->flags & ~WDF_KEPT));
}

void Store_ClearTransient(WebDataStore*, WebDataEntry* entry) {
  // Written directly instead of through SetFlags, because this flag has no influence on the count.
  if (entry) entry->flags = uint16_t(entry->flags & ~WDF_TRANSIENT);
}

void Store_ClearEnciphered(WebDataStore*, WebDataEntry* entry) {
  if (entry) entry->flags = uint16_t(entry->flags & ~WDF_ENCIPHERED);
}

int Store_DecodeEntry(WebDataStore* store, WebDataEntry* entry) {
  if (!store || !entry) return 0;
  // A plain entry is a success even without a key, so callers need not test the flag first.
  if (!(entry->flags & WDF_ENCIPHERED)) return 1;
  if (!store->decode_fn || !store->key) return 0;
  // Input entries have one text to decode, auth entries two. Form names and the note are not
  // touched.
  StrBuf* slots[2] = {entry->kind == WD_KIND_INPUT ? &entry->value : &entry->user_name,
                      entry->kind == WD_KIND_INPUT ? nullptr : &entry->secret};
  StrBuf made[2] = {nullptr, nullptr};
  const auto* key = reinterpret_cast<const uint8_t*>(Text(store->key));
  // Both texts are decoded before either is replaced. If the password fails after the user name
  // succeeded, the entry is left wholly enciphered and not half readable.
  for (int i = 0; i < 2; ++i) {
    if (!slots[i] || !*slots[i]) continue;
    made[i] = store->decode_fn(reinterpret_cast<const uint8_t*>(Text(*slots[i])),
                               Str_BufLength(*slots[i]), key, Str_BufLength(store->key));
    if (!made[i]) {
      for (StrBuf& m : made) FreeBuf(&m);
      return 0;
    }
  }
  for (int i = 0; i < 2; ++i) {
    if (!made[i]) continue;
    // From here nothing can fail. The buffers made by the callback now belong to the entry, and
    // the flag is cleared last.
    FreeBuf(slots[i]);
    *slots[i] = made[i];
  }
  entry->flags = uint16_t(entry->flags & ~WDF_ENCIPHERED);
  return 1;
}

// ---- Cursor ----

int Store_UrlApplies(StrAtom stored, StrAtom searched, uint16_t match) {
  if (!stored || !searched) return 0;
  const char* g = Str_AtomText(stored);
  const char* s = Str_AtomText(searched);
  const int32_t gl = Str_AtomLength(stored), sl = Str_AtomLength(searched);
  // Without the directory flag the stored URL must be the beginning of the searched one, byte by
  // byte, so a longer stored URL does not apply.
  if (!(match & WDM_URL_DIRECTORY)) return sl >= gl && std::memcmp(s, g, size_t(gl)) == 0;
  UrlParts gp{}, sp{};
  Url_Parse(g, gl, &gp);
  Url_Parse(s, sl, &sp);
  // Only the hosts are compared, not scheme or port. The lengths are tested first, which also
  // keeps memcmp within both texts.
  if (gp.host.length != sp.host.length ||
      std::memcmp(gp.host.text, sp.host.text, size_t(gp.host.length)) != 0)
    return 0;
  // Ends up one past the last slash of the stored path: the path text /a/x.html gives 3, so /a/ is
  // what the searched path has to start with.
  int32_t dir = -1;
  for (int32_t i = 0; i < gp.path.length; ++i)
    if (gp.path.text[i] == '/') dir = i + 1;
  // With no slash there is no directory to narrow it down, and the entry applies to the whole
  // host.
  if (dir < 0) return 1;
  return sp.path.length >= dir && std::memcmp(sp.path.text, gp.path.text, size_t(dir)) == 0;
}

namespace {

// What a key searches: the match flags and the index walk.
struct Search {
  uint16_t match = 0;
  int32_t index = -1;
  StrAtom index_key = nullptr;
};

Search SearchOf(const WebDataKey* key, bool prefix) {
  Search s;
  for (uint16_t i = 0; i < key->used; ++i) {
    const auto atom = reinterpret_cast<StrAtom>(key->fields[i].value);
    switch (key->fields[i].type) {
      case WDK_URL:
        s.match |= WDM_URL;
        s.index = 0;
        s.index_key = atom;
        break;
      case WDK_REALM:
      case WDK_CONTROL:
        s.match |= WDM_NAME;
        // A URL takes the index over a name in whatever order the fields were added. The name is
        // then still tested, but does not guide the walk.
        if (s.index != 0) {
          s.index = 1;
          s.index_key = atom;
        }
        break;
      case WDK_FORM_NAME:
        s.match |= WDM_FORM_NAME;
        break;
      case WDK_FORM_ID:
        s.match |= WDM_FORM_ID;
        break;
      default:
        break;
    }
  }
  // With neither URL nor name the walk follows the recency list, which is what the index of -1
  // stands for.
  if (!(s.match & (WDM_URL | WDM_NAME))) s.match |= WDM_RECENCY;
  // Only the two flags for the kind of URL match come from the caller; the others follow from the
  // fields present.
  s.match |= key->match & (WDM_URL_PREFIX | WDM_URL_DIRECTORY);
  if (prefix) s.match |= WDM_PREFIX;
  return s;
}

WebDataCursor* NewCursor(WebDataStore* store, WebDataEntry* entry, uint16_t match, int32_t index,
                         StrAtom index_key, const char* prefix, int32_t length) {
  auto* c = new (std::nothrow) WebDataCursor{store, nullptr, nullptr, nullptr, nullptr, nullptr,
                                             nullptr, match, index, index_key, {}};
  if (!c) return nullptr;
  if (prefix && length > 0) {
    try {
      c->prefix.assign(prefix, prefix + length);
    } catch (const std::bad_alloc&) {
      // A plain delete is enough here, as the cursor holds no atom references yet.
      delete c;
      return nullptr;
    }
  }
  MoveCursorTo(c, entry);
  return c;
}

}  // namespace

WebDataEntry* Store_FindFirst(WebDataStore* store, const WebDataKey* key, const char* prefix,
                              int32_t length, uint16_t* out_match) {
  if (!store || !store->groups || !key) return nullptr;
  // An empty prefix that is not null still counts as one: it sets the prefix flag, has enciphered
  // entries decoded and rejects entries without a text.
  const bool has_prefix = prefix != nullptr && length >= 0;
  const Search s = SearchOf(key, has_prefix);
  // Filled in before the search, so it is set even if nothing is found. It is meant for the match
  // argument of Store_OpenCursor.
  if (out_match) *out_match = s.match;
  std::vector<uint8_t> bytes;
  if (has_prefix) bytes.assign(prefix, prefix + length);
  for (WebDataEntry* e = FirstCandidate(store, s.index, s.index_key, false); e;
       e = NextCandidate(store, e, s.index, s.index_key, false)) {
    bool ok = true;
    for (uint16_t i = 0; i < key->used && ok; ++i) ok = FieldPasses(key->fields[i], e, key->match);
    // Tested last, since it may have to decode the entry; entries that fail on a field are left as
    // they are.
    if (ok && has_prefix) ok = PrefixPasses(store, e, bytes);
    if (ok) return e;
  }
  return nullptr;
}

WebDataCursor* Store_OpenCursor(WebDataStore* store, WebDataEntry* entry, uint16_t match,
                                const char* prefix, int32_t length) {
  if (!store || !entry) return nullptr;
  // The walk the match flags chose: the URL index, the name index or the
  // recency list, keyed by the entry's own group.
  int32_t index = -1;
  StrAtom index_key = nullptr;
  // Prefers the URL over the name just as SearchOf does, so that the cursor continues the kind of
  // walk that found the entry.
  if (match & WDM_URL) {
    index = 0;
    index_key = entry->group->url;
  } else if (match & WDM_NAME) {
    index = 1;
    index_key = entry->group->name;
  }
  WebDataCursor* c = NewCursor(store, entry, match, index, nullptr, prefix, length);
  // The walk follows the first group's key; the cursor holds it.
  if (c && index_key) c->index_key = Str_AtomAddRef(index_key);
  return c;
}

int Store_CursorNext(WebDataCursor* cursor) {
  return Step(cursor, false);
}

int Store_CursorPrev(WebDataCursor* cursor) {
  return Step(cursor, true);
}

int Store_CursorSkipToMarked(WebDataCursor* cursor) {
  if (!cursor || !cursor->entry) return 0;
  for (;;) {
    // The current entry is tested first, so a cursor already on a marked one does not move. To
    // reach the next one, call Store_CursorNext before calling this again. On failure the cursor
    // rests on the last entry it reached.
    if (cursor->entry->flags & WDF_MARKED) return 1;
    if (!Store_CursorNext(cursor)) return 0;
  }
}

int Store_CursorToPassword(WebDataCursor* cursor) {
  if (!cursor || !cursor->entry || !cursor->entry->password) return 0;
  // Jumps along the pair link without the tests of a normal step. Later steps start from the
  // password's place and compare with its group.
  MoveCursorTo(cursor, cursor->entry->password);
  return 1;
}

int Store_CursorToUser(WebDataCursor* cursor) {
  if (!cursor || !cursor->entry || !cursor->entry->user) return 0;
  // The way back from a password to its user name, again without regard to the match flags.
  MoveCursorTo(cursor, cursor->entry->user);
  return 1;
}

void Store_CloseCursor(WebDataCursor* cursor) {
  if (!cursor) return;
  ReleaseAtom(&cursor->url);
  ReleaseAtom(&cursor->name);
  ReleaseAtom(&cursor->form_name);
  ReleaseAtom(&cursor->form_id);
  // Releases the cursor's references only; the entry and group it points to belong to the store.
  ReleaseAtom(&cursor->index_key);
  delete cursor;
}
