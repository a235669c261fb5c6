// Root folder, handle table, last error, text conversion and path mapping.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include "device/files.h"
#include "device/internal.h"

namespace {

// Each thread sees its own value, so a failure on one thread cannot overwrite the error another is
// about to read.
thread_local uint32_t last_error = 0;

// Guards root_path and card_path. It is not recursive, so code holding it must not call
// Dev_GetRoot or Dev_GetStorageCardFolder.
std::mutex root_lock;
std::string root_path;  // host path of the root; empty until first use
std::string card_path;  // host folder of the storage card, resolved; empty: none

std::mutex table_lock;
std::unordered_map<DevHandle, std::shared_ptr<DevObject>> table;
DevHandle next_handle = 4;  // handles step by 4, as the platform's do

int MakeDir(const std::string& path, mode_t mode) {
  if (mkdir(path.c_str(), mode) == 0 || errno == EEXIST) return 1;
  return 0;
}

// Creates every missing folder of an absolute host path.
int MakeDirs(const std::string& path) {
  // Runs from after the leading slash to size() inclusive, so "/a/b" makes "/a" first and then
  // "/a/b".
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      if (!MakeDir(path.substr(0, i), 0700)) return 0;
    }
  }
  return 1;
}

std::string DefaultRoot() {
  const char* env = std::getenv("LARKSPAN_ROOT");
  if (env && *env) return env;
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data && *data == '/') return std::string(data) + "/larkspan";
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : "/tmp") + "/.local/share/larkspan";
}

// Fails if one of the first three folders cannot be made, but ignores failures among the handset
// folders. MakeDir creates a single level, so Windows must come before Windows/Favorites.
int PrepareRoot(const std::string& path) {
  if (path.empty() || path[0] != '/') return 0;
  if (!MakeDirs(path)) return 0;
  for (const char* sub : {"/files", "/registry", "/run"})
    if (!MakeDir(path + sub, 0700)) return 0;
  // The folders every handset has.
  for (const char* sub : {"/files/Windows", "/files/Windows/Favorites", "/files/My Documents",
                          "/files/Program Files", "/files/Temp"})
    MakeDir(path + sub, 0700);
  return 1;
}

// True when `path` is `folder` or lies below it (both resolved).
bool Inside(const std::string& path, const std::string& folder) {
  // The prefix must end at a slash, or "/card2" would count as inside "/card". The folder "/" is
  // tested apart because its slash is already part of the prefix.
  if (path.compare(0, folder.size(), folder) != 0) return false;
  return path.size() == folder.size() || folder == "/" || path[folder.size()] == '/';
}

// The resolved host path (every link followed), empty when it does not exist.
std::string RealPath(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (!real) return {};
  std::string out = real;
  std::free(real);
  return out;
}

bool ForbiddenUnit(char16_t c) {
  return c < 0x20 || c == '<' || c == '>' || c == ':' || c == '"' || c == '|' || c == '?' ||
         c == '*';
}

}  // namespace

uint32_t GetLastError() {
  return last_error;
}
void SetLastError(uint32_t error) {
  last_error = error;
}

// Prepares the root on first use and returns a copy. If that fails root_path stays empty, so the
// caller gets an empty string and the next call tries again.
std::string Dev_GetRoot() {
  std::lock_guard<std::mutex> hold(root_lock);
  if (root_path.empty()) {
    std::string path = DefaultRoot();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (PrepareRoot(path)) root_path = path;
  }
  return root_path;
}

int Dev_SetRoot(const std::string& host_path) {
  std::string path = host_path;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  if (!PrepareRoot(path)) return 0;
  std::lock_guard<std::mutex> hold(root_lock);
  root_path = path;
  // Children started from here use the same device.
  setenv("LARKSPAN_ROOT", path.c_str(), 1);
  return 1;
}

// An empty argument removes the card. Otherwise the resolved path is stored, because Inside
// compares plain text; on failure the earlier card stays.
int Dev_SetStorageCardFolder(const std::string& host_folder) {
  std::string real;
  if (!host_folder.empty()) {
    real = RealPath(host_folder);
    struct stat st;
    if (real.empty() || stat(real.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      return Dev_Fail(ERROR_PATH_NOT_FOUND);
  }
  std::lock_guard<std::mutex> hold(root_lock);
  card_path = real;
  return 1;
}

std::string Dev_GetStorageCardFolder() {
  std::lock_guard<std::mutex> hold(root_lock);
  return card_path;
}

bool Dev_IsCardName(std::u16string_view name) {
  return Dev_EqualNoCase(name, kDevStorageCardName) && !Dev_GetStorageCardFolder().empty();
}

std::u16string Dev_HostPathToCardPath(const std::string& host_path) {
  const std::string card = Dev_GetStorageCardFolder();
  const std::string real = host_path.empty() ? std::string() : RealPath(host_path);
  if (card.empty() || real.empty() || !Inside(real, card)) return {};
  std::u16string out = u"\\";
  out += kDevStorageCardName;
  // With the card at "/card", "/card/a" leaves "/a". A card at "/" cuts nothing, since its one
  // character is the separator needed after the card's name.
  out += Dev_Utf8ToUtf16(real.substr(card.size() == 1 ? 0 : card.size()));
  for (auto& c : out)
    if (c == '/') c = '\\';
  return out;
}

// Without a usable root this yields "/files", which is why Dev_ResolvePath tests Dev_GetRoot as
// well.
std::string Dev_FilesDir() {
  return Dev_GetRoot() + "/files";
}
std::string Dev_RunDir() {
  return Dev_GetRoot() + "/run";
}

// Returns 0 when the table is full; 0 is never issued, as numbering starts and restarts at 4. The
// object must not be null, since Dev_GetHandle reads its kind.
DevHandle Dev_AddHandle(std::shared_ptr<DevObject> object) {
  std::lock_guard<std::mutex> hold(table_lock);
  if (table.size() >= 65536) return 0;
  DevHandle handle;
  // After the counter wraps, low numbers may still be open and are skipped. The search ends
  // because the table holds far fewer entries than there are numbers.
  do {
    handle = next_handle;
    next_handle += 4;
    if (next_handle >= 0x7FFFFFF0u) next_handle = 4;
  } while (table.count(handle));
  table.emplace(handle, std::move(object));
  return handle;
}

// Kind 0 accepts any object, and a wrong kind looks like an unknown handle. The returned reference
// keeps the object alive even if another thread closes the handle.
std::shared_ptr<DevObject> Dev_GetHandle(DevHandle handle, int kind) {
  std::lock_guard<std::mutex> hold(table_lock);
  auto it = table.find(handle);
  if (it == table.end() || (kind && it->second->kind != kind)) return nullptr;
  return it->second;
}

int CloseHandle(DevHandle handle) {
  // A destructor that used the handle table while table_lock was held would deadlock.
  std::shared_ptr<DevObject> object;  // destroyed outside the lock
  {
    std::lock_guard<std::mutex> hold(table_lock);
    auto it = table.find(handle);
    if (it == table.end()) return Dev_Fail(ERROR_INVALID_HANDLE);
    object = std::move(it->second);
    table.erase(it);
  }
  return 1;
}

void Dev_CloseEveryHandle() {
  std::unordered_map<DevHandle, std::shared_ptr<DevObject>> objects;  // destroyed outside the lock
  {
    std::lock_guard<std::mutex> hold(table_lock);
    objects.swap(table);
  }
}

// Broken input never fails the call: each broken sequence becomes one U+FFFD and decoding goes on
// after it.
std::u16string Dev_Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  size_t i = 0, n = text.size();
  while (i < n) {
    uint8_t b = uint8_t(text[i]);
    uint32_t cp;
    size_t len;
    if (b < 0x80) {
      cp = b, len = 1;
    } else if (b >= 0xC2 && b < 0xE0) {
      cp = b & 0x1F, len = 2;
    } else if (b >= 0xE0 && b < 0xF0) {
      cp = b & 0x0F, len = 3;
    } else if (b >= 0xF0 && b < 0xF5) {
      cp = b & 0x07, len = 4;
    } else {
      // Stray continuation bytes, C0 and C1 (which could only start overlong forms) and F5 upwards
      // (beyond U+10FFFF) cannot lead a sequence.
      out.push_back(0xFFFD), ++i;
      continue;
    }
    size_t j = 1;
    for (; j < len && i + j < n && (uint8_t(text[i + j]) & 0xC0) == 0x80; ++j)
      cp = (cp << 6) | (uint8_t(text[i + j]) & 0x3F);
    // Rejects truncated sequences, overlong forms, encoded surrogates and values above U+10FFFF.
    // For E2 82 41, j stops at 2, so one U+FFFD is written and the 'A' is still decoded.
    bool bad = j < len || (len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp < 0xE000))) ||
               (len == 4 && (cp < 0x10000 || cp > 0x10FFFF));
    if (bad) {
      out.push_back(0xFFFD);
      i += j;  // skip the broken sequence only
      continue;
    }
    if (cp >= 0x10000) {
      // U+1F600 becomes 0xF600 here; its top ten bits give D83D and its low ten bits DE00.
      cp -= 0x10000;
      out.push_back(char16_t(0xD800 + (cp >> 10)));
      out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(char16_t(cp));
    }
    i += len;
  }
  return out;
}

std::string Dev_Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t cp = text[i];
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      // Joins a surrogate pair and consumes its second half: D83D DE00 gives 0x10000 + 0xF400 +
      // 0x200 = U+1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp < 0xE000) {
      cp = 0xFFFD;  // a lone surrogate
    }
    if (cp < 0x80) {
      out.push_back(char(cp));
    } else if (cp < 0x800) {
      out.push_back(char(0xC0 | (cp >> 6)));
      out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(char(0xE0 | (cp >> 12)));
      out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(char(0xF0 | (cp >> 18)));
      out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(char(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

// Folds to capitals one unit at a time, so a string's length never changes and Dev_EqualNoCase can
// reject on size first. Letters outside these ranges compare exactly.
char16_t Dev_FoldCase(char16_t c) {
  if (c >= 'a' && c <= 'z') return char16_t(c - 32);
  if (c < 0xE0) return c;
  // 0xF7 is the division sign, not a letter. 0xFF is left alone because its capital lies outside
  // Latin-1.
  if (c <= 0xFE && c != 0xF7) return char16_t(c - 32);                  // Latin-1
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return char16_t(c - 32);  // Greek
  if (c >= 0x430 && c <= 0x44F) return char16_t(c - 32);                // Cyrillic
  if (c >= 0x450 && c <= 0x45F) return char16_t(c - 80);
  return c;
}

bool Dev_EqualNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Dev_FoldCase(a[i]) != Dev_FoldCase(b[i])) return false;
  return true;
}

size_t Dev_StrLen(const char16_t* text) {
  size_t n = 0;
  if (text)
    while (text[n]) ++n;
  return n;
}

// Walks the path name by name from the files folder, with or without a leading separator. A
// missing last name succeeds with exists false, so callers can create it; a missing parent is an
// error. out is written only on success.
uint32_t Dev_ResolvePath(std::u16string_view path, DevPath* out) {
  std::string files = Dev_FilesDir();
  if (Dev_GetRoot().empty()) return ERROR_PATH_NOT_FOUND;
  const std::string card = Dev_GetStorageCardFolder();
  std::string current = files;
  bool is_dir = true, exists = true;
  bool on_card = false, card_root = false;
  int depth = 0;
  size_t i = 0;
  while (i < path.size()) {
    size_t end = i;
    while (end < path.size() && path[end] != '\\' && path[end] != '/') ++end;
    std::u16string_view name = path.substr(i, end - i);
    i = end + 1;
    if (name.empty() || name == u".") continue;
    if (name == u".." || name.size() > 255) return ERROR_INVALID_NAME;
    for (char16_t c : name)
      if (ForbiddenUnit(c)) return ERROR_INVALID_NAME;
    if (!exists || !is_dir) return ERROR_PATH_NOT_FOUND;  // a missing or file parent
    card_root = false;
    // The card is recognised only as the first name, and it hides a folder of that name among the
    // device's files.
    if (depth++ == 0 && !card.empty() && Dev_EqualNoCase(name, kDevStorageCardName)) {
      current = card;
      on_card = card_root = true;
      continue;
    }
    std::string utf8 = Dev_Utf16ToUtf8(name);
    std::string candidate = current + "/" + utf8;
    struct stat st;
    // lstat reports a link itself, which the link check below depends on.
    bool found = lstat(candidate.c_str(), &st) == 0;
    if (!found) {
      // Look for the same name in another case.
      if (DIR* dir = opendir(current.c_str())) {
        while (dirent* entry = readdir(dir)) {
          std::string_view host_name = entry->d_name;
          if (host_name == "." || host_name == "..") continue;
          // An exact spelling has already been preferred; here the first match in directory order
          // wins and the host's spelling is kept. Without a match, candidate keeps the caller's
          // spelling.
          if (Dev_EqualNoCase(Dev_Utf8ToUtf16(host_name), name)) {
            candidate = current + "/" + entry->d_name;
            found = lstat(candidate.c_str(), &st) == 0;
            break;
          }
        }
        closedir(dir);
      }
    }
    if (found && S_ISLNK(st.st_mode)) {
      // On the card a link is followed when it ends inside the card; the
      // device's own files hold none.
      if (!on_card) return ERROR_ACCESS_DENIED;
      std::string target = RealPath(candidate);
      // This lstat also refreshes st, so is_dir below describes the target and not the link.
      if (target.empty() || !Inside(target, card) || lstat(target.c_str(), &st) != 0)
        return ERROR_ACCESS_DENIED;
      candidate = target;
    }
    exists = found;
    is_dir = found && S_ISDIR(st.st_mode);
    current = candidate;
  }
  out->host = current;
  out->exists = exists;
  out->is_dir = exists && is_dir;
  out->card_root = card_root;
  return ERROR_SUCCESS;
}

// Works on text alone, without touching the disk. With root "/r", "/r/files/Temp" gives "\Temp",
// while "/r/files2" and other outside paths give an empty string.
std::u16string Dev_HostToDevicePath(const std::string& host_path) {
  std::string files = Dev_FilesDir();
  if (host_path.compare(0, files.size(), files) != 0) return {};
  if (host_path.size() > files.size() && host_path[files.size()] != '/') return {};
  std::u16string out = Dev_Utf8ToUtf16(host_path.substr(files.size()));
  for (auto& c : out)
    if (c == '/') c = '\\';
  if (out.empty()) out.push_back(u'\\');  // the root itself
  return out;
}
