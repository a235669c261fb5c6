// Files and folders over the host folder of the device root.
#include "device/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "device/internal.h"

namespace {

// Attributes other than the directory bit live in an extended attribute of
// the host entry; an entry without one has none.
constexpr char kAttrName[] = "user.larkspan.attributes";
// What a storage card's root folder reports. GetFileAttributesW and FindFirstFileW answer this
// constant without reading the host entry, and SetFileAttributesW accepts no other combination for
// a card.
constexpr uint32_t kCardAttributes = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_TEMPORARY;
// The bits that may reach the extended attribute. The directory bit is left out because
// AttributesOf takes it from the host's mode, so the two cannot disagree.
constexpr uint32_t kStoredAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                       FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                       FILE_ATTRIBUTE_TEMPORARY;

// Answers 0 for an entry without the attribute, for one that cannot be read, and for a value that
// is not exactly four bytes. The l variant reads the entry itself and does not follow a symbolic
// link.
uint32_t StoredAttributes(const std::string& host) {
  uint8_t bytes[4];
  ssize_t n = lgetxattr(host.c_str(), kAttrName, bytes, sizeof bytes);
  if (n != 4) return 0;
  // Assembled low byte first, so the stored form does not depend on the host's byte order. The
  // mask drops bits that StoreAttributes would never have written.
  return (bytes[0] | bytes[1] << 8 | bytes[2] << 16 | uint32_t(bytes[3]) << 24) & kStoredAttributes;
}

// Replaces the whole stored set rather than adding to it. Bits outside kStoredAttributes are
// dropped silently, so passing FILE_ATTRIBUTE_NORMAL alone leaves 0 and clears everything. Answers
// 1, or 0 with the last error set.
int StoreAttributes(const std::string& host, uint32_t attributes) {
  attributes &= kStoredAttributes;
  if (attributes == 0) {
    // An empty set is kept as no attribute at all. ENODATA means there was none to remove, which
    // is the wanted state and so counts as done.
    if (lremovexattr(host.c_str(), kAttrName) == 0 || errno == ENODATA) return 1;
    return Dev_Fail(ERROR_ACCESS_DENIED);
  }
  uint8_t bytes[4] = {uint8_t(attributes), uint8_t(attributes >> 8), uint8_t(attributes >> 16),
                      uint8_t(attributes >> 24)};
  if (lsetxattr(host.c_str(), kAttrName, bytes, sizeof bytes, 0) == 0) return 1;
  return Dev_Fail(errno == ENOTSUP ? ERROR_NOT_SUPPORTED : ERROR_ACCESS_DENIED);
}

// Joins the stored bits with the directory bit from `st`, which the caller must have filled for
// the same entry. FILE_ATTRIBUTE_NORMAL appears only when no other bit is set, so the answer is
// never 0.
uint32_t AttributesOf(const std::string& host, const struct stat& st) {
  uint32_t attributes = StoredAttributes(host);
  if (S_ISDIR(st.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

// Anything not listed becomes ERROR_ACCESS_DENIED, so a new host error needs a case here only if
// callers must tell it apart.
uint32_t ErrorFromErrno(int error) {
  switch (error) {
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EEXIST:
      return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY:
      return ERROR_DIR_NOT_EMPTY;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case ENAMETOOLONG:
      return ERROR_INVALID_NAME;
    default:
      return ERROR_ACCESS_DENIED;
  }
}

// Share modes live in open-file-description locks on bytes far past any
// real data, so that they hold between processes as well as handles: each
// handle keeps a shared lock on the bytes that say what it does and what it
// denies. An exclusive flock on the file serialises the check and the taking.
constexpr off_t kLockBase = off_t(1) << 40;
// Each value is an offset from kLockBase: BYTE_DENY_WRITE is 3 and locks the single byte at 2^40 +
// 3. The numbers are shared between running processes through the file's locks, so processes with
// a different order would misread each other.
enum ShareByte : int { BYTE_READ, BYTE_WRITE, BYTE_DENY_READ, BYTE_DENY_WRITE, BYTE_OPEN };

// The zeroed struct matters: open-file-description locks require l_pid to be 0.
struct flock LockOn(int byte, short type) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = kLockBase + byte;
  lock.l_len = 1;
  return lock;
}

// True when another description holds a lock on the byte.
bool Held(int fd, int byte) {
  // A write lock would conflict with any shared lock, so probing for one finds every holder. Locks
  // of this same description do not conflict and are not reported; the kernel sets l_type to
  // F_UNLCK when nothing stands in the way.
  struct flock probe = LockOn(byte, F_WRLCK);
  return fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

// Takes a shared lock without waiting. Many handles can hold the same byte at once, so the lock
// works as a mark that a holder exists, not as mutual exclusion. It needs a descriptor open for
// reading.
bool Hold(int fd, int byte) {
  struct flock lock = LockOn(byte, F_RDLCK);
  return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// Holds the exclusive flock for the length of a scope. The descriptor must stay open until the
// Gate is destroyed, since the destructor unlocks through it.
struct Gate {
  explicit Gate(int f) : fd(f) {
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~Gate() { flock(fd, LOCK_UN); }
  int fd;
};

// True while any handle of any process has the file open.
bool IsOpen(const std::string& host) {
  // A fresh description holds none of the marks, so Held sees those of every other handle, this
  // process's own included. Closing it again releases nothing of theirs, because the locks belong
  // to descriptions and not to the process.
  int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  bool open_elsewhere;
  {
    // Waits out a CreateFileW that is between checking and marking. The inner scope ends the gate
    // before the descriptor is closed.
    Gate gate(fd);
    open_elsewhere = Held(fd, BYTE_OPEN);
  }
  close(fd);
  return open_elsewhere;
}

// Owns the host descriptor. The file position lives in that descriptor too, so reads, writes,
// SetFilePointer and SetEndOfFile on one handle all share it.
struct FileObject : DevObject {
  FileObject() : DevObject(DEV_OBJ_FILE) {}
  ~FileObject() override {
    if (fd >= 0) close(fd);  // drops the share-mode locks
  }
  int fd = -1;          // host descriptor
  uint32_t access = 0;  // GENERIC_* bits of the handle
};

// A search is a snapshot: FindFirstFileW collects every match up front, and entries created or
// deleted later do not change what FindNextFileW answers.
struct FindObject : DevObject {
  FindObject() : DevObject(DEV_OBJ_FIND) {}
  std::vector<DevFindData> entries;  // every match, in name order
  size_t next = 0;                   // the entry FindNextFileW answers
};

// Shifts the host's 1970 epoch to 1601 by adding 11644473600 seconds, then counts in 100 ns steps.
// A host time of 0 becomes 116444736000000000, split into low 0xD53E8000 and high 0x019DB1DE.
// Times between 1601 and 1970 work as well, since the unsigned sum wraps back into range.
DevFileTime FileTimeOf(const struct timespec& ts) {
  uint64_t t = (uint64_t(ts.tv_sec) + 11644473600ull) * 10000000ull + uint64_t(ts.tv_nsec) / 100;
  return {uint32_t(t), uint32_t(t >> 32)};
}

// Answers the error number, 0 for success, and leaves reporting to the caller, because some
// callers fail with 0 and others with INVALID_HANDLE_VALUE. A path that resolves may still name
// nothing; callers must look at `exists`.
uint32_t Resolve(const char16_t* path, DevPath* out) {
  if (!path) return ERROR_INVALID_PARAMETER;
  return Dev_ResolvePath(std::u16string_view(path, Dev_StrLen(path)), out);
}

// Greedy match with one point of return. `star` is the last '*' seen and `mark` the first name
// unit it has not swallowed; on a mismatch the star takes one unit more and matching resumes after
// it. For "a*c" against "abcc" the star first takes "b", "c" matches too early, then the star
// takes "bc" and the last "c" ends the match. Earlier stars never need revisiting.
bool MatchWildcard(std::u16string_view pattern, std::u16string_view name) {
  if (pattern == u"*.*" || pattern == u"*") return true;
  size_t p = 0, n = 0, star = std::u16string_view::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() &&
        (pattern[p] == '?' || Dev_FoldCase(pattern[p]) == Dev_FoldCase(name[n]))) {
      ++p, ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++, mark = n;
    } else if (star != std::u16string_view::npos) {
      p = star + 1, n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // "name.*" also matches a name without an extension, as on the handset.
  if (p + 2 == pattern.size() && pattern[p] == '.' && pattern[p + 1] == '*') return true;
  // The name is used up here, so any pattern text still left means no match.
  return p == pattern.size();
}

// Copies from the current position of `from` to its end. It answers 0 without setting the last
// error, which CopyFileW does. The inner loop is needed because a write may take only part of the
// buffer.
int Copy(int from, int to) {
  char buffer[65536];
  for (;;) {
    ssize_t n = read(from, buffer, sizeof buffer);
    if (n == 0) return 1;
    if (n < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(to, buffer + done, size_t(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return 0;
      done += w;
    }
  }
}

}  // namespace

// Decides on the resolved path first, then opens the host file, then settles share modes under the
// gate, and only then truncates and hands out a handle. The order matters: a refused open must
// leave an existing file's contents untouched, which is why O_TRUNC is not used.
DevHandle CreateFileW(const char16_t* path, uint32_t access, uint32_t share, uint32_t creation,
                      uint32_t attributes) {
  DevPath where;
  if (uint32_t error = Resolve(path, &where)) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  auto fail = [](uint32_t error) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  };
  if (creation < CREATE_NEW || creation > TRUNCATE_EXISTING) return fail(ERROR_INVALID_PARAMETER);
  if (where.exists && where.is_dir) return fail(ERROR_ACCESS_DENIED);
  bool writing = access & GENERIC_WRITE;
  bool truncate = creation == CREATE_ALWAYS || creation == TRUNCATE_EXISTING;
  if (where.exists) {
    if (creation == CREATE_NEW) return fail(ERROR_FILE_EXISTS);
    if ((writing || truncate) && (StoredAttributes(where.host) & FILE_ATTRIBUTE_READONLY))
      return fail(ERROR_ACCESS_DENIED);
  } else if (creation == OPEN_EXISTING || creation == TRUNCATE_EXISTING) {
    return fail(ERROR_FILE_NOT_FOUND);
  }
  // Writers open read-write: the share-mode locks need a readable descriptor.
  int flags = O_CLOEXEC | O_NOFOLLOW | ((writing || truncate) ? O_RDWR : O_RDONLY);
  // With O_EXCL a file that appears after the path was resolved makes the open fail instead of
  // being taken for the one this call created.
  if (!where.exists) flags |= O_CREAT | O_EXCL;
  int fd = open(where.host.c_str(), flags, 0600);
  if (fd < 0) return fail(errno == ELOOP ? ERROR_ACCESS_DENIED : ErrorFromErrno(errno));
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return fail(ERROR_ACCESS_DENIED);
  }
  // From here the object owns the descriptor, so the later failure returns need no close of their
  // own. It is declared before the gate so that the gate unlocks first and the descriptor closes
  // after.
  auto object = std::make_shared<FileObject>();
  object->fd = fd;
  object->access = access & (GENERIC_READ | GENERIC_WRITE);
  {
    Gate gate(fd);
    // A handle without data access neither checks nor holds share modes.
    bool data = object->access != 0;
    // Checked in both directions: what this handle wants against what others deny, and what it
    // denies against what others do. Say a reader that shares only reading has the file open and
    // so holds BYTE_READ and BYTE_DENY_WRITE. A writer then clashes on BYTE_DENY_WRITE, a reader
    // sharing nothing clashes on BYTE_READ, and a reader that shares reading gets in.
    bool clash = data && (((access & GENERIC_READ) && Held(fd, BYTE_DENY_READ)) ||
                          (writing && Held(fd, BYTE_DENY_WRITE)) ||
                          (!(share & FILE_SHARE_READ) && Held(fd, BYTE_READ)) ||
                          (!(share & FILE_SHARE_WRITE) && Held(fd, BYTE_WRITE)));
    // BYTE_OPEN is marked even by a handle without data access, so IsOpen still sees it and
    // deletes and moves are refused. Marks taken before a later one fails go away when the
    // descriptor closes.
    bool held = !clash && Hold(fd, BYTE_OPEN) &&
                (!(access & GENERIC_READ) || Hold(fd, BYTE_READ)) &&
                (!writing || Hold(fd, BYTE_WRITE)) &&
                (!data || (share & FILE_SHARE_READ) || Hold(fd, BYTE_DENY_READ)) &&
                (!data || (share & FILE_SHARE_WRITE) || Hold(fd, BYTE_DENY_WRITE));
    if (!held) {
      // Removes the empty file that this call itself created.
      if (!where.exists) unlink(where.host.c_str());
      return fail(clash ? ERROR_SHARING_VIOLATION : ERROR_ACCESS_DENIED);  // closes fd
    }
    if (truncate && ftruncate(fd, 0) != 0) return fail(ERROR_ACCESS_DENIED);
  }
  if (!where.exists && (attributes & kStoredAttributes)) StoreAttributes(where.host, attributes);
  DevHandle handle = Dev_AddHandle(object);
  if (!handle) return fail(ERROR_NOT_ENOUGH_MEMORY);
  // A successful open also sets the last error: ERROR_ALREADY_EXISTS is how a caller of
  // OPEN_ALWAYS or CREATE_ALWAYS learns that the file was there before.
  SetLastError(where.exists && (creation == OPEN_ALWAYS || creation == CREATE_ALWAYS)
                   ? ERROR_ALREADY_EXISTS
                   : ERROR_SUCCESS);
  return handle;
}

// The end of the file is not a failure: the answer is 1 with `done` at 0. A single host read is
// made, so fewer bytes than asked may come back.
int ReadFile(DevHandle file, void* buffer, uint32_t count, uint32_t* done) {
  if (done) *done = 0;
  auto object = Dev_GetHandleAs<FileObject>(file, DEV_OBJ_FILE);
  if (!object) return Dev_Fail(ERROR_INVALID_HANDLE);
  if (!(object->access & GENERIC_READ)) return Dev_Fail(ERROR_ACCESS_DENIED);
  ssize_t n;
  do n = read(object->fd, buffer, count);
  while (n < 0 && errno == EINTR);
  if (n < 0) return Dev_Fail(ErrorFromErrno(errno));
  if (done) *done = uint32_t(n);
  return 1;
}

// Repeats short writes until all of `count` is written. On failure `done` holds the bytes that did
// go out, and the file position has moved past them.
int WriteFile(DevHandle file, const void* buffer, uint32_t count, uint32_t* done) {
  if (done) *done = 0;
  auto object = Dev_GetHandleAs<FileObject>(file, DEV_OBJ_FILE);
  if (!object) return Dev_Fail(ERROR_INVALID_HANDLE);
  if (!(object->access & GENERIC_WRITE)) return Dev_Fail(ERROR_ACCESS_DENIED);
  uint32_t total = 0;
  while (total < count) {
    ssize_t n = write(object->fd, static_cast<const char*>(buffer) + total, count - total);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (done) *done = total;
      return Dev_Fail(
          errno == ENOSPC ? uint32_t(112) /* disk full */ : uint32_t(ERROR_ACCESS_DENIED));
    }
    total += uint32_t(n);
  }
  if (done) *done = total;
  return 1;
}

// Cuts or extends the file to the handle's current position, so callers place it with
// SetFilePointer first. Extended space reads as zeros.
int SetEndOfFile(DevHandle file) {
  auto object = Dev_GetHandleAs<FileObject>(file, DEV_OBJ_FILE);
  if (!object) return Dev_Fail(ERROR_INVALID_HANDLE);
  if (!(object->access & GENERIC_WRITE)) return Dev_Fail(ERROR_ACCESS_DENIED);
  off_t position = lseek(object->fd, 0, SEEK_CUR);
  if (position < 0 || ftruncate(object->fd, position) != 0) return Dev_Fail(ERROR_ACCESS_DENIED);
  return 1;
}

int FlushFileBuffers(DevHandle file) {
  auto object = Dev_GetHandleAs<FileObject>(file, DEV_OBJ_FILE);
  if (!object) return Dev_Fail(ERROR_INVALID_HANDLE);
  return fsync(object->fd) == 0 ? 1 : Dev_Fail(ERROR_ACCESS_DENIED);
}

uint32_t SetFilePointer(DevHandle file, int32_t offset, int32_t* high, uint32_t origin) {
  auto object = Dev_GetHandleAs<FileObject>(file, DEV_OBJ_FILE);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_SET_FILE_POINTER;
  }
  // With `high` given, `offset` is the unsigned low half of a 64-bit distance; without it, a
  // signed 32-bit distance. So an offset of -1 means one byte back when `high` is null, but
  // 4294967295 forward when `*high` is 0.
  int64_t distance =
      high ? int64_t((uint64_t(uint32_t(*high)) << 32) | uint32_t(offset)) : int64_t(offset);
  int whence = origin == FILE_CURRENT ? SEEK_CUR : origin == FILE_END ? SEEK_END : SEEK_SET;
  off_t base = whence == SEEK_SET ? 0 : lseek(object->fd, 0, whence);
  if (base < 0 || base + distance < 0) {
    SetLastError(131);  // a negative position
    return INVALID_SET_FILE_POINTER;
  }
  off_t position = lseek(object->fd, base + distance, SEEK_SET);
  if (position < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  if (high) *high = int32_t(uint64_t(position) >> 32);
  // The low half of a valid position can equal INVALID_SET_FILE_POINTER, so the last error is
  // cleared to let callers tell the two apart.
  SetLastError(ERROR_SUCCESS);
  return uint32_t(position);
}

uint32_t GetFileSize(DevHandle file, uint32_t* high) {
  auto object = Dev_GetHandleAs<FileObject>(file, DEV_OBJ_FILE);
  struct stat st;
  if (!object || fstat(object->fd, &st) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0xFFFFFFFFu;
  }
  // A file of 5 GiB gives high 1 and low 0x40000000.
  if (high) *high = uint32_t(uint64_t(st.st_size) >> 32);
  return uint32_t(st.st_size);
}

int DeleteFileW(const char16_t* path) {
  DevPath where;
  if (uint32_t error = Resolve(path, &where)) return Dev_Fail(error);
  if (!where.exists) return Dev_Fail(ERROR_FILE_NOT_FOUND);
  if (where.is_dir) return Dev_Fail(ERROR_ACCESS_DENIED);
  if (StoredAttributes(where.host) & FILE_ATTRIBUTE_READONLY) return Dev_Fail(ERROR_ACCESS_DENIED);
  // The host would let an open file be unlinked, so the device's rule against it has to be
  // enforced here.
  if (IsOpen(where.host)) return Dev_Fail(ERROR_SHARING_VIOLATION);
  if (unlink(where.host.c_str()) != 0) return Dev_Fail(ErrorFromErrno(errno));
  return 1;
}

int MoveFileW(const char16_t* from, const char16_t* to) {
  DevPath source, target;
  if (uint32_t error = Resolve(from, &source)) return Dev_Fail(error);
  if (uint32_t error = Resolve(to, &target))
    return Dev_Fail(error == ERROR_PATH_NOT_FOUND ? ERROR_PATH_NOT_FOUND : error);
  if (!source.exists) return Dev_Fail(ERROR_FILE_NOT_FOUND);
  if (source.card_root) return Dev_Fail(ERROR_ACCESS_DENIED);
  if (IsOpen(source.host)) return Dev_Fail(ERROR_SHARING_VIOLATION);
  std::string destination = target.host;
  if (target.exists) {
    // The lookup ignores case, so moving "a.txt" to "A.txt" in the same folder finds the source
    // itself as the target. Only a different entry counts as being in the way.
    if (target.host != source.host) return Dev_Fail(ERROR_ALREADY_EXISTS);
    // The same entry under another case: rename it to the new spelling.
    size_t slash = source.host.rfind('/');
    std::u16string_view name(to, Dev_StrLen(to));
    size_t sep = name.find_last_of(u"\\/");
    if (sep != std::u16string_view::npos) name = name.substr(sep + 1);
    // The resolved target carries the old spelling, so the new name is taken from the caller's
    // text and joined to the source's folder.
    destination = source.host.substr(0, slash + 1) + Dev_Utf16ToUtf8(name);
    if (destination == source.host) return 1;
    if (rename(source.host.c_str(), destination.c_str()) != 0)
      return Dev_Fail(ErrorFromErrno(errno));
    return 1;
  }
  // Never replace: link-and-unlink for files keeps a racing creator's file.
  if (!source.is_dir) {
    // Creating a link fails if the name exists, whereas rename would replace it silently. Errors
    // other than EEXIST, such as a host file system without hard links, fall through to the rename
    // below, as folders do.
    if (link(source.host.c_str(), destination.c_str()) == 0) {
      unlink(source.host.c_str());
      return 1;
    }
    if (errno == EEXIST) return Dev_Fail(ERROR_ALREADY_EXISTS);
  }
  struct stat st;
  if (lstat(destination.c_str(), &st) == 0) return Dev_Fail(ERROR_ALREADY_EXISTS);
  if (rename(source.host.c_str(), destination.c_str()) != 0) return Dev_Fail(ErrorFromErrno(errno));
  return 1;
}

int MoveFileExW(const char16_t* from, const char16_t* to, uint32_t flags) {
  if (!(flags & MOVEFILE_REPLACE_EXISTING)) return MoveFileW(from, to);
  DevPath source, target;
  if (uint32_t error = Resolve(from, &source)) return Dev_Fail(error);
  if (uint32_t error = Resolve(to, &target)) return Dev_Fail(error);
  if (!source.exists) return Dev_Fail(ERROR_FILE_NOT_FOUND);
  // With nothing to replace, the plain move does the work. A folder never replaces anything: if
  // its target is another existing entry, MoveFileW answers ERROR_ALREADY_EXISTS.
  if (!target.exists || source.is_dir || target.host == source.host) return MoveFileW(from, to);
  if (IsOpen(source.host) || IsOpen(target.host)) return Dev_Fail(ERROR_SHARING_VIOLATION);
  if (target.is_dir || (StoredAttributes(target.host) & FILE_ATTRIBUTE_READONLY))
    return Dev_Fail(ERROR_ACCESS_DENIED);
  // The host's rename swaps the target in one step, so other programs see either the old file or
  // the new one under that name.
  if (rename(source.host.c_str(), target.host.c_str()) != 0)
    return Dev_Fail(ErrorFromErrno(errno));
  return 1;
}

int CopyFileW(const char16_t* from, const char16_t* to, int fail_if_exists) {
  DevPath source;
  if (uint32_t error = Resolve(from, &source)) return Dev_Fail(error);
  if (!source.exists) return Dev_Fail(ERROR_FILE_NOT_FOUND);
  if (source.is_dir) return Dev_Fail(ERROR_ACCESS_DENIED);
  // Sharing only reading keeps writers out during the copy. It also catches a copy of a file onto
  // itself: opening the target for writing clashes with this handle, before anything is truncated.
  DevHandle in = CreateFileW(from, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0);
  if (in == INVALID_HANDLE_VALUE) return 0;
  uint32_t attributes = StoredAttributes(source.host);
  // The read-only bit is held back until the data is in, so a copy that breaks off leaves a target
  // that can still be overwritten or deleted. These attributes take effect only if the target is
  // new; an existing one keeps its own unless the source is read-only.
  DevHandle out = CreateFileW(to, GENERIC_WRITE, 0, fail_if_exists ? CREATE_NEW : CREATE_ALWAYS,
                              attributes & ~FILE_ATTRIBUTE_READONLY);
  if (out == INVALID_HANDLE_VALUE) {
    uint32_t error = GetLastError();
    CloseHandle(in);
    return Dev_Fail(error == ERROR_FILE_EXISTS ? ERROR_FILE_EXISTS : error);
  }
  auto a = Dev_GetHandleAs<FileObject>(in, DEV_OBJ_FILE);
  auto b = Dev_GetHandleAs<FileObject>(out, DEV_OBJ_FILE);
  int ok = Copy(a->fd, b->fd);
  CloseHandle(in);
  CloseHandle(out);
  if (!ok) return Dev_Fail(ERROR_ACCESS_DENIED);
  if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(to, attributes);
  return 1;
}

int CreateDirectoryW(const char16_t* path) {
  DevPath where;
  if (uint32_t error = Resolve(path, &where)) return Dev_Fail(error);
  if (where.exists) return Dev_Fail(ERROR_ALREADY_EXISTS);
  if (mkdir(where.host.c_str(), 0700) != 0) return Dev_Fail(ErrorFromErrno(errno));
  return 1;
}

int RemoveDirectoryW(const char16_t* path) {
  DevPath where;
  if (uint32_t error = Resolve(path, &where)) return Dev_Fail(error);
  if (!where.exists) return Dev_Fail(ERROR_FILE_NOT_FOUND);
  // The device's root and a card's root stay even when empty. For other folders rmdir refuses one
  // with contents, which becomes ERROR_DIR_NOT_EMPTY.
  if (!where.is_dir || where.host == Dev_FilesDir() || where.card_root)
    return Dev_Fail(ERROR_ACCESS_DENIED);
  if (StoredAttributes(where.host) & FILE_ATTRIBUTE_READONLY) return Dev_Fail(ERROR_ACCESS_DENIED);
  if (rmdir(where.host.c_str()) != 0) return Dev_Fail(ErrorFromErrno(errno));
  return 1;
}

uint32_t GetFileAttributesW(const char16_t* path) {
  DevPath where;
  struct stat st;
  uint32_t error = Resolve(path, &where);
  // `st` is filled only when the path resolved and exists, and it is read below only in that case.
  if (!error && (!where.exists || lstat(where.host.c_str(), &st) != 0))
    error = ERROR_FILE_NOT_FOUND;
  if (error) {
    SetLastError(error);
    return INVALID_FILE_ATTRIBUTES;
  }
  if (where.card_root) return kCardAttributes;
  return AttributesOf(where.host, st);
}

int SetFileAttributesW(const char16_t* path, uint32_t attributes) {
  DevPath where;
  if (uint32_t error = Resolve(path, &where)) return Dev_Fail(error);
  if (!where.exists) return Dev_Fail(ERROR_FILE_NOT_FOUND);
  if (where.host == Dev_FilesDir()) return Dev_Fail(ERROR_ACCESS_DENIED);
  // The card's own attributes are fixed: asking for them again is no change.
  if (where.card_root)
    return (attributes | FILE_ATTRIBUTE_DIRECTORY) == kCardAttributes ? 1
                                                                       : Dev_Fail(ERROR_ACCESS_DENIED);
  return StoreAttributes(where.host, attributes);
}

DevHandle FindFirstFileW(const char16_t* pattern, DevFindData* data) {
  auto fail = [](uint32_t error) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  };
  if (!pattern || !data) return fail(ERROR_INVALID_PARAMETER);
  std::u16string_view text(pattern, Dev_StrLen(pattern));
  size_t sep = text.find_last_of(u"\\/");
  // "\My Documents\*.txt" splits into the folder "\My Documents" and the mask "*.txt". A pattern
  // without a separator has an empty folder, the same as one directly under "\". A trailing
  // separator leaves an empty mask, which finds nothing.
  std::u16string_view folder = sep == std::u16string_view::npos ? u"" : text.substr(0, sep);
  std::u16string_view mask = sep == std::u16string_view::npos ? text : text.substr(sep + 1);
  if (mask.empty()) return fail(ERROR_FILE_NOT_FOUND);
  for (char16_t c : mask)
    if (c < 0x20 || c == '<' || c == '>' || c == ':' || c == '"' || c == '|')
      return fail(ERROR_INVALID_NAME);
  DevPath where;
  if (uint32_t error = Dev_ResolvePath(folder, &where)) return fail(error);
  if (!where.exists || !where.is_dir) return fail(ERROR_PATH_NOT_FOUND);
  auto object = std::make_shared<FindObject>();
  const bool root = where.host == Dev_FilesDir();
  // The card is listed from constants, with zero times, and the loop below skips a host entry of
  // the same name so that it does not appear twice.
  if (root && Dev_IsCardName(kDevStorageCardName) && MatchWildcard(mask, kDevStorageCardName)) {
    DevFindData card{};
    card.attributes = kCardAttributes;
    std::u16string_view name = kDevStorageCardName;
    std::copy(name.begin(), name.end(), card.name);
    object->entries.push_back(card);
  }
  if (DIR* dir = opendir(where.host.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string_view host_name = entry->d_name;
      if (host_name == "." || host_name == "..") continue;
      std::u16string name = Dev_Utf8ToUtf16(host_name);
      if (name.size() >= 260 || !MatchWildcard(mask, name)) continue;
      if (root && Dev_IsCardName(name)) continue;  // the card shadows it
      std::string host = where.host + "/" + entry->d_name;
      struct stat st;
      // Symbolic links, sockets, pipes and devices are left out, since the device knows only files
      // and folders.
      if (lstat(host.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
      if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) continue;
      // Zeroed first, so the copied name ends in a NUL, which the sort below relies on to stop.
      DevFindData found{};
      found.attributes = AttributesOf(host, st);
      found.last_write_time = FileTimeOf(st.st_mtim);
      // struct stat has no creation time, so the last write stands in for it.
      found.creation_time = found.last_write_time;
      found.last_access_time = FileTimeOf(st.st_atim);
      if (S_ISREG(st.st_mode)) {
        found.size_high = uint32_t(uint64_t(st.st_size) >> 32);
        found.size_low = uint32_t(st.st_size);
      }
      std::copy(name.begin(), name.end(), found.name);
      object->entries.push_back(found);
    }
    closedir(dir);
  }
  if (object->entries.empty()) return fail(ERROR_FILE_NOT_FOUND);
  // readdir promises no order, so sorting by folded name makes a search repeatable. Names that
  // reach their NUL together compare equal, and a shorter name sorts before a longer one that
  // begins with it.
  std::sort(object->entries.begin(), object->entries.end(),
            [](const DevFindData& a, const DevFindData& b) {
              for (size_t i = 0;; ++i) {
                char16_t x = Dev_FoldCase(a.name[i]), y = Dev_FoldCase(b.name[i]);
                if (x != y) return x < y;
                if (!x) return false;
              }
            });
  *data = object->entries[0];
  // Entry 0 has already been handed out through `data`.
  object->next = 1;
  DevHandle handle = Dev_AddHandle(object);
  if (!handle) return fail(ERROR_NOT_ENOUGH_MEMORY);
  SetLastError(ERROR_SUCCESS);
  return handle;
}

int FindNextFileW(DevHandle search, DevFindData* data) {
  auto object = Dev_GetHandleAs<FindObject>(search, DEV_OBJ_FIND);
  if (!object || !data) return Dev_Fail(ERROR_INVALID_HANDLE);
  if (object->next >= object->entries.size()) return Dev_Fail(ERROR_NO_MORE_FILES);
  *data = object->entries[object->next++];
  return 1;
}

int FindClose(DevHandle search) {
  // Checks the kind first, so a file or other kernel handle passed by mistake is not closed.
  if (!Dev_GetHandle(search, DEV_OBJ_FIND)) return Dev_Fail(ERROR_INVALID_HANDLE);
  return CloseHandle(search);
}

// Answers only the fixed path text; it neither creates the folder nor checks that it exists. For
// an unknown id it answers 0, empties `path` and leaves the last error alone.
int Dev_GetSpecialFolder(int folder_id, std::u16string* path) {
  const char16_t* text = nullptr;
  switch (folder_id) {
    case CSIDL_PROGRAMS:
      text = u"\\Windows\\Start Menu\\Programs";
      break;
    case CSIDL_PERSONAL:
      text = u"\\My Documents";
      break;
    case CSIDL_FAVORITES:
      text = u"\\Windows\\Favorites";
      break;
    case CSIDL_STARTUP:
      text = u"\\Windows\\StartUp";
      break;
    case CSIDL_RECENT:
      text = u"\\Windows\\Recent";
      break;
    case CSIDL_DRIVES:
      text = u"\\";
      break;
    case CSIDL_WINDOWS:
      text = u"\\Windows";
      break;
    case CSIDL_PROGRAM_FILES:
      text = u"\\Program Files";
      break;
  }
  *path = text ? text : u"";
  return text ? 1 : 0;
}

int Dev_AddStorageCard(const char16_t* name) {
  if (!name || !*name) return Dev_Fail(ERROR_INVALID_NAME);
  for (const char16_t* c = name; *c; ++c)
    if (*c == '\\' || *c == '/') return Dev_Fail(ERROR_INVALID_NAME);
  std::u16string path = u"\\";
  path += name;
  // An entry that is already there is accepted, so the call can be repeated at each start.
  if (!CreateDirectoryW(path.c_str()) && GetLastError() != ERROR_ALREADY_EXISTS) return 0;
  return SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_TEMPORARY);
}

namespace {

// Free bytes to report in place of the host's figure; -1 means use the real one.
std::atomic<int64_t> g_free_for_test{-1};

int FreeSpaceOf(const std::string& host, uint64_t* free_to_caller, uint64_t* total,
                uint64_t* total_free) {
  struct statvfs s = {};
  if (statvfs(host.c_str(), &s) != 0) return Dev_Fail(ERROR_PATH_NOT_FOUND);
  // Block counts are in units of f_frsize; f_bsize serves when the host leaves that at 0. With a
  // unit of 4096, 1000 available blocks give 4096000 bytes.
  const uint64_t unit = s.f_frsize != 0 ? s.f_frsize : s.f_bsize;
  uint64_t caller = uint64_t(s.f_bavail) * unit, all = uint64_t(s.f_bfree) * unit;
  // A forced value replaces both free figures but not the total, so the free space can then exceed
  // the total. 0 is a valid forced value and simulates a full disk.
  if (const int64_t forced = g_free_for_test.load(); forced >= 0) caller = all = uint64_t(forced);
  if (free_to_caller) *free_to_caller = caller;
  if (total) *total = uint64_t(s.f_blocks) * unit;
  if (total_free) *total_free = all;
  return 1;
}

}  // namespace

int GetDiskFreeSpaceExW(const char16_t* path, uint64_t* free_to_caller, uint64_t* total,
                        uint64_t* total_free) {
  DevPath where;
  if (uint32_t error = Resolve(path, &where)) return Dev_Fail(error);
  if (!where.exists) return Dev_Fail(ERROR_PATH_NOT_FOUND);
  return FreeSpaceOf(where.host, free_to_caller, total, total_free);
}

int GetStoreInformation(DevStoreInformation* information) {
  if (information == nullptr) return Dev_Fail(ERROR_INVALID_PARAMETER);
  uint64_t free_bytes = 0, total = 0;
  // Read into locals first, so `information` is left unchanged when the query fails.
  if (!FreeSpaceOf(Dev_FilesDir(), &free_bytes, &total, nullptr)) return 0;
  information->store_size = total;
  information->free_size = free_bytes;
  return 1;
}

void Dev_SetFreeSpaceForTest(int64_t bytes) {
  // Any negative value returns to the host's real figures. The setting holds for the whole process
  // until it is changed.
  g_free_for_test.store(bytes < 0 ? -1 : bytes);
}
