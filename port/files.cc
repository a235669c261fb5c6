// Files over the device's file calls.
#include "port/files.h"

#include <cstdlib>
#include <cstring>

#include "base/charset.h"
#include "device/files.h"
#include "port/text_convert.h"

namespace {

bool IsDotName(const char16_t* name, int32_t length, int32_t dots) {
  if (length != dots) return false;
  for (int32_t i = 0; i < length; ++i)
    if (name[i] != u'.') return false;
  return true;
}

// Turns an engine path (wide, without its leading "/") into a device path
// in place: "|" becomes ":" and "/" becomes "\", "." names go and ".." takes
// the name before it away. Separators are kept as they stand otherwise.
// Answers the new length, or -1 when a ".." finds no name to take away.
int32_t MapPath(char16_t* path) {
  int32_t out = 0;  // end of the mapped text
  int32_t i = 0;
  for (;;) {
    int32_t start = i;
    while (path[i] && path[i] != u'/' && path[i] != u'\\') {
      if (path[i] == u'|') path[i] = u':';
      ++i;
    }
    int32_t length = i - start;
    bool separator = path[i] != 0;
    if (IsDotName(path + start, length, 1)) {
      // Nothing of a "." name is kept, nor the separator after it.
    } else if (IsDotName(path + start, length, 2)) {
      // Drop empty names (doubled separators) back to the last real name,
      // then that name with the separator before it.
      while (out > 0 && path[out - 1] == u'\\') --out;
      if (out == 0) return -1;  // nothing above: the path would leave the root
      while (out > 0 && path[out - 1] != u'\\') --out;
    } else {
      memmove(path + out, path + start, size_t(length) * sizeof(char16_t));
      out += length;
      if (separator) path[out++] = u'\\';
    }
    if (!separator) break;
    ++i;
  }
  path[out] = 0;
  return out;
}

// The device path of an engine path, wide, owned by the list; null on
// failure.
char16_t* NativeWide(CTextConvList& list, const char* path) {
  if (!path) return nullptr;
  if (path[0] == '/') ++path;
  char16_t* wide = list.ToWide(path, CS_UTF8);
  if (!wide || MapPath(wide) < 0) return nullptr;
  return wide;
}

}  // namespace

char* Port_PathToNative(const char* path) {
  CTextConvList list;
  char16_t* wide = NativeWide(list, path);
  if (!wide) return nullptr;
  // An empty result (the root itself) stays empty text.
  const char* utf8 = wide[0] ? list.ToUtf8(wide) : "";
  if (!utf8) return nullptr;
  size_t size = strlen(utf8) + 1;
  char* native = static_cast<char*>(malloc(size));
  if (native) memcpy(native, utf8, size);
  return native;
}

PortFile Port_FileOpen(const char* path, uint32_t mode) {
  if (!path) return PORT_INVALID_FILE;
  CTextConvList list;
  char16_t* wide = list.ToWide(path, CS_UTF8);
  if (!wide) return PORT_INVALID_FILE;
  // A "?" after the first character starts a file URL's query.
  for (int32_t i = 1; wide[0] && wide[i]; ++i)
    if (wide[i] == u'?') {
      wide[i] = 0;
      break;
    }
  char* utf8 = wide[0] ? list.ToUtf8(wide) : nullptr;
  char16_t* native = utf8 ? NativeWide(list, utf8) : nullptr;
  if (!native) return PORT_INVALID_FILE;

  uint32_t access = (mode & PORT_FILE_READ ? uint32_t(GENERIC_READ) : 0u) |
                    (mode & PORT_FILE_WRITE ? uint32_t(GENERIC_WRITE) : 0u);
  uint32_t rule = mode & PORT_FILE_RULE_MASK;
  uint32_t creation;
  switch (rule) {
    case 0x00:
      creation = OPEN_EXISTING;
      break;
    case 0x04:
      creation = OPEN_ALWAYS;
      break;
    case 0x08:
      creation = TRUNCATE_EXISTING;
      break;
    case 0x0C:
      creation = CREATE_ALWAYS;
      break;
    case 0x14:
    case 0x1C:
      creation = CREATE_NEW;
      break;
    default:
      return PORT_INVALID_FILE;  // 0x10 and 0x18 are no rule
  }
  uint32_t share = (mode & 3) == PORT_FILE_READ && rule == 0 ? uint32_t(FILE_SHARE_READ) : 0u;
  DevHandle file = CreateFileW(native, access, share, creation, FILE_ATTRIBUTE_NORMAL);
  return file == INVALID_HANDLE_VALUE ? PORT_INVALID_FILE : file;
}

int Port_FileClose(PortFile file) {
  return CloseHandle(file);
}

int32_t Port_FileRead(PortFile file, void* buffer, int32_t count) {
  if (count < 0) return -1;
  uint32_t done = 0;
  return ReadFile(file, buffer, uint32_t(count), &done) ? int32_t(done) : -1;
}

int32_t Port_FileWrite(PortFile file, const void* buffer, int32_t count) {
  if (count < 0) return -1;
  uint32_t done = 0;
  return WriteFile(file, buffer, uint32_t(count), &done) ? int32_t(done) : -1;
}

uint32_t Port_FileSeek(PortFile file, int32_t offset, int32_t origin) {
  uint32_t from = origin == PORT_SEEK_CUR   ? FILE_CURRENT
                  : origin == PORT_SEEK_END ? FILE_END
                                            : FILE_BEGIN;
  return SetFilePointer(file, offset, nullptr, from);
}

int Port_FileDelete(const char* path) {
  CTextConvList list;
  char16_t* native = NativeWide(list, path);
  return native && DeleteFileW(native) ? 0 : -1;
}

int Port_FileRename(const char* from, const char* to) {
  CTextConvList list;
  char16_t* source = NativeWide(list, from);
  char16_t* target = NativeWide(list, to);
  if (!source || !target) return -1;
  // One step: a crash keeps the old file or the new one, never neither.
  return MoveFileExW(source, target, MOVEFILE_REPLACE_EXISTING) ? 0 : -1;
}

int Port_MakeFolder(const char* path) {
  CTextConvList list;
  char16_t* native = NativeWide(list, path);
  if (!native) return -1;
  uint32_t attributes = GetFileAttributesW(native);
  if (attributes != INVALID_FILE_ATTRIBUTES)
    return attributes & FILE_ATTRIBUTE_DIRECTORY ? 0 : -1;
  return CreateDirectoryW(native) ? 0 : -1;
}

int32_t Port_ListFiles(const char* pattern, PortFileNameFn callback, void* context) {
  CTextConvList list;
  char16_t* native = NativeWide(list, pattern);
  if (!native) return 0;
  DevFindData data;
  DevHandle search = FindFirstFileW(native, &data);
  if (search == INVALID_HANDLE_VALUE) return 0;
  int32_t seen = 0;
  do {
    if (data.attributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    CTextConvList names;
    const char* name = names.ToUtf8(data.name);
    if (!name) continue;
    ++seen;
    if (callback(context, name)) break;
  } while (FindNextFileW(search, &data));
  FindClose(search);
  return seen;
}

int Port_FindFileWithPrefix(const char16_t* pattern, const char16_t* prefix) {
  if (!pattern || !prefix) return 0;
  DevFindData data;
  DevHandle search = FindFirstFileW(pattern, &data);
  if (search == INVALID_HANDLE_VALUE) return 0;
  int found = 0;
  do {
    size_t i = 0;
    while (prefix[i] && data.name[i] == prefix[i]) ++i;
    if (!prefix[i]) found = 1;
  } while (FindNextFileW(search, &data));
  FindClose(search);
  return found;
}
