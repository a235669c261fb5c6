// Processes over posix_spawn and process file descriptors.
#include "device/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "device/files.h"
#include "device/internal.h"
#include "device/kernel.h"
#include "device/registry.h"

extern char** environ;

namespace {

// One child process, shared by the process and thread handles that CreateProcessW gives out. The
// pidfd tells that the child ended, and waitpid collects its status once. After that the host may
// give the pid to another process, so reaped guards each later use of it.
struct ProcessObject : DevObject {
  ProcessObject() : DevObject(DEV_OBJ_PROCESS) {}
  ~ProcessObject() override {
    if (pidfd >= 0) close(pidfd);
    if (!reaped) {
      // Nobody waits any more: reap the child when it ends.
      pid_t child = pid;
      // An ended child stays a zombie until someone waits for it. The thread gets the pid by value
      // because this object is gone while it runs.
      std::thread([child] {
        int status;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
      }).detach();
    }
  }
  // Collects the exit status when the child has ended; true then.
  bool Reap(bool block) {
    // Held across waitpid, so of two threads that notice the end, one collects the status and the
    // other finds reaped set.
    std::lock_guard<std::mutex> hold(lock);
    if (reaped) return true;
    int status;
    pid_t r;
    do r = waitpid(pid, &status, block ? 0 : WNOHANG);
    while (r < 0 && errno == EINTR);
    // With WNOHANG waitpid answers 0 while the child still runs, which lands here as "not yet".
    if (r != pid) return false;
    reaped = true;
    // An exit with 3 gives 3; a child killed by signal 9 gives 128 + 9 = 137, as shells report it.
    exit_code = WIFEXITED(status) ? uint32_t(WEXITSTATUS(status))
                                  : 128 + uint32_t(WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    return true;
  }
  uint32_t Wait(uint32_t milliseconds) override {
    if (Reap(false)) return WAIT_OBJECT_0;
    if (milliseconds == 0) return WAIT_TIMEOUT;
    pollfd p = {pidfd, POLLIN, 0};
    int r;
    do r = poll(&p, 1, milliseconds == INFINITE ? -1 : int(milliseconds));
    while (r < 0 && errno == EINTR);
    // A readable pidfd means the child has ended, so the blocking Reap returns promptly. A poll
    // result of 0 is the timeout.
    if (r > 0 && Reap(true)) return WAIT_OBJECT_0;
    return r == 0 ? WAIT_TIMEOUT : WAIT_FAILED;
  }
  std::mutex lock;
  pid_t pid = 0;        // host process id
  int pidfd = -1;       // readable once the child ended
  bool reaped = false;  // exit status collected
  // Keeps this value until Reap has collected the status.
  uint32_t exit_code = STILL_ACTIVE;
};

// Guards module_path, which GetModuleFileNameW fills on first use and Dev_SetModulePath replaces.
std::mutex module_lock;
std::u16string module_path;  // empty until first asked

bool IsBlank(char16_t c) {
  return c == ' ' || c == '\t';
}

std::string ReadAll(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::u16string> HostArguments() {
  std::string raw = ReadAll("/proc/self/cmdline");
  std::vector<std::u16string> out;
  size_t i = 0;
  // Each argument ends with a zero byte, and empty ones count: "prog", "a" and "" are stored as
  // prog\0a\0\0 and come out as three entries, of which the first is dropped below.
  while (i < raw.size()) {
    size_t end = raw.find('\0', i);
    if (end == std::string::npos) end = raw.size();
    out.push_back(Dev_Utf8ToUtf16(std::string_view(raw).substr(i, end - i)));
    i = end + 1;
  }
  if (!out.empty()) out.erase(out.begin());  // the program itself
  return out;
}

uint32_t ResolveProgram(std::u16string program, DevPath* where, std::string* run);

// Tries three answers in order: the path the parent passed in LARKSPAN_MODULE, the device path of
// the running file when it lies inside the device root, and finally a path made up from the file's
// name.
std::u16string DefaultModulePath() {
  char exe[4096];
  // readlink does not terminate the text, so its length comes from n.
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  std::string self = n > 0 ? std::string(exe, size_t(n)) : std::string("program");
  if (const char* given = std::getenv("LARKSPAN_MODULE")) {
    // Trust the parent's word only when it names this very file.
    std::u16string device = Dev_Utf8ToUtf16(given);
    DevPath where;
    std::string run;
    struct stat a, b;
    // Equal inode and device numbers mean the same file, however the paths are spelled. For a
    // program link, run is the host program it names, so the link's own device path is kept here.
    // A value inherited from an ancestor that names another program fails the test.
    if (ResolveProgram(device, &where, &run) == ERROR_SUCCESS && stat(run.c_str(), &a) == 0 &&
        stat(self.c_str(), &b) == 0 && a.st_ino == b.st_ino && a.st_dev == b.st_dev)
      return device;
  }
  std::u16string inside = Dev_HostToDevicePath(self);
  if (!inside.empty()) return inside;
  // Without a slash rfind gives npos, and npos + 1 is 0, so the whole text is the name.
  std::string name = self.substr(self.rfind('/') + 1);
  return u"\\Program Files\\Larkspan33\\" + Dev_Utf8ToUtf16(name) + u".exe";
}

// What a program link file starts with; the host program's absolute path
// follows on the same line.
constexpr char kLinkMark[] = "larkspan-program-link ";
constexpr size_t kLinkMostBytes = 4096;

// The host program a link file names, empty when the file is no link.
std::string LinkTarget(const std::string& host_file, const struct stat& st) {
  // Ordinary programs beyond 4096 bytes are ruled out by size, without being opened.
  // Dev_LinkProgram refuses to write a longer link, so both sides must keep the same limit.
  if (size_t(st.st_size) > kLinkMostBytes) return {};
  // With O_NOFOLLOW a symbolic link at this path fails to open and so counts as no link file.
  int fd = open(host_file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return {};
  char text[kLinkMostBytes + 1];
  ssize_t n;
  do n = read(fd, text, kLinkMostBytes);
  while (n < 0 && errno == EINTR);
  close(fd);
  if (n <= 0) return {};
  std::string_view body(text, size_t(n));
  const std::string_view mark = kLinkMark;
  if (body.substr(0, mark.size()) != mark) return {};
  body.remove_prefix(mark.size());
  // Without a newline find gives npos, and the rest of the text is the path.
  body = body.substr(0, body.find('\n'));
  return std::string(body);
}

// Finds a device program: *where is its device file, *run the host file to
// start (the same file, or the host program a link names).
uint32_t ResolveProgram(std::u16string program, DevPath* where, std::string* run) {
  if (uint32_t error = Dev_ResolvePath(program, where)) return error;
  if (!where->exists) {
    size_t sep = program.find_last_of(u"\\/");
    size_t dot = program.rfind(u'.');
    // The suffix is tried only when the last component has no dot. \v1.2\tool is tried as
    // \v1.2\tool.exe, since that dot lies before the separator, while \Apps\tool.bin gets no
    // second try.
    if (dot == std::u16string::npos || (sep != std::u16string::npos && dot < sep)) {
      if (uint32_t error = Dev_ResolvePath(program + u".exe", where)) return error;
    }
  }
  if (!where->exists) return ERROR_FILE_NOT_FOUND;
  struct stat st;
  // The owner's execute bit is required of link files as well; CreateProgramFile sets it with mode
  // 0700.
  if (where->is_dir || stat(where->host.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      !(st.st_mode & S_IXUSR))
    return ERROR_ACCESS_DENIED;
  *run = where->host;
  // An empty target means an ordinary program, and *run stays the device file itself.
  const std::string target = LinkTarget(where->host, st);
  if (target.empty()) return ERROR_SUCCESS;
  // A link runs only an absolute, executable host file; a link whose
  // program is gone (a removed build) is a missing program.
  if (target[0] != '/') return ERROR_BAD_EXE_FORMAT;
  if (stat(target.c_str(), &st) != 0) return ERROR_FILE_NOT_FOUND;
  if (!S_ISREG(st.st_mode) || !(st.st_mode & S_IXUSR)) return ERROR_ACCESS_DENIED;
  *run = target;
  return ERROR_SUCCESS;
}

// Makes the missing folders of a device path, the last component only when
// asked. 1 done, 0 failed.
int MakeFolders(const std::u16string& path, bool last_too) {
  // Starts at 1 so that a leading separator is not taken for a folder. For \a\b\c it makes \a,
  // then \a\b, and \a\b\c only with last_too. Folders made before a failure stay.
  for (size_t i = 1; i <= path.size(); ++i) {
    bool end = i == path.size();
    if ((end && !last_too) || (!end && path[i] != '\\' && path[i] != '/')) continue;
    std::u16string folder = path.substr(0, i);
    if (GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES &&
        !CreateDirectoryW(folder.c_str()))
      return 0;
  }
  return 1;
}

}  // namespace

// Splits by the quoting rules customary on Windows. The program name has simpler ones: backslashes
// are plain characters there and quotes only mark its ends, so a quoted path may end in a
// backslash.
std::vector<std::u16string> Dev_SplitCommandLine(std::u16string_view line, bool first_is_program) {
  std::vector<std::u16string> out;
  size_t i = 0, n = line.size();
  if (first_is_program) {
    while (i < n && IsBlank(line[i])) ++i;
    if (i < n) {
      std::u16string program;
      if (line[i] == '"') {
        ++i;
        while (i < n && line[i] != '"') program.push_back(line[i++]);
        if (i < n) ++i;
      } else {
        while (i < n && !IsBlank(line[i])) program.push_back(line[i++]);
      }
      out.push_back(std::move(program));
    }
  }
  for (;;) {
    while (i < n && IsBlank(line[i])) ++i;
    if (i >= n) break;
    std::u16string argument;
    bool quoted = false;
    while (i < n && (quoted || !IsBlank(line[i]))) {
      if (line[i] == '\\') {
        size_t slashes = 0;
        while (i < n && line[i] == '\\') ++slashes, ++i;
        // Backslashes are special only before a quote. Each pair gives one backslash, and an odd
        // one left over makes the quote literal: a\\\"b becomes a\"b. After an even number the
        // quote stays unread, and the next round treats it as a delimiter.
        if (i < n && line[i] == '"') {
          argument.append(slashes / 2, u'\\');
          if (slashes % 2) {
            argument.push_back('"');
            ++i;
          }
        } else {
          argument.append(slashes, u'\\');
        }
      } else if (line[i] == '"') {
        // Inside quotes a doubled quote stands for one and the quoting goes on: "a""b" gives a"b.
        if (quoted && i + 1 < n && line[i + 1] == '"') {
          argument.push_back('"');
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        argument.push_back(line[i++]);
      }
    }
    // Pushed even when empty, so "" yields an empty argument.
    out.push_back(std::move(argument));
  }
  return out;
}

// The inverse of Dev_SplitCommandLine without a program name: splitting the result gives the same
// list back. Dev_GetCommandLine and ShellExecuteEx rely on this, so a change of the quoting rules
// must be made in both functions.
std::u16string Dev_JoinCommandLine(const std::vector<std::u16string>& arguments) {
  std::u16string out;
  for (const auto& argument : arguments) {
    if (!out.empty()) out.push_back(' ');
    bool plain = !argument.empty() && argument.find_first_of(u" \t\"") == std::u16string::npos;
    if (plain) {
      out += argument;
      continue;
    }
    out.push_back('"');
    size_t slashes = 0;
    for (char16_t c : argument) {
      if (c == '\\') {
        ++slashes;
        continue;
      }
      // Backslashes before a quote are doubled and one more escapes the quote; before other
      // characters they stay as they are.
      out.append(c == '"' ? slashes * 2 + 1 : slashes, u'\\');
      slashes = 0;
      out.push_back(c);
    }
    out.append(slashes * 2, u'\\');
    out.push_back('"');
  }
  return out;
}

int CreateProcessW(const char16_t* program, const char16_t* command_line, uint32_t flags,
                   DevProcessInformation* information) {
  (void)flags;
  std::u16string line(command_line ? command_line : u"");
  std::u16string name;
  // When program is given, command_line holds the arguments alone; otherwise its first word names
  // the program and is cut off below.
  if (program && *program) {
    name = program;
  } else {
    auto parts = Dev_SplitCommandLine(line, true);
    if (parts.empty() || parts[0].empty()) return Dev_Fail(ERROR_FILE_NOT_FOUND);
    name = parts[0];
    // The rest of the line, after the program's name, is its command line.
    size_t i = 0;
    while (i < line.size() && IsBlank(line[i])) ++i;
    // The name is skipped in the raw text, since joining the split parts again could change the
    // caller's quoting. For "\My Apps\t.exe" -x, i stops after the closing quote, and i + 1 passes
    // the blank, leaving -x. The min covers a line that ends with the name.
    if (i < line.size() && line[i] == '"') {
      size_t close = line.find(u'"', i + 1);
      i = close == std::u16string::npos ? line.size() : close + 1;
    } else {
      while (i < line.size() && !IsBlank(line[i])) ++i;
    }
    line = line.substr(std::min(i + 1, line.size()));
  }
  DevPath where;
  std::string run;
  if (uint32_t error = ResolveProgram(name, &where, &run)) return Dev_Fail(error);
  // Taken from the device file, not from run: a child started through a link learns the link's
  // device path.
  std::u16string device_program = Dev_HostToDevicePath(where.host);

  std::vector<std::string> args = {run};
  for (const auto& argument : Dev_SplitCommandLine(line, false))
    args.push_back(Dev_Utf16ToUtf8(argument));
  std::vector<std::string> env;
  // The inherited values are left out because new ones are added below; with two entries of one
  // name, the child could read the old one.
  for (char** e = environ; *e; ++e) {
    std::string_view entry = *e;
    if (entry.rfind("LARKSPAN_ROOT=", 0) == 0 || entry.rfind("LARKSPAN_MODULE=", 0) == 0 ||
        entry.rfind("LARKSPAN_CMDLINE=", 0) == 0)
      continue;
    env.emplace_back(entry);
  }
  env.push_back("LARKSPAN_ROOT=" + Dev_GetRoot());
  env.push_back("LARKSPAN_MODULE=" + Dev_Utf16ToUtf8(device_program));
  // The unsplit text travels beside argv, which cannot carry the original quoting;
  // Dev_GetCommandLine picks it up in the child.
  env.push_back("LARKSPAN_CMDLINE=" + Dev_Utf16ToUtf8(line));
  // These pointers refer into args and env, so neither vector may change before the spawn.
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid;
  // posix_spawn returns the error number itself instead of setting errno.
  int error = posix_spawn(&pid, run.c_str(), nullptr, nullptr, argv.data(), envp.data());
  if (error) return Dev_Fail(error == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : ERROR_ACCESS_DENIED);
  auto object = std::make_shared<ProcessObject>();
  object->pid = pid;
  // The child has not been reaped yet, so the pid still names it even if it has already ended.
  object->pidfd = int(syscall(SYS_pidfd_open, pid, 0));
  // Both handles lead to the one object, so waiting on the thread handle waits for the process as
  // well.
  DevHandle process = Dev_AddHandle(object);
  DevHandle thread = Dev_AddHandle(object);
  if (information) {
    *information = {process, thread, uint32_t(pid), uint32_t(pid)};
  } else {
    CloseHandle(process);
    CloseHandle(thread);
  }
  SetLastError(ERROR_SUCCESS);
  return 1;
}

// Compares the files behind both sides, not their names. Two links to one host program therefore
// match the same processes, and a process whose program file was replaced since its start no
// longer matches.
int Dev_IsProcessOfProgram(uint32_t process_id, const char16_t* program) {
  DevPath where;
  std::string run;
  if (!process_id || !program || ResolveProgram(program, &where, &run) != ERROR_SUCCESS) return 0;
  struct stat file, running;
  const std::string exe = "/proc/" + std::to_string(process_id) + "/exe";
  return stat(run.c_str(), &file) == 0 && stat(exe.c_str(), &running) == 0 &&
         file.st_ino == running.st_ino && file.st_dev == running.st_dev;
}

int GetExitCodeProcess(DevHandle process, uint32_t* code) {
  auto object = Dev_GetHandleAs<ProcessObject>(process, DEV_OBJ_PROCESS);
  if (!object || !code) return Dev_Fail(ERROR_INVALID_HANDLE);
  // Collects the status if the child has ended, without waiting; a running child leaves
  // STILL_ACTIVE. Reap takes the lock itself, so it must come before the lock below.
  object->Reap(false);
  std::lock_guard<std::mutex> hold(object->lock);
  *code = object->exit_code;
  return 1;
}

// The code is not passed on: after SIGKILL the process reports 137. The call returns once the
// signal is sent, so a caller that needs the process gone must wait on the handle.
int TerminateProcess(DevHandle process, uint32_t code) {
  (void)code;
  auto object = Dev_GetHandleAs<ProcessObject>(process, DEV_OBJ_PROCESS);
  if (!object) return Dev_Fail(ERROR_INVALID_HANDLE);
  if (object->Reap(false)) return Dev_Fail(ERROR_ACCESS_DENIED);
  // Sent through the pidfd, which stays tied to this child, so a reused process id cannot direct
  // the signal elsewhere.
  if (syscall(SYS_pidfd_send_signal, object->pidfd, SIGKILL, nullptr, 0) != 0)
    return Dev_Fail(ERROR_ACCESS_DENIED);
  return 1;
}

uint32_t GetModuleFileNameW(void* module, char16_t* buffer, uint32_t size) {
  (void)module;
  std::u16string path;
  {
    std::lock_guard<std::mutex> hold(module_lock);
    if (module_path.empty()) module_path = DefaultModulePath();
    path = module_path;
  }
  if (!buffer || size == 0) return Dev_Fail(ERROR_INSUFFICIENT_BUFFER);
  // The size counts characters including the terminator. A path of 10 characters fits a size of 11
  // and answers 10; with a size of 5 it is cut to 4 characters and a zero, and the answer is 5.
  uint32_t n = uint32_t(std::min<size_t>(path.size(), size - 1));
  std::memcpy(buffer, path.data(), n * 2);
  buffer[n] = 0;
  if (n < path.size()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  SetLastError(ERROR_SUCCESS);
  return n;
}

void Dev_SetModulePath(const std::u16string& device_path) {
  std::lock_guard<std::mutex> hold(module_lock);
  // An empty path makes the next GetModuleFileNameW work out the default again.
  module_path = device_path;
}

std::u16string Dev_GetCommandLine() {
  std::vector<std::u16string> arguments = HostArguments();
  if (const char* raw = std::getenv("LARKSPAN_CMDLINE")) {
    // An inherited text from an ancestor is told apart by its arguments.
    std::u16string line = Dev_Utf8ToUtf16(raw);
    // When the text splits into exactly this process's arguments it is returned with its original
    // spelling; otherwise the line is rebuilt from the arguments.
    if (Dev_SplitCommandLine(line, false) == arguments) return line;
  }
  return Dev_JoinCommandLine(arguments);
}

namespace {

// Opens a new program file at device_path (mode 0700) in place of any file
// there, making missing folders; *host is its host path. -1 failed, with
// the last error set.
int CreateProgramFile(const char16_t* device_path, std::string* host) {
  std::u16string path(device_path ? device_path : u"");
  if (!MakeFolders(path, false)) return -1;
  DevPath where;
  uint32_t error = Dev_ResolvePath(path, &where);
  // The old file is unlinked instead of overwritten: a process still running it keeps its own
  // copy, and Linux refuses to open a running program for writing.
  if (!error && where.exists && (where.is_dir || unlink(where.host.c_str()) != 0))
    error = ERROR_ACCESS_DENIED;
  int out = -1;
  if (!error) {
    *host = where.host;
    // O_EXCL fails if another file has appeared at the path since the unlink, so an existing file
    // is not written into.
    out = open(where.host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700);
    if (out < 0) error = ERROR_ACCESS_DENIED;
  }
  if (error) Dev_Fail(error);
  return out;
}

bool WriteWhole(int fd, const char* data, size_t size) {
  while (size > 0) {
    // One write may take only part of the data, so data and size move on by what was accepted.
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

}  // namespace

int Dev_InstallProgram(const std::string& host_file, const char16_t* device_path) {
  // Opened before the target is touched, so a missing source leaves an installed program in place.
  int in = open(host_file.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return Dev_Fail(ERROR_FILE_NOT_FOUND);
  // A copy, never a link: writes inside the device must not reach the host's file.
  std::string host;
  int out = CreateProgramFile(device_path, &host);
  bool ok = out >= 0;
  char buffer[65536];
  while (ok) {
    ssize_t n = read(in, buffer, sizeof buffer);
    if (n == 0) break;
    ok = n > 0 && WriteWhole(out, buffer, size_t(n));
  }
  close(in);
  if (out < 0) return 0;
  close(out);
  if (!ok) {
    // A partial copy is removed, so it cannot be started later as a program.
    unlink(host.c_str());
    return Dev_Fail(ERROR_ACCESS_DENIED);
  }
  return 1;
}

int Dev_LinkProgram(const std::string& host_program, const char16_t* device_path) {
  std::error_code error;
  // Made absolute because later starts may have another working directory, and ResolveProgram
  // refuses a target that does not begin with a slash.
  const std::filesystem::path target = std::filesystem::absolute(host_program, error);
  struct stat st;
  if (error || stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return Dev_Fail(ERROR_FILE_NOT_FOUND);
  if (!(st.st_mode & S_IXUSR)) return Dev_Fail(ERROR_ACCESS_DENIED);
  const std::string text = std::string(kLinkMark) + target.string() + "\n";
  // LinkTarget reads at most this many bytes and ends the path at the first newline, so either
  // kind of path would come back cut short.
  if (text.size() > kLinkMostBytes || target.string().find('\n') != std::string::npos)
    return Dev_Fail(ERROR_INVALID_NAME);
  std::string host;
  int out = CreateProgramFile(device_path, &host);
  if (out < 0) return 0;
  const bool ok = WriteWhole(out, text.data(), text.size());
  close(out);
  if (!ok) {
    unlink(host.c_str());
    return Dev_Fail(ERROR_ACCESS_DENIED);
  }
  return 1;
}

int Dev_RecordInstallation(const char16_t* package, const char16_t* folder) {
  if (!package || !*package || !folder || !*folder) return Dev_Fail(ERROR_INVALID_PARAMETER);
  std::u16string path(folder);
  // The folder is made before the registry value, so a failure here records no InstallDir.
  if (!MakeFolders(path, true)) return 0;
  DevKey key;
  std::u16string name = std::u16string(u"SOFTWARE\\Apps\\") + package;
  if (uint32_t error = RegCreateKeyExW(HKEY_LOCAL_MACHINE, name.c_str(), &key, nullptr))
    return Dev_Fail(error);
  uint32_t error =
      RegSetValueExW(key, u"InstallDir", REG_SZ, reinterpret_cast<const uint8_t*>(path.c_str()),
                     uint32_t((path.size() + 1) * 2));
  if (!error) error = RegFlushKey(key);
  RegCloseKey(key);
  return error ? Dev_Fail(error) : 1;
}

namespace {

// A key's default text value, empty when missing or not text.
std::u16string DefaultText(DevKey key, const char16_t* subkey) {
  DevKey opened = 0;
  if (RegOpenKeyExW(key, subkey, &opened) != 0) return {};
  char16_t buffer[513] = {};
  // One character is held back, so the zero-filled buffer stays terminated.
  uint32_t size = sizeof buffer - sizeof(char16_t);
  uint32_t type = 0;
  std::u16string text;
  if (RegQueryValueExW(opened, nullptr, &type, reinterpret_cast<uint8_t*>(buffer), &size) == 0 &&
      (type == REG_SZ || type == REG_EXPAND_SZ))
    text.assign(buffer, size / sizeof(char16_t));
  RegCloseKey(opened);
  // The stored size may include the terminator, which would otherwise end up inside the key names
  // built from this text.
  if (const size_t nul = text.find(u'\0'); nul != std::u16string::npos) text.resize(nul);
  return text;
}

}  // namespace

// Looks up the extension's class, then the command under that class and verb, and starts it with
// the file filled in. The field instance is set ahead of each stage so that an early return leaves
// the right code: 2, 31 or 0 for failure, 33 for success, as values above 32 mean success.
int ShellExecuteEx(DevShellExecuteInfo* info) {
  if (info == nullptr || info->file == nullptr) return Dev_Fail(ERROR_INVALID_PARAMETER);
  info->instance = 2;  // file not found
  info->process = 0;
  const std::u16string file = info->file;
  if (GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES)
    return Dev_Fail(ERROR_FILE_NOT_FOUND);
  const size_t slash = file.rfind(u'\\');
  const size_t dot = file.rfind(u'.');
  info->instance = 31;  // no association
  // A dot before the last backslash belongs to a folder name, not to an extension.
  if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash))
    return Dev_Fail(ERROR_NO_ASSOCIATION);
  const std::u16string class_name = DefaultText(HKEY_CLASSES_ROOT, file.substr(dot).c_str());
  const std::u16string verb = info->verb != nullptr && info->verb[0] ? info->verb : u"open";
  const std::u16string command =
      class_name.empty() ? std::u16string()
                         : DefaultText(HKEY_CLASSES_ROOT,
                                       (class_name + u"\\Shell\\" + verb + u"\\Command").c_str());
  std::vector<std::u16string> arguments = Dev_SplitCommandLine(command, true);
  if (arguments.empty() || arguments[0].empty()) return Dev_Fail(ERROR_NO_ASSOCIATION);
  const std::u16string program = arguments[0];
  arguments.erase(arguments.begin());
  bool placed = false;
  for (std::u16string& argument : arguments) {
    // The search goes on after the inserted path, so a %1 within the file's own name is not
    // replaced again.
    for (size_t at = argument.find(u"%1"); at != std::u16string::npos;
         at = argument.find(u"%1", at + file.size())) {
      argument.replace(at, 2, file);
      placed = true;
    }
  }
  // A command without %1 gets the file as its last argument.
  if (!placed) arguments.push_back(file);
  DevProcessInformation started = {};
  // The placeholders were filled in after splitting, and joining quotes afresh, so a file path
  // with blanks reaches the program as one argument.
  if (!CreateProcessW(program.c_str(), Dev_JoinCommandLine(arguments).c_str(), 0, &started)) {
    info->instance = 0;
    return 0;
  }
  CloseHandle(started.thread);
  // With this flag the process handle passes to the caller, who must close it.
  if (info->mask & SEE_MASK_NOCLOSEPROCESS)
    info->process = started.process;
  else
    CloseHandle(started.process);
  info->instance = 33;
  return 1;
}
