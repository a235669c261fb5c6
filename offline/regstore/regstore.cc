// The key/value tree and item lists. Every key's content size is the byte
// length of its chunk content in the file, kept exact by each change so the
// writer never has to measure.
#include "offline/regstore/regstore.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "offline/regstore/regstore_internal.h"
#include "port/files.h"

namespace {

// Keeps a tree of named keys, each with a list of typed values, and builds numbered item lists on
// top of it. Calls resolve a slash-separated path with WalkPath, find or make a value there, and
// change it. Each change then passes its size difference up through the parents with GrowKey and
// sets the changed flag. A view is a store without a tree of its own that starts its paths at a
// key of another store. Item lists store one multi-string value per item, named by its index,
// beside a count value.
constexpr int32_t kChunkHeader = 4;  // letter + 24-bit length
constexpr int32_t kDwordChunk = kChunkHeader + 4;
constexpr int32_t kCountChunk = kChunkHeader + 4;  // the 'i' count of a multi-string
constexpr char kCountName[] = "NumOfItems";
constexpr char kSwapName[] = "tmp";

// Rounds up to a multiple of 4: 5 becomes 8, while 8 and 0 stay as they are. The sum is done in 64
// bits so that adding 3 can't wrap.
int32_t Padded(int64_t n) {
  return int32_t((n + 3) & ~int64_t(3));
}

// A change through a view also marks the store that owns the tree. One step is enough, because
// Store_OpenRegView refuses to open a view on a view.
void MarkChanged(RegStore* store) {
  store->changed = 1;
  if (store->store) store->store->changed = 1;
}

// The store whose tree a call works on and the key its paths start from.
RegKey* StartKey(RegStore* store) {
  // A view that was cleared has no base, so callers must expect null here.
  return store->store ? store->base : &store->root;
}

// Applies the change to the key itself and to each ancestor up to the root. Delta is negative when
// something shrinks or goes.
void GrowKey(RegKey* key, int32_t delta) {
  for (; key; key = key->parent) key->size += delta;
}

// Takes a length because the name is usually a slice of a longer path with no terminator. The
// bytes must match exactly, so letter case counts.
RegKey* FindChild(RegKey* parent, const char* name, size_t length) {
  for (RegKey* k = parent->child; k; k = k->next)
    if (k->name.size() == length && memcmp(k->name.data(), name, length) == 0) return k;
  return nullptr;
}

// Cuts the leading and trailing "/" off a path.
void TrimPath(const char* path, const char** begin, const char** end) {
  // "//a/b/" becomes "a/b"; a path of slashes alone becomes an empty range. The results point into
  // the caller's string, and nothing is copied.
  const char* b = path;
  const char* e = path + strlen(path);
  while (b < e && *b == '/') ++b;
  while (e > b && e[-1] == '/') --e;
  *begin = b;
  *end = e;
}

// Puts the new key in front of its siblings. It neither looks for a duplicate name nor marks the
// store, so callers do both where needed.
RegKey* NewChild(RegKey* parent, const char* name, size_t length) {
  RegKey* key = new (std::nothrow) RegKey;
  if (!key) return nullptr;
  key->name.assign(name, length);
  key->parent = parent;
  key->next = parent->child;
  parent->child = key;
  // A key's size covers its content but not its own header, which the parent counts. For the name
  // "abc" the key starts at 8 and its parent grows by 12.
  key->size = Reg_NameChunkSize(int32_t(length));
  GrowKey(parent, key->size + kChunkHeader);
  return key;
}

// Resolves a path component by component; with create, missing keys are
// made on the way down.
RegKey* WalkPath(RegStore* store, const char* path, bool create) {
  if (!store || !path) return nullptr;
  RegKey* key = StartKey(store);
  if (!key) return nullptr;
  const char* begin;
  const char* end;
  TrimPath(path, &begin, &end);
  for (;;) {
    // Each pass takes the bytes up to the next slash: "a/b/c" finds "a", then "b" below it, and
    // returns "c", which has no slash after it.
    const char* slash = static_cast<const char*>(memchr(begin, '/', size_t(end - begin)));
    const char* stop = slash ? slash : end;
    RegKey* next = FindChild(key, begin, size_t(stop - begin));
    if (!next && create) {
      next = NewChild(key, begin, size_t(stop - begin));
      // Marked for each key made, so if a deeper one fails, the keys already added still count as
      // a change.
      if (next) MarkChanged(store);
    }
    if (!next) return nullptr;
    key = next;
    if (!slash) return key;
    begin = slash + 1;
  }
}

// On a match, link receives the address of the pointer that leads to the value, either the key's
// list head or the previous value's next. Writing through it unlinks the value without a second
// search.
RegValue* FindValue(RegKey* key, const char* name, RegValue*** link = nullptr) {
  RegValue** at = &key->values;
  for (; *at; at = &(*at)->next)
    if ((*at)->name == name) {
      if (link) *link = at;
      return *at;
    }
  return nullptr;
}

// A value of another type is treated like a missing one; a negative type accepts any. Nothing is
// created on the way.
RegValue* FindTyped(RegStore* store, const char* path, const char* name, int32_t type) {
  if (!name) return nullptr;
  RegKey* key = WalkPath(store, path, false);
  RegValue* v = key ? FindValue(key, name) : nullptr;
  return v && (type < 0 || v->type == type) ? v : nullptr;
}

// Brings a value's size up to date after its data changed.
void Resize(RegKey* key, RegValue* v) {
  // Call this after the data has changed but while v->size still holds the old figure, since the
  // difference between the two is what the ancestors need.
  int32_t size = Reg_ValueSize(v);
  GrowKey(key, size - v->size);
  v->size = size;
}

// Finds or makes the value to be set; a new value joins the key at its
// front with no data of the given type yet.
RegValue* ValueForSet(RegStore* store, const char* path, const char* name, int32_t type,
                      RegKey** out_key, bool* created) {
  *created = false;
  // Checked before the walk, because the walk creates missing keys.
  if (!store || !name || (store->store && !store->base)) return nullptr;
  RegKey* key = WalkPath(store, path, true);
  if (!key) return nullptr;
  *out_key = key;
  // Returned with its old type and data, so that the caller can compare them with the new data
  // before clearing anything.
  if (RegValue* v = FindValue(key, name)) return v;
  RegValue* v = new (std::nothrow) RegValue;
  if (!v) return nullptr;
  v->name = name;
  v->type = type;
  v->next = key->values;
  key->values = v;
  // The type must be set by now, as it decides which data is counted. A new dword named "abc"
  // measures 8 + 8 = 16, and its key grows by 20.
  v->size = Reg_ValueSize(v);
  GrowKey(key, v->size + kChunkHeader);
  *created = true;
  return v;
}

// Empties the storage of every type, so a value never keeps data of a type it no longer has. Sizes
// are left alone; the caller must follow with Resize.
void ResetData(RegValue* v, int32_t type) {
  v->type = type;
  v->number = 0;
  v->text.clear();
  v->text.shrink_to_fit();
  v->bytes.clear();
  v->bytes.shrink_to_fit();
  v->strings.clear();
  v->strings.shrink_to_fit();
}

void FreeValue(RegValue* v) {
  delete v;
}

// Leaves the key's size as it was, so it suits only keys that are about to go or whose size is
// reset afterwards.
void FreeValues(RegKey* key) {
  while (RegValue* v = key->values) {
    key->values = v->next;
    FreeValue(v);
  }
}

// Frees everything below key without recursion (a loaded file may nest
// keys deeper than the stack would allow): each key's children are spliced
// into the work list before the key goes.
void FreeKeyTree(RegKey* key) {
  // The key passed in is emptied but not deleted, because it may be the root, which is a member of
  // its store.
  FreeValues(key);
  RegKey* work = key->child;
  key->child = nullptr;
  while (work) {
    RegKey* k = work;
    work = k->next;
    if (RegKey* first = k->child) {
      // The children go in front of the remaining work: with A and B waiting and A holding A1 and
      // A2, the list becomes A1, A2, B. This must happen before A is deleted, since only A points
      // to them.
      RegKey* last = first;
      while (last->next) last = last->next;
      last->next = work;
      work = first;
    }
    FreeValues(k);
    delete k;
  }
}

// Unlinks a key from its parent's children and lowers its ancestors' sizes.
void UnlinkKey(RegKey* key) {
  // The key must have a parent, so the root can't be passed here.
  RegKey* parent = key->parent;
  for (RegKey** at = &parent->child; *at; at = &(*at)->next)
    if (*at == key) {
      *at = key->next;
      break;
    }
  // Uses the key's full size, so this must run before its contents are freed or changed.
  GrowKey(parent, -(key->size + kChunkHeader));
  key->next = nullptr;
  key->parent = nullptr;
}

bool SameData(const RegValue* v, int32_t type, const void* data, int32_t n) {
  if (v->type != type) return false;
  switch (type) {
    case REG_TYPE_DWORD:
      return v->number == *static_cast<const uint32_t*>(data);
    case REG_TYPE_STRING:
      return v->text == static_cast<const char*>(data);
    case REG_TYPE_BINARY:
      return int32_t(v->bytes.size()) == n &&
             (n == 0 || memcmp(v->bytes.data(), data, size_t(n)) == 0);
    case REG_TYPE_MULTI:
      // A multi-string is set by count alone, so an equal count is a match and the strings already
      // there are kept.
      return int32_t(v->strings.size()) == n;
  }
  return false;
}

int SetData(RegStore* store, const char* path, const char* name, int32_t type,
            const void* data, int32_t n) {
  // All arguments are checked before ValueForSet, which may add keys and a value to the tree.
  if (type < REG_TYPE_DWORD || type > REG_TYPE_MULTI || n < 0) return 0;
  if (type != REG_TYPE_MULTI && type != REG_TYPE_BINARY && !data) return 0;
  if (type == REG_TYPE_BINARY && n > 0 && !data) return 0;
  // Even an empty string takes 8 bytes, a header of 4 and a padded terminator of 4, so a larger
  // count could not fit in a chunk.
  if (type == REG_TYPE_MULTI && n > Reg_kMaxChunk / 8) return 0;
  RegKey* key = nullptr;
  bool created = false;
  RegValue* v = ValueForSet(store, path, name, type, &key, &created);
  if (!v) return 0;
  // Returns success without marking the store. A value just created must not stop here: a new,
  // empty string set to "" would match, and its creation would go unmarked.
  if (!created && SameData(v, type, data, n)) return 1;
  ResetData(v, type);
  try {
    switch (type) {
      case REG_TYPE_DWORD:
        v->number = *static_cast<const uint32_t*>(data);
        break;
      case REG_TYPE_STRING:
        v->text = static_cast<const char*>(data);
        break;
      case REG_TYPE_BINARY:
        if (n) v->bytes.assign(static_cast<const uint8_t*>(data),
                               static_cast<const uint8_t*>(data) + n);
        break;
      case REG_TYPE_MULTI:
        v->strings.resize(size_t(n));
        break;
    }
  } catch (const std::bad_alloc&) {
    // The value stays in the tree, empty and with the new type; its earlier data is gone. Its size
    // is still corrected, so the totals above it remain exact although the call fails.
    ResetData(v, type);
    Resize(key, v);
    MarkChanged(store);
    return 0;
  }
  Resize(key, v);
  MarkChanged(store);
  return 1;
}

// Gives plain decimal names such as "0" and "12". 16 bytes hold the longest 32-bit number with its
// sign and terminator.
std::string IndexName(int32_t index) {
  char name[16];
  snprintf(name, sizeof name, "%d", index);
  return name;
}

}  // namespace

// ---- Shared with the file code ----

int32_t Reg_NameChunkSize(int32_t length) {
  // Counts the header, the text and its terminator, padded: length 3 gives 4 + 4 = 8, length 4
  // gives 4 + 8 = 12.
  return kChunkHeader + Padded(int64_t(length) + 1);
}

// Leaves out the value's own header, which callers add when they change the key. A multi-string
// named "0" with two empty strings is 8 for the name, 4 + 8 for the header and count, and 2 * 8
// for the strings, 36 in all.
int32_t Reg_ValueSize(const RegValue* v) {
  int64_t size = Reg_NameChunkSize(int32_t(v->name.size()));
  switch (v->type) {
    case REG_TYPE_DWORD:
      size += kDwordChunk;
      break;
    case REG_TYPE_STRING:
      size += Reg_NameChunkSize(int32_t(v->text.size()));
      break;
    case REG_TYPE_BINARY:
      size += kChunkHeader + Padded(int64_t(v->bytes.size()));
      break;
    case REG_TYPE_MULTI:
      size += kChunkHeader + kCountChunk;
      for (const std::string& s : v->strings) size += Reg_NameChunkSize(int32_t(s.size()));
      break;
  }
  return int32_t(size);
}

RegKey* Reg_AddChildKey(RegKey* parent, const char* name, size_t length) {
  return NewChild(parent, name, length);
}

// Fill in the name, type and data first, because the size is measured here. The key takes
// ownership, and the value must come from new, as it is later deleted.
void Reg_AddValue(RegKey* key, RegValue* v) {
  v->next = key->values;
  key->values = v;
  v->size = Reg_ValueSize(v);
  GrowKey(key, v->size + kChunkHeader);
}

// ---- Store ----

int Store_InitRegStore(RegStore* store) {
  if (!store) return 0;
  store->checksum = 0;
  store->changed = 0;
  // Frees nothing, so a store that already holds a tree has to go through Store_ClearRegStore
  // first.
  store->root = RegKey{};
  store->store = nullptr;
  store->base = nullptr;
  store->files = {Store_RegFileOpen, Store_RegFileClose, Store_RegFileWrite, Store_RegFileRead,
                  Port_FileRename, Port_FileDelete};
  return 1;
}

void Store_ClearRegStore(RegStore* store) {
  if (!store) return;
  // A view doesn't own its keys, so it only lets go of its base. Later calls through it then find
  // no start key and fail.
  if (store->store) {
    store->base = nullptr;
    return;
  }
  FreeKeyTree(&store->root);
  // Freeing the tree doesn't lower the sizes on its way, so the root's is set to 0 here.
  store->root.size = 0;
  store->root.to_read = 0;
}

int32_t Store_RegStoreFileSize(const RegStore* store) {
  // A view has no file of its own. For a store, the header added is the root chunk's.
  if (!store || store->store) return -1;
  return store->root.size + kChunkHeader;
}

int Store_RegStoreIsChanged(const RegStore* store) {
  return store && store->changed ? 1 : 0;
}

int Store_RegSetChecksum(RegStore* store, uint32_t flag) {
  if (!store || store->store) return 0;
  store->checksum = flag;
  return 1;
}

int Store_OpenRegView(RegStore* store, const char* path, RegStore* view) {
  if (!store || !view || store->store) return 0;
  // Creates the path if it is missing, which marks the store changed even if nothing is written
  // through the view.
  RegKey* key = WalkPath(store, path, true);
  if (!key) return 0;
  // Must come before the two assignments below, because it sets both fields to null. The view
  // keeps a plain pointer, so the store has to outlive it.
  Store_InitRegStore(view);
  view->store = store;
  view->base = key;
  return 1;
}

// ---- Keys ----

int Store_RegDeleteKey(RegStore* store, const char* path) {
  RegKey* key = WalkPath(store, path, false);
  if (!key || key == StartKey(store)) return 0;
  if (store->store) {
    // A view's base must outlive the view.
    for (RegKey* k = store->base; k; k = k->parent)
      if (k == key) return 0;
  }
  // Unlinking comes first because it needs the key's size and parent. FreeKeyTree then leaves the
  // key itself, which is deleted separately.
  UnlinkKey(key);
  FreeKeyTree(key);
  delete key;
  MarkChanged(store);
  return 1;
}

int Store_RegRenameKey(RegStore* store, const char* path, const char* new_name) {
  // A name with a slash could never be reached again, since paths are split there.
  if (!new_name || strchr(new_name, '/')) return 0;
  RegKey* key = WalkPath(store, path, false);
  if (!key || !key->parent) return 0;
  // Also refuses the key's present name, as the search finds the key itself.
  if (FindChild(key->parent, new_name, strlen(new_name))) return 0;
  // The copy is made before anything changes, and the swap below can't fail, so running out of
  // memory leaves the key as it was.
  std::string name;
  try {
    name = new_name;
  } catch (const std::bad_alloc&) {
    return 0;
  }
  // The name is part of the key's own content, so the change starts at the key and not at its
  // parent. "abc" to "abcd" goes from 8 to 12; "a" to "abc" changes nothing.
  int32_t delta = Reg_NameChunkSize(int32_t(name.size())) -
                  Reg_NameChunkSize(int32_t(key->name.size()));
  key->name.swap(name);
  GrowKey(key, delta);
  MarkChanged(store);
  return 1;
}

// ---- Values ----

int Store_RegGetDword(RegStore* store, const char* path, const char* name, uint32_t* out) {
  RegValue* v = FindTyped(store, path, name, REG_TYPE_DWORD);
  if (!v || !out) return 0;
  *out = v->number;
  return 1;
}

int Store_RegSetDword(RegStore* store, const char* path, const char* name, uint32_t number) {
  return SetData(store, path, name, REG_TYPE_DWORD, &number, 4);
}

int Store_RegGetString(RegStore* store, const char* path, const char* name,
                       const std::string** out) {
  // The caller gets a pointer into the value, not a copy. It is good only until the value is
  // changed or deleted.
  RegValue* v = FindTyped(store, path, name, REG_TYPE_STRING);
  if (!v || !out) return 0;
  *out = &v->text;
  return 1;
}

int Store_RegSetString(RegStore* store, const char* path, const char* name, const char* text) {
  return SetData(store, path, name, REG_TYPE_STRING, text, 0);
}

int Store_RegTakeString(RegStore* store, const char* path, const char* name, std::string* text) {
  std::string taken;
  // The caller's string is emptied even if the set then fails. A null text stores an empty string.
  if (text) taken.swap(*text);
  return SetData(store, path, name, REG_TYPE_STRING, taken.c_str(), 0);
}

int Store_RegGetBinary(RegStore* store, const char* path, const char* name,
                       const uint8_t** out_data, int32_t* out_length) {
  RegValue* v = FindTyped(store, path, name, REG_TYPE_BINARY);
  if (!v || !out_data || !out_length) return 0;
  *out_data = v->bytes.data();
  *out_length = int32_t(v->bytes.size());
  return 1;
}

int Store_RegSetBinary(RegStore* store, const char* path, const char* name,
                       const uint8_t* bytes, int32_t n) {
  return SetData(store, path, name, REG_TYPE_BINARY, bytes, n);
}

int Store_RegTakeBinary(RegStore* store, const char* path, const char* name,
                        std::vector<uint8_t>* buffer) {
  std::vector<uint8_t> taken;
  if (buffer) taken.swap(*buffer);
  // An empty buffer may have a null data pointer, which SetData accepts for binary data of length
  // 0.
  return SetData(store, path, name, REG_TYPE_BINARY, taken.data(), int32_t(taken.size()));
}

int Store_RegGetMultiCount(RegStore* store, const char* path, const char* name, int32_t* out) {
  RegValue* v = FindTyped(store, path, name, REG_TYPE_MULTI);
  if (!v || !out) return 0;
  *out = int32_t(v->strings.size());
  return 1;
}

int Store_RegSetMultiCount(RegStore* store, const char* path, const char* name, int32_t n) {
  RegValue* v = FindTyped(store, path, name, REG_TYPE_MULTI);
  // Returns 0 when the count is already right, unlike the other setters, which report success for
  // unchanged data. Store_ItemListAppend counts on this case.
  if (v && int32_t(v->strings.size()) == n) return 0;
  return SetData(store, path, name, REG_TYPE_MULTI, nullptr, n);
}

int Store_RegGetMultiItem(RegStore* store, const char* path, const char* name, int32_t index,
                          const std::string** out) {
  RegValue* v = FindTyped(store, path, name, REG_TYPE_MULTI);
  if (!v || !out || index < 0 || index >= int32_t(v->strings.size())) return 0;
  *out = &v->strings[size_t(index)];
  return 1;
}

int Store_RegSetMultiItem(RegStore* store, const char* path, const char* name, int32_t index,
                          const char* text) {
  std::string copy;
  try {
    copy = text ? text : "";
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return Store_RegTakeMultiItem(store, path, name, index, &copy);
}

int Store_RegTakeMultiItem(RegStore* store, const char* path, const char* name, int32_t index,
                           std::string* text) {
  // Never creates the value: Store_RegSetMultiCount has to make it first.
  RegKey* key = WalkPath(store, path, false);
  RegValue* v = key && name ? FindValue(key, name) : nullptr;
  if (!v || v->type != REG_TYPE_MULTI || index < 0 || index >= int32_t(v->strings.size()))
    return 0;
  std::string taken;
  // Taken only after the index is checked, so a refused call leaves the caller's text untouched.
  if (text) taken.swap(*text);
  std::string& slot = v->strings[size_t(index)];
  if (slot == taken) return 1;
  slot.swap(taken);
  Resize(key, v);
  MarkChanged(store);
  return 1;
}

int Store_RegGetValue(RegStore* store, const char* path, const char* name,
                      const void** out_data, int32_t* out_length, int32_t* out_type) {
  RegValue* v = FindTyped(store, path, name, -1);
  if (!v) return 0;
  const void* data = nullptr;
  int32_t length = 0;
  switch (v->type) {
    case REG_TYPE_DWORD:
      data = &v->number;
      length = 4;
      break;
    case REG_TYPE_STRING:
      data = v->text.c_str();
      length = int32_t(v->text.size());
      break;
    case REG_TYPE_BINARY:
      data = v->bytes.data();
      length = int32_t(v->bytes.size());
      break;
    case REG_TYPE_MULTI:
      // For a multi-string the length is the number of strings and the data pointer stays null;
      // the strings are read one by one with Store_RegGetMultiItem.
      length = int32_t(v->strings.size());
      break;
  }
  if (out_data) *out_data = data;
  if (out_length) *out_length = length;
  if (out_type) *out_type = v->type;
  return 1;
}

int Store_RegSetValue(RegStore* store, const char* path, const char* name, int32_t type,
                      const void* data, int32_t n) {
  // The data is ignored here, and an unchanged count returns 0, as in the direct call.
  if (type == REG_TYPE_MULTI) return Store_RegSetMultiCount(store, path, name, n);
  return SetData(store, path, name, type, data, n);
}

int Store_RegDeleteValue(RegStore* store, const char* path, const char* name) {
  RegKey* key = WalkPath(store, path, false);
  RegValue** link = nullptr;
  RegValue* v = key && name ? FindValue(key, name, &link) : nullptr;
  if (!v) return 0;
  *link = v->next;
  // Reads the size before the value is freed, and adds the header that the key counted for it.
  GrowKey(key, -(v->size + kChunkHeader));
  FreeValue(v);
  MarkChanged(store);
  return 1;
}

int Store_RegRenameValue(RegStore* store, const char* path, const char* old_name,
                         const char* new_name) {
  RegKey* key = WalkPath(store, path, false);
  if (!key || !old_name || !new_name) return 0;
  RegValue* v = FindValue(key, old_name);
  // Refuses a name already in use, the value's own included, so names within the key stay unique.
  // The item list code depends on this.
  if (!v || FindValue(key, new_name)) return 0;
  try {
    v->name = new_name;
  } catch (const std::bad_alloc&) {
    return 0;
  }
  Resize(key, v);
  MarkChanged(store);
  return 1;
}

// ---- Item lists ----

int Store_InitItemList(RegItemList* list, RegStore* store, int32_t fields) {
  if (!list) return 0;
  // Reset before the checks, so a list that fails to initialise has no store and the count call
  // reports -1.
  list->store = nullptr;
  list->fields = 0;
  if (!store || fields <= 0) return 0;
  list->store = store;
  list->fields = fields;
  return 1;
}

void Store_TermItemList(RegItemList* list) {
  if (list) list->store = nullptr;
}

namespace {

// The count as stored; -1 without a list.
int32_t StoredCount(RegItemList* list) {
  if (!list || !list->store) return -1;
  uint32_t count = 0;
  // A list without a count value is simply empty; the first append writes it.
  if (!Store_RegGetDword(list->store, "", kCountName, &count)) return 0;
  // A number above the signed range would turn negative in the cast, so it counts as no items.
  return count > 0x7FFFFFFF ? 0 : int32_t(count);
}

}  // namespace

int32_t Store_ItemListCount(RegItemList* list) {
  int32_t count = StoredCount(list);
  if (count <= 0) return count;
  // Every item is one value beside the count's own, so a damaged file's
  // count above that names items that cannot be there: walking millions of
  // them would hang whoever lists the items.
  const RegKey* key = WalkPath(list->store, "", false);
  int32_t values = 0;
  // Stops once one more value than the count has been seen, which is enough to confirm it. With a
  // count of 3 and four values the answer is 3; a count of 1000000 beside three values gives 2.
  for (const RegValue* v = key ? key->values : nullptr; v && values <= count; v = v->next) ++values;
  return values > 0 && count > values - 1 ? values - 1 : count;
}

int32_t Store_ItemListAppend(RegItemList* list) {
  int32_t count = Store_ItemListCount(list);
  if (count < 0 || count == 0x7FFFFFFF) return -1;
  const std::string name = IndexName(count);
  // A 0 here means either a failure or a value that already has this many fields. The loop below
  // tells them apart: writing a field fails when there is no such value.
  if (!Store_RegSetMultiCount(list->store, "", name.c_str(), list->fields)) {
    // A stale item under that name already has the right shape: empty it.
    for (int32_t f = 0; f < list->fields; ++f)
      if (!Store_RegSetMultiItem(list->store, "", name.c_str(), f, "")) return -1;
  }
  // The count is raised last, so an item becomes part of the list only when it is complete. If
  // that fails, the item is taken out again.
  if (!Store_RegSetDword(list->store, "", kCountName, uint32_t(count) + 1)) {
    Store_RegDeleteValue(list->store, "", name.c_str());
    return -1;
  }
  return count;
}

int Store_ItemListGetField(RegItemList* list, int32_t index, int32_t field,
                           const std::string** out) {
  int32_t count = StoredCount(list);
  // Without a list the count is -1, so each index is refused before list->fields is read.
  if (index < 0 || index >= count || field < 0 || field >= list->fields) return 0;
  return Store_RegGetMultiItem(list->store, "", IndexName(index).c_str(), field, out);
}

int Store_ItemListSetField(RegItemList* list, int32_t index, int32_t field, const char* text) {
  int32_t count = StoredCount(list);
  if (index < 0 || index >= count || field < 0 || field >= list->fields) return 0;
  return Store_RegSetMultiItem(list->store, "", IndexName(index).c_str(), field, text);
}

int Store_ItemListRemove(RegItemList* list, int32_t index) {
  int32_t count = Store_ItemListCount(list);
  if (index < 0 || index >= count) return 0;
  if (!Store_RegDeleteValue(list->store, "", IndexName(index).c_str())) return 0;
  // Works upwards, because a rename needs its target name to be free. Removing 1 of 4 items
  // deletes "1", then turns "2" into "1" and "3" into "2".
  for (int32_t i = index + 1; i < count; ++i)
    Store_RegRenameValue(list->store, "", IndexName(i).c_str(), IndexName(i - 1).c_str());
  return Store_RegSetDword(list->store, "", kCountName, uint32_t(count - 1));
}

int32_t Store_ItemListFind(RegItemList* list, int32_t start, int32_t field, const char* text) {
  int32_t count = Store_ItemListCount(list);
  if (!text || start < 0 || field < 0 || field >= list->fields) return -1;
  // To look for a further match, call again with the last result plus 1. Items whose field can't
  // be read are passed over.
  for (int32_t i = start; i < count; ++i) {
    const std::string* value = nullptr;
    if (Store_ItemListGetField(list, i, field, &value) && *value == text) return i;
  }
  return -1;
}

int Store_ItemListSwap(RegItemList* list, int32_t i, int32_t j) {
  int32_t count = StoredCount(list);
  if (i < 0 || j < 0 || i >= count || j >= count) return 0;
  // Needed as its own case: after the first rename below, the second would look for a name that is
  // gone, and the swap would fail.
  if (i == j) return 1;
  const std::string a = IndexName(i);
  const std::string b = IndexName(j);
  RegStore* s = list->store;
  // Only the names change places; the strings stay where they are. The spare name is needed
  // because a rename onto a used name is refused. If that name is itself in use, this first step
  // fails and nothing has changed.
  if (!Store_RegRenameValue(s, "", a.c_str(), kSwapName)) return 0;
  if (!Store_RegRenameValue(s, "", b.c_str(), a.c_str())) {
    Store_RegRenameValue(s, "", kSwapName, a.c_str());
    return 0;
  }
  if (!Store_RegRenameValue(s, "", kSwapName, b.c_str())) {
    // Undone in reverse order: the name a must be free again before the spare one can return to
    // it.
    Store_RegRenameValue(s, "", a.c_str(), b.c_str());
    Store_RegRenameValue(s, "", kSwapName, a.c_str());
    return 0;
  }
  return 1;
}
