#include "device/ui/font_answers.h"

#include <fontconfig/fontconfig.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "device/device.h"

namespace font_answers {
namespace {

constexpr char kHeader[] = "larkspan font answers 1";
constexpr char kSeparator = '\x1f';
constexpr size_t kMaxAnswers = 1024;  // a page naming endless families stops here

struct Store {
  bool loaded = false;   // the file was looked at
  bool current = false;  // the answers belong to the configuration as it is now
  std::string state;     // the state lines they were kept under
  std::map<std::string, std::string> answers;
};

Store& TheStore() {
  static auto* store = new Store();
  return *store;
}

// What a path looks like now: missing, or its times, size and node. A
// font or configuration file added to or removed from a folder changes
// the folder's times.
std::string PathState(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return "-";
  std::ostringstream out;
  out << st.st_mtim.tv_sec << '.' << st.st_mtim.tv_nsec << ' ' << st.st_ctim.tv_sec << '.'
      << st.st_ctim.tv_nsec << ' ' << st.st_size << ' ' << st.st_ino;
  return out.str();
}

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string("=") + value : std::string("-");
}

// The variables and version the configuration's answers depend on, as
// "v" lines: the same in every process that may use the same answers.
std::string Settings() {
  std::string out;
  auto add = [&](const std::string& name, const std::string& value) {
    out += "v";
    out += kSeparator;
    out += name;
    out += kSeparator;
    out += value;
    out += '\n';
  };
  add("version", std::to_string(FcGetVersion()));
  // Rules may test the program's name.
  add("program", program_invocation_short_name ? program_invocation_short_name : "");
  for (const char* name : {"FONTCONFIG_FILE", "FONTCONFIG_PATH", "FONTCONFIG_SYSROOT", "FC_LANG",
                           "LC_ALL", "LC_CTYPE", "LANG", "LANGUAGE", "HOME", "XDG_CONFIG_HOME",
                           "XDG_DATA_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_DIRS"}) {
    add(name, Env(name));
  }
  return out;
}

std::string Parent(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The "p" lines of what the configuration just read: its files and
// folders and the folders holding them, the font folders (missing ones
// too, a font may be put there), and where a user's own configuration and
// fonts would go. The folders holding font folders are left out: the
// configuration lists every folder below a font folder, so a font added
// anywhere changes a listed folder, while the folder holding ~/.fonts is
// the home folder, which changes whenever any program writes a file there
// and would throw the answers away on nearly every start. For the same
// reason the configuration home is stated by the parts a font
// configuration lives in, not as a whole.
std::string ReadFrom() {
  std::set<std::string> paths;
  const char* home = std::getenv("HOME");
  const std::string h = home && *home ? home : "";
  // A user's ~/.fonts.conf is stated below on its own; its folder is the
  // home folder.
  auto add_list = [&](FcStrList* list, bool parents) {
    if (!list) return;
    for (FcChar8* s; (s = FcStrListNext(list));) {
      const std::string path = reinterpret_cast<const char*>(s);
      paths.insert(path);
      const std::string parent = Parent(path);
      if (parents && !parent.empty() && parent != h) paths.insert(parent);
    }
    FcStrListDone(list);
  };
  add_list(FcConfigGetConfigFiles(nullptr), true);
  add_list(FcConfigGetFontDirs(nullptr), false);
  add_list(FcConfigGetConfigDirs(nullptr), false);
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const char* data = std::getenv("XDG_DATA_HOME");
  const std::string config_home = config && *config ? config : h.empty() ? "" : h + "/.config";
  const std::string data_home = data && *data ? data : h.empty() ? "" : h + "/.local/share";
  if (!config_home.empty()) {
    for (const char* tail : {"/fontconfig", "/fontconfig/fonts.conf", "/fontconfig/conf.d"})
      paths.insert(config_home + tail);
  }
  if (!data_home.empty()) paths.insert(data_home + "/fonts");
  if (!h.empty()) {
    for (const char* tail : {"/.fonts", "/.fonts.conf", "/.fonts.conf.d"}) paths.insert(h + tail);
  }
  std::string out;
  for (const std::string& path : paths) {
    if (!Storable(path)) continue;
    out += "p";
    out += kSeparator;
    out += path;
    out += kSeparator;
    out += PathState(path);
    out += '\n';
  }
  return out;
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  size_t at = 0;
  for (;;) {
    const size_t end = line.find(kSeparator, at);
    fields.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) return fields;
    at = end + 1;
  }
}

// Reads the file: its answers count only when every setting and path is as
// it was when they were kept. A damaged file counts as none.
void Load(Store* store) {
  store->loaded = true;
  std::ifstream in(FilePath(), std::ios::binary);
  std::string line;
  if (!in || !std::getline(in, line) || line != kHeader) return;
  std::string settings, state;
  std::map<std::string, std::string> answers;
  while (std::getline(in, line)) {
    const std::vector<std::string> f = Fields(line);
    if (f.size() != 3) return;
    if (f[0] == "v") {
      settings += line + '\n';
    } else if (f[0] == "p") {
      if (PathState(f[1]) != f[2]) return;
      state += line + '\n';
    } else if (f[0] == "a") {
      if (answers.size() < kMaxAnswers) answers[f[1]] = f[2];
    } else {
      return;
    }
  }
  if (state.empty() || settings != Settings()) return;
  store->current = true;
  store->state = settings + state;
  store->answers = std::move(answers);
}

void Write(const Store& store) {
  const std::string path = FilePath();
  const std::string temp = path + ".new." + std::to_string(getpid());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return;
    out << kHeader << '\n' << store.state;
    for (const auto& [key, value] : store.answers)
      out << 'a' << kSeparator << key << kSeparator << value << '\n';
    if (!out.flush()) {
      out.close();
      std::remove(temp.c_str());
      return;
    }
  }
  // Another process may write at the same time: each replaces the file
  // whole.
  if (std::rename(temp.c_str(), path.c_str()) != 0) std::remove(temp.c_str());
}

}  // namespace

bool Storable(const std::string& text) {
  for (char c : text) {
    if (c == '\n' || c == '\r' || c == kSeparator || c == 0) return false;
  }
  return true;
}

std::string FilePath() {
  return Dev_GetRoot() + "/run/font-answers";
}

const std::string* Find(const std::string& key) {
  Store& store = TheStore();
  if (!store.loaded) Load(&store);
  if (!store.current) return nullptr;
  const auto it = store.answers.find(key);
  return it == store.answers.end() ? nullptr : &it->second;
}

void ConfigurationRead() {
  Store& store = TheStore();
  if (!store.loaded) Load(&store);
  if (store.current) return;
  store.answers.clear();
  store.state = Settings() + ReadFrom();
  store.current = true;
}

void Keep(const std::string& key, const std::string& value) {
  Store& store = TheStore();
  if (!store.current || !Storable(key) || !Storable(value)) return;
  if (store.answers.size() >= kMaxAnswers && !store.answers.count(key)) return;
  auto [it, added] = store.answers.emplace(key, value);
  if (!added) {
    if (it->second == value) return;
    it->second = value;
  }
  Write(store);
}

void ForgetForTest() {
  TheStore() = Store();
}

}  // namespace font_answers
