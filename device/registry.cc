// Registry: in-memory key trees with a journal of unflushed changes, merged
// into the hive files under a file lock.
//
// Hive file, little-endian:
//   "LKSPHIVE", u32 version 1, u32 body length, body, u32 CRC-32 of the body
//   body = key record: u16 name length (units), name (UTF-16LE),
//          u32 value count, values: {u16 name length, name, u32 type,
//                                    u32 data length, data},
//          u32 subkey count, subkey records
#include "device/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "device/internal.h"

namespace {

// Both sides keep the name and data limits: SplitPath and RegSetValueExW refuse larger input, and
// ReadNode rejects a file that exceeds them. Raising one only for writing would make the next Load
// treat the whole hive as damaged. Name lengths must also stay below 65536, since PutName stores
// them in 16 bits.
constexpr size_t kMaxKeyName = 255;
constexpr size_t kMaxValueName = 16383;
constexpr size_t kMaxData = 1 << 20;
// Bounds ReadNode's recursion when a file is damaged. SplitPath applies the same number to the
// full path from the hive's root, not just to the subkey passed in.
constexpr int kMaxDepth = 512;
constexpr char kMagic[8] = {'L', 'K', 'S', 'P', 'H', 'I', 'V', 'E'};

struct Value {
  std::u16string name;        // as made
  uint32_t type;              // REG_*
  std::vector<uint8_t> data;  // exactly the bytes given
};

// Children are held by pointer, so adding a sibling may move the vector's storage but not the
// nodes, and a Node* taken earlier in the same tree stays good. Replacing the whole tree, as Load
// does, ends that.
struct Node {
  std::u16string name;                      // as made; empty for a hive's root
  std::vector<Value> values;                // in order of making
  std::vector<std::unique_ptr<Node>> keys;  // in order of making
};

using Path = std::vector<std::u16string>;

enum OpKind { OP_CREATE, OP_DELETE_KEY, OP_SET, OP_DELETE_VALUE };
// One change in replayable form. It names its key by path, not by node, so that Load can apply it
// to a tree freshly read from the file.
struct Op {
  OpKind kind;
  Path path;                  // the key, from the hive's root
  std::u16string name;        // value name (OP_SET, OP_DELETE_VALUE)
  uint32_t type = 0;          // OP_SET
  std::vector<uint8_t> data;  // OP_SET
};

struct Hive {
  explicit Hive(const char* f) : file(f) {}
  const char* file;         // file name in the registry folder
  std::string root;         // device root the state belongs to
  Node tree;                // the file's contents plus the journal
  std::vector<Op> journal;  // changes not yet flushed
  // All zero stands for "no file", which is also what Sync compares with when stat fails.
  struct stat seen {};      // identity of the file last read
  bool loaded = false;      // tree reflects the file
};

// The order must follow the HKEY_ constants: LookUpKey takes the distance from HKEY_CLASSES_ROOT
// as the index here.
Hive hives[3] = {Hive("classes.hive"), Hive("user.hive"), Hive("machine.hive")};

// A handle stores a path and is resolved again on each call, because Load may replace the nodes in
// between. So a handle whose key was deleted works again once a key of the same path is made.
struct OpenKey {
  int hive;   // index into hives
  Path path;  // from the hive's root
};

// Guards the hives, the handle table and the exit hook flag. OpenKeyPath, FlushAll and the
// exported functions that reach this state take it; the other helpers expect the caller to hold
// it.
std::recursive_mutex lock;
std::unordered_map<DevKey, OpenKey> open_keys;
DevKey next_key = 0x100;
bool exit_hook = false;

// ---- Reading and writing hive images ----

struct Reader {
  const uint8_t* p;
  size_t left;
  bool ok = true;
  // Failure is sticky: after one short read each later Take fails too and leaves its output alone.
  // Callers can therefore read several fields and test ok once.
  bool Take(void* out, size_t n) {
    if (!ok || left < n) return ok = false;
    std::memcpy(out, p, n);
    p += n, left -= n;
    return true;
  }
  uint32_t U32() {
    // Zeroed first, so a failed read yields 0 rather than stray bytes.
    uint8_t b[4] = {};
    Take(b, 4);
    // The top byte is widened before the shift because 0x80 << 24 does not fit a signed int.
    return b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24;
  }
  uint16_t U16() {
    uint8_t b[2] = {};
    Take(b, 2);
    return uint16_t(b[0] | b[1] << 8);
  }
  std::u16string Name(size_t limit) {
    size_t n = U16();
    // The length counts 16-bit units, so 4 units need 8 bytes. Checking before the string is made
    // keeps a bad length from causing an allocation.
    if (n > limit || n * 2 > left) {
      ok = false;
      return {};
    }
    std::u16string s(n, u'\0');
    for (auto& c : s) c = U16();
    return s;
  }
};

// Reads the fields in exactly the order WriteNode puts them; the two must change together. On
// false the node may be half filled, and ParseImage throws it away.
bool ReadNode(Reader& r, Node& node, int depth) {
  if (depth > kMaxDepth) return false;
  node.name = r.Name(kMaxKeyName);
  uint32_t values = r.U32();
  // A value record takes at least 10 bytes (2 name length, 4 type, 4 data length), so with 25
  // bytes left a count above 2 cannot be true and is refused before the loop.
  if (!r.ok || values > r.left / 10) return false;
  for (uint32_t i = 0; i < values && r.ok; ++i) {
    Value v;
    v.name = r.Name(kMaxValueName);
    v.type = r.U32();
    uint32_t size = r.U32();
    if (!r.ok || size > kMaxData || size > r.left) return false;
    // Copies straight from the buffer without Take, relying on the size check just above.
    v.data.assign(r.p, r.p + size);
    r.p += size, r.left -= size;
    // Lookups ignore case and stop at the first match, so a second value of the same name could
    // never be reached by name.
    for (const Value& other : node.values)
      if (Dev_EqualNoCase(other.name, v.name)) return false;
    node.values.push_back(std::move(v));
  }
  uint32_t keys = r.U32();
  // The same bound as for values: an empty key record is also 10 bytes (2 name length, 4 value
  // count, 4 subkey count).
  if (!r.ok || keys > r.left / 10) return false;
  for (uint32_t i = 0; i < keys && r.ok; ++i) {
    auto child = std::make_unique<Node>();
    // Only the root may be nameless. SplitPath drops empty names, so a nameless subkey could not
    // be opened.
    if (!ReadNode(r, *child, depth + 1) || child->name.empty()) return false;
    for (const auto& other : node.keys)
      if (Dev_EqualNoCase(other->name, child->name)) return false;
    node.keys.push_back(std::move(child));
  }
  return r.ok;
}

// Accepts an image only when it is whole: magic, version, exact length, checksum and a body used
// up to its last byte. *out is assigned only on success.
bool ParseImage(const uint8_t* data, size_t size, Node* out) {
  // 20 bytes are the 16 of the header plus the 4 of the CRC. A real image is longer: an empty root
  // takes 10 more, so an empty hive is 30 bytes.
  if (size < 20 || std::memcmp(data, kMagic, 8) != 0) return false;
  Reader head{data + 8, size - 8};
  uint32_t version = head.U32();
  uint32_t length = head.U32();
  // The length is compared with what is left before the subtraction, which would otherwise wrap
  // around. Exactly the 4 CRC bytes must follow the body.
  if (version != 1 || length > head.left || head.left - length != 4) return false;
  Reader tail{data + 16 + length, 4};
  uint32_t crc = tail.U32();
  if (crc != uint32_t(crc32(0, data + 16, length))) return false;
  Reader body{data + 16, length};
  Node node;
  if (!ReadNode(body, node, 0) || body.left != 0 || !node.name.empty()) return false;
  *out = std::move(node);
  return true;
}

void PutU16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
// Low half first: 0x12345678 goes out as 78 56 34 12, which Reader::U32 puts together again.
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  PutU16(out, v & 0xFFFF);
  PutU16(out, v >> 16);
}
void PutName(std::vector<uint8_t>& out, const std::u16string& s) {
  PutU16(out, uint32_t(s.size()));
  for (char16_t c : s) PutU16(out, c);
}

// Values and subkeys are written in the order they were made, so enumeration indexes survive a
// flush and reload.
void WriteNode(std::vector<uint8_t>& out, const Node& node) {
  PutName(out, node.name);
  PutU32(out, uint32_t(node.values.size()));
  for (const Value& v : node.values) {
    PutName(out, v.name);
    PutU32(out, v.type);
    PutU32(out, uint32_t(v.data.size()));
    out.insert(out.end(), v.data.begin(), v.data.end());
  }
  PutU32(out, uint32_t(node.keys.size()));
  for (const auto& child : node.keys) WriteNode(out, *child);
}

std::vector<uint8_t> MakeImage(const Node& tree) {
  std::vector<uint8_t> out(kMagic, kMagic + 8);
  PutU32(out, 1);
  // Holds the place of the body length, which is known only once the tree is written; the loop
  // below fills in bytes 12 to 15. An empty root gives 10, stored as 0A 00 00 00.
  PutU32(out, 0);
  WriteNode(out, tree);
  uint32_t length = uint32_t(out.size() - 16);
  for (int i = 0; i < 4; ++i) out[12 + i] = uint8_t(length >> (8 * i));
  PutU32(out, uint32_t(crc32(0, out.data() + 16, length)));
  return out;
}

// ---- Trees ----

Node* FindChild(Node& node, std::u16string_view name) {
  for (auto& child : node.keys)
    if (Dev_EqualNoCase(child->name, name)) return child.get();
  return nullptr;
}

// An empty path gives the tree's own root. The result points into the tree and must not outlive
// it.
Node* Walk(Node& tree, const Path& path) {
  Node* node = &tree;
  for (const auto& name : path)
    if (!(node = FindChild(*node, name))) return nullptr;
  return node;
}

Value* FindValue(Node& node, std::u16string_view name) {
  for (auto& v : node.values)
    if (Dev_EqualNoCase(v.name, name)) return &v;
  return nullptr;
}

// Applies one change; answers false when the key it needs is gone.
bool Apply(Node& tree, const Op& op) {
  switch (op.kind) {
    // Makes missing ancestors too and leaves existing keys as they are, so replaying it over a
    // file where another process already made the key does no harm.
    case OP_CREATE: {
      Node* node = &tree;
      for (const auto& name : op.path) {
        Node* child = FindChild(*node, name);
        if (!child) {
          node->keys.push_back(std::make_unique<Node>());
          child = node->keys.back().get();
          child->name = name;
        }
        node = child;
      }
      return true;
    }
    case OP_DELETE_KEY: {
      // The hive's root has no parent to be erased from.
      if (op.path.empty()) return false;
      Path parent(op.path.begin(), op.path.end() - 1);
      Node* node = Walk(tree, parent);
      if (!node) return false;
      for (size_t i = 0; i < node->keys.size(); ++i) {
        if (Dev_EqualNoCase(node->keys[i]->name, op.path.back())) {
          // Erasing the owning pointer frees the whole subtree, so subkeys and their values go
          // with the key.
          node->keys.erase(node->keys.begin() + long(i));
          return true;
        }
      }
      return false;
    }
    case OP_SET: {
      Node* node = Walk(tree, op.path);
      if (!node) return false;
      if (Value* v = FindValue(*node, op.name)) {
        // The stored name stays: setting "PATH" where "Path" exists changes type and data but not
        // the spelling.
        v->type = op.type;
        v->data = op.data;
      } else {
        node->values.push_back({op.name, op.type, op.data});
      }
      return true;
    }
    case OP_DELETE_VALUE: {
      Node* node = Walk(tree, op.path);
      if (!node) return false;
      for (size_t i = 0; i < node->values.size(); ++i) {
        if (Dev_EqualNoCase(node->values[i].name, op.name)) {
          node->values.erase(node->values.begin() + long(i));
          return true;
        }
      }
      return false;
    }
  }
  return false;
}

// ---- Files ----

std::string HivePath(const Hive& hive) {
  return hive.root + "/registry/" + hive.file;
}

// A flush renames a new file into place, which normally changes the inode; size and modification
// time also catch a reused inode number.
bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_ino == b.st_ino && a.st_dev == b.st_dev && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Reads the hive file into the tree, replaying the journal over it.
void Load(Hive& hive) {
  std::string path = HivePath(hive);
  Node tree;
  // Stays all zero when the file does not exist, which is not an error: the hive simply starts
  // empty.
  struct stat st {};
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd >= 0 || errno != ENOENT) {
    bool read_whole = false;
    // Identity is taken from the open descriptor, so it belongs to the bytes read here. If the
    // path is replaced meanwhile, the next Sync sees a difference and loads again.
    if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        size_t(st.st_size) < (size_t(1) << 30)) {
      std::vector<uint8_t> image(size_t(st.st_size));
      size_t done = 0;
      while (done < image.size()) {
        ssize_t n = read(fd, image.data() + done, image.size() - done);
        if (n <= 0) break;
        done += size_t(n);
      }
      read_whole = done == image.size() && ParseImage(image.data(), image.size(), &tree);
    }
    if (fd >= 0) close(fd);
    if (!read_whole) {
      // Keep the damaged file for inspection; start from an empty hive.
      tree = Node();
      rename(path.c_str(), (path + ".damaged").c_str());
      st = {};
    }
  }
  // Results are ignored on purpose of the merge: a change whose key another process has deleted
  // has nothing left to act on and drops out.
  for (const Op& op : hive.journal) Apply(tree, op);
  // The new tree replaces the old one, so every Node* into the old tree is dead after this.
  hive.tree = std::move(tree);
  hive.seen = st;
  hive.loaded = true;
}

// Writes the journal into the hive's file, merged with what other processes
// wrote there since.
uint32_t FlushHive(Hive& hive) {
  if (hive.journal.empty()) return ERROR_SUCCESS;
  std::string path = HivePath(hive);
  // The lock is a file of its own because the rename below replaces the hive file; a lock on the
  // hive would stay with the old inode and not hold off a process opening the new one.
  int lock_fd = open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_fd < 0) return ERROR_ACCESS_DENIED;
  while (flock(lock_fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  // Read again under the lock: another process may have flushed since the last Sync, and writing
  // the older tree would erase its changes.
  Load(hive);
  std::vector<uint8_t> image = MakeImage(hive.tree);
  std::string temp = path + ".new";
  uint32_t result = ERROR_ACCESS_DENIED;
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) {
    size_t done = 0;
    while (done < image.size()) {
      ssize_t n = write(fd, image.data() + done, image.size() - done);
      if (n <= 0 && errno != EINTR) break;
      if (n > 0) done += size_t(n);
    }
    // The data must reach the disk before the rename, or a crash could leave the hive's name on an
    // incomplete file.
    bool ok = done == image.size() && fsync(fd) == 0;
    close(fd);
    if (ok && rename(temp.c_str(), path.c_str()) == 0) {
      // Syncing the folder makes the rename itself durable.
      int dir = open((hive.root + "/registry").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (dir >= 0) {
        fsync(dir);
        close(dir);
      }
      // Cleared only after the rename; on failure the journal stays and a later flush tries again.
      hive.journal.clear();
      // Records our own file, still under the lock, so that the next Sync does not load it again.
      stat(path.c_str(), &hive.seen);
      result = ERROR_SUCCESS;
    } else {
      unlink(temp.c_str());
    }
  }
  flock(lock_fd, LOCK_UN);
  close(lock_fd);
  return result;
}

void FlushAll();

// Brings the tree up to date with the file and the current device root.
Hive& Sync(int index) {
  Hive& hive = hives[index];
  std::string root = Dev_GetRoot();
  if (hive.root != root) {
    if (!hive.root.empty()) FlushHive(hive);  // the previous root keeps its changes
    // A fresh Hive has loaded false, which forces the Load below for the new root.
    hive = Hive(hive.file);
    hive.root = root;
  }
  if (!exit_hook) {
    exit_hook = true;
    // Exit handlers run in reverse order of registration, so registering at first use, with the
    // globals already built, lets FlushAll run before they are destroyed.
    std::atexit(FlushAll);
  }
  struct stat st {};
  if (stat(HivePath(hive).c_str(), &st) != 0) st = {};
  // Reloading keeps unflushed changes, since Load replays the journal.
  if (!hive.loaded || !SameFile(st, hive.seen)) Load(hive);
  return hive;
}

uint32_t Flush(int index) {
  return FlushHive(Sync(index));
}

// Does not go through Sync: each hive is written under the root it was loaded for, whatever the
// current root is. A hive with an empty root was never used.
void FlushAll() {
  std::lock_guard<std::recursive_mutex> hold(lock);
  for (Hive& hive : hives)
    if (!hive.root.empty()) FlushHive(hive);
}

// ---- Keys ----

bool LookUpKey(DevKey key, OpenKey* out) {
  // The predefined roots need no opening; each maps to a hive with an empty path.
  if (key >= HKEY_CLASSES_ROOT && key <= HKEY_LOCAL_MACHINE) {
    *out = {int(key - HKEY_CLASSES_ROOT), {}};
    return true;
  }
  auto it = open_keys.find(key);
  if (it == open_keys.end()) return false;
  *out = it->second;
  return true;
}

// Splits a subkey path; answers false for a name that is too long.
bool SplitPath(const char16_t* subkey, Path* path) {
  if (!subkey) return true;
  std::u16string_view text(subkey, Dev_StrLen(subkey));
  size_t i = 0;
  while (i <= text.size()) {
    size_t end = text.find(u'\\', i);
    if (end == std::u16string_view::npos) end = text.size();
    std::u16string_view name = text.substr(i, end - i);
    if (name.size() > kMaxKeyName) return false;
    if (!name.empty()) path->emplace_back(name);
    i = end + 1;
  }
  return path->size() <= size_t(kMaxDepth);
}

// Resolves an open key to its node; sets *error when it is gone.
Node* KeyNode(DevKey key, OpenKey* where, uint32_t* error) {
  if (!LookUpKey(key, where)) {
    *error = ERROR_INVALID_HANDLE;
    return nullptr;
  }
  Node* node = Walk(Sync(where->hive).tree, where->path);
  if (!node) *error = ERROR_KEY_DELETED;
  return node;
}

DevKey AddKey(const OpenKey& where) {
  DevKey key;
  // Handles go up by 4 from 0x100 and start over before 0x7FFFFFF0; after that, numbers still open
  // are skipped.
  do {
    key = next_key;
    next_key += 4;
    if (next_key >= 0x7FFFFFF0u) next_key = 0x100;
  } while (open_keys.count(key));
  open_keys.emplace(key, where);
  return key;
}

// Applies the change to the tree first and journals it only if that worked, so failed calls leave
// nothing to replay.
uint32_t Change(int hive_index, Op op) {
  Hive& hive = Sync(hive_index);
  if (!Apply(hive.tree, op)) return ERROR_KEY_DELETED;
  hive.journal.push_back(std::move(op));
  // The 4097th entry triggers the flush. Its result is not passed on, as the change is already
  // made and stays journaled if writing fails.
  if (hive.journal.size() > 4096) Flush(hive_index);  // bound the journal
  return ERROR_SUCCESS;
}

// Null becomes the empty name, under which a key's default value is stored.
std::u16string NameOf(const char16_t* name) {
  return name ? std::u16string(name, Dev_StrLen(name)) : std::u16string();
}

std::unique_ptr<Node> Clone(const Node& node) {
  auto copy = std::make_unique<Node>();
  copy->name = node.name;
  copy->values = node.values;
  for (const auto& child : node.keys) copy->keys.push_back(Clone(*child));
  return copy;
}

// Copies a name with its NUL when the buffer holds both; *size gets its
// length without the NUL either way.
uint32_t CopyName(const std::u16string& text, char16_t* name, uint32_t* size) {
  uint32_t capacity = *size;
  *size = uint32_t(text.size());
  // The NUL needs a unit of its own: "Apps" fits in 5 units, while with 4 the call fails and *size
  // is set to 4.
  if (capacity <= text.size()) return ERROR_MORE_DATA;
  std::memcpy(name, text.data(), text.size() * 2);
  name[text.size()] = 0;
  return ERROR_SUCCESS;
}

// Merges the contents of from into the key at to: values of the same name are overwritten, others
// stay. The name of from itself is not used. An error stops the copy but does not undo what was
// copied.
uint32_t CopyNode(int hive, const Path& to, const Node& from) {
  for (const Value& v : from.values) {
    uint32_t error = Change(hive, {OP_SET, to, v.name, v.type, v.data});
    if (error) return error;
  }
  for (const auto& child : from.keys) {
    Path path = to;
    path.push_back(child->name);
    // The key must exist before the recursion, because OP_SET fails on a missing key.
    uint32_t error = Change(hive, {OP_CREATE, path, {}, 0, {}});
    if (!error) error = CopyNode(hive, path, *child);
    if (error) return error;
  }
  return ERROR_SUCCESS;
}

}  // namespace

namespace {

// Opens subkey, creating what is missing when asked to.
uint32_t OpenKeyPath(DevKey key, const char16_t* subkey, bool create, DevKey* result,
                     uint32_t* disposition) {
  std::lock_guard<std::recursive_mutex> hold(lock);
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = 0;
  OpenKey where;
  uint32_t error = 0;
  if (!KeyNode(key, &where, &error)) return error;
  // where.path now names the wanted key from the hive's root. A null or empty subkey leaves it
  // unchanged, which gives a second handle to the same key.
  if (!SplitPath(subkey, &where.path)) return ERROR_INVALID_PARAMETER;
  bool existed = Walk(hives[where.hive].tree, where.path) != nullptr;
  if (!existed) {
    if (!create) return ERROR_FILE_NOT_FOUND;
    error = Change(where.hive, {OP_CREATE, where.path, {}, 0, {}});
    if (error) return error;
  }
  if (disposition) *disposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
  *result = AddKey(where);
  return ERROR_SUCCESS;
}

}  // namespace

uint32_t RegOpenKeyExW(DevKey key, const char16_t* subkey, DevKey* result) {
  return OpenKeyPath(key, subkey, false, result, nullptr);
}

uint32_t RegCreateKeyExW(DevKey key, const char16_t* subkey, DevKey* result,
                         uint32_t* disposition) {
  return OpenKeyPath(key, subkey, true, result, disposition);
}

uint32_t RegCloseKey(DevKey key) {
  std::lock_guard<std::recursive_mutex> hold(lock);
  if (key >= HKEY_CLASSES_ROOT && key <= HKEY_LOCAL_MACHINE) return ERROR_SUCCESS;
  return open_keys.erase(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

uint32_t RegQueryValueExW(DevKey key, const char16_t* name, uint32_t* type, uint8_t* data,
                          uint32_t* size) {
  std::lock_guard<std::recursive_mutex> hold(lock);
  OpenKey where;
  uint32_t error = 0;
  Node* node = KeyNode(key, &where, &error);
  if (!node) return error;
  Value* v = FindValue(*node, NameOf(name));
  if (!v) return ERROR_FILE_NOT_FOUND;
  // Set even when the buffer proves too small. With null data the call only reports type and size.
  if (type) *type = v->type;
  uint32_t needed = uint32_t(v->data.size());
  if (data) {
    if (!size) return ERROR_INVALID_PARAMETER;
    // For 6 bytes of data and room for 4, *size becomes 6 and nothing is copied.
    if (*size < needed) {
      *size = needed;
      return ERROR_MORE_DATA;
    }
    if (needed) std::memcpy(data, v->data.data(), needed);
  }
  if (size) *size = needed;
  return ERROR_SUCCESS;
}

uint32_t RegSetValueExW(DevKey key, const char16_t* name, uint32_t type, const uint8_t* data,
                        uint32_t size) {
  std::lock_guard<std::recursive_mutex> hold(lock);
  std::u16string value_name = NameOf(name);
  if (value_name.size() > kMaxValueName || size > kMaxData || (size && !data))
    return ERROR_INVALID_PARAMETER;
  OpenKey where;
  uint32_t error = 0;
  if (!KeyNode(key, &where, &error)) return error;
  return Change(where.hive,
                {OP_SET, where.path, value_name, type, std::vector<uint8_t>(data, data + size)});
}

uint32_t RegDeleteValueW(DevKey key, const char16_t* name) {
  std::lock_guard<std::recursive_mutex> hold(lock);
  OpenKey where;
  uint32_t error = 0;
  Node* node = KeyNode(key, &where, &error);
  if (!node) return error;
  std::u16string value_name = NameOf(name);
  // Tested here because Change would report a missing value as ERROR_KEY_DELETED.
  if (!FindValue(*node, value_name)) return ERROR_FILE_NOT_FOUND;
  return Change(where.hive, {OP_DELETE_VALUE, where.path, value_name, 0, {}});
}

uint32_t RegDeleteKeyW(DevKey key, const char16_t* subkey) {
  std::lock_guard<std::recursive_mutex> hold(lock);
  OpenKey where;
  uint32_t error = 0;
  if (!KeyNode(key, &where, &error)) return error;
  size_t depth = where.path.size();
  if (!SplitPath(subkey, &where.path)) return ERROR_INVALID_PARAMETER;
  // SplitPath added no name, so the path still means the open key; this also protects the
  // predefined roots.
  if (where.path.size() == depth) return ERROR_ACCESS_DENIED;  // not the key itself
  if (!Walk(hives[where.hive].tree, where.path)) return ERROR_FILE_NOT_FOUND;
  return Change(where.hive, {OP_DELETE_KEY, where.path, {}, 0, {}});
}

// Indexes follow the order of making and close up after a deletion: once key 0 is gone, the former
// key 1 answers to 0.
uint32_t RegEnumKeyExW(DevKey key, uint32_t index, char16_t* name, uint32_t* name_size) {
  std::lock_guard<std::recursive_mutex> hold(lock);
  OpenKey where;
  uint32_t error = 0;
  Node* node = KeyNode(key, &where, &error);
  if (!node) return error;
  if (!name || !name_size) return ERROR_INVALID_PARAMETER;
  if (index >= node->keys.size()) return ERROR_NO_MORE_ITEMS;
  return CopyName(node->keys[index]->name, name, name_size);
}

uint32_t RegEnumValueW(DevKey key, uint32_t index, char16_t* name, uint32_t* name_size,
                       uint32_t* type, uint8_t* data, uint32_t* data_size) {
  std::lock_guard<std::recursive_mutex> hold(lock);
  OpenKey where;
  uint32_t error = 0;
  Node* node = KeyNode(key, &where, &error);
  if (!node) return error;
  if (!name || !name_size) return ERROR_INVALID_PARAMETER;
  if (index >= node->values.size()) return ERROR_NO_MORE_ITEMS;
  const Value& v = node->values[index];
  // A short name buffer does not end the call: type and data size are still reported, but the data
  // is copied only if the name fitted as well.
  uint32_t result = CopyName(v.name, name, name_size);
  if (type) *type = v.type;
  if (data) {
    if (!data_size) return ERROR_INVALID_PARAMETER;
    if (*data_size < v.data.size())
      result = ERROR_MORE_DATA;
    else if (!v.data.empty() && result == ERROR_SUCCESS)
      std::memcpy(data, v.data.data(), v.data.size());
  }
  // Written last, since the check above still needs the caller's capacity.
  if (data_size) *data_size = uint32_t(v.data.size());
  return result;
}

// Name lengths are in units without the NUL, so a buffer for the enumeration calls needs one more;
// the value length is in bytes.
uint32_t RegQueryInfoKeyW(DevKey key, uint32_t* subkeys, uint32_t* max_subkey_length,
                          uint32_t* values, uint32_t* max_value_name_length,
                          uint32_t* max_value_length) {
  std::lock_guard<std::recursive_mutex> hold(lock);
  OpenKey where;
  uint32_t error = 0;
  Node* node = KeyNode(key, &where, &error);
  if (!node) return error;
  uint32_t longest_key = 0, longest_name = 0, longest_data = 0;
  for (const auto& child : node->keys)
    longest_key = std::max(longest_key, uint32_t(child->name.size()));
  for (const Value& v : node->values) {
    longest_name = std::max(longest_name, uint32_t(v.name.size()));
    longest_data = std::max(longest_data, uint32_t(v.data.size()));
  }
  if (subkeys) *subkeys = uint32_t(node->keys.size());
  if (max_subkey_length) *max_subkey_length = longest_key;
  if (values) *values = uint32_t(node->values.size());
  if (max_value_name_length) *max_value_name_length = longest_name;
  if (max_value_length) *max_value_length = longest_data;
  return ERROR_SUCCESS;
}

uint32_t RegFlushKey(DevKey key) {
  std::lock_guard<std::recursive_mutex> hold(lock);
  OpenKey where;
  // Only the handle is looked up, not the node, so flushing works through a handle whose key was
  // deleted. The whole hive is written, not just this key.
  if (!LookUpKey(key, &where)) return ERROR_INVALID_HANDLE;
  return Flush(where.hive);
}

uint32_t Dev_RegCopyTree(DevKey from, DevKey to) {
  std::lock_guard<std::recursive_mutex> hold(lock);
  OpenKey source, target;
  uint32_t error = 0;
  Node* node = KeyNode(from, &source, &error);
  if (!node) return error;
  if (!KeyNode(to, &target, &error)) return error;
  // Copy from a snapshot: the target may lie inside the source.
  std::unique_ptr<Node> snapshot = Clone(*node);
  return CopyNode(target.hive, target.path, *snapshot);
}

// Takes no lock, as it parses into a local tree and touches no shared state.
int Dev_CheckHiveImage(const uint8_t* data, size_t size) {
  Node tree;
  return ParseImage(data, size, &tree) ? 1 : 0;
}
