/*
 * Decides whether a file goes to a program registered on the device, and finds that program
 * through HKEY_CLASSES_ROOT. An extension leads to its class name, the class to the text of its
 * open command, and that text to a bare program name. For a single file the browser's own list is
 * asked first, then the user's colon-separated list, and the registry last. The listing of further
 * extensions walks the registry instead and drops what either list already holds. No state is kept
 * between calls: both lists come from the caller.
 */
#include "shell/dialogs/external_apps.h"

#include <algorithm>

#include "device/process.h"
#include "device/registry.h"

namespace {

// Folds A to Z only, so the result does not depend on the locale; other letters compare as they
// stand.
char16_t Lower(char16_t c) {
  return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}

std::u16string Lowered(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out) c = Lower(c);
  return out;
}

bool SameIgnoringCase(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() && Lowered(a) == Lowered(b);
}

// A key's default value as text (at most 256 bytes), empty when missing.
std::u16string DefaultValue(DevKey key) {
  // One character more than the 256 bytes the query may fill, so the buffer ends in a zero in any
  // case. A longer value makes the query fail and counts as missing.
  char16_t buffer[129] = {};
  uint32_t size = 256;
  uint32_t type = 0;
  if (RegQueryValueExW(key, nullptr, &type, reinterpret_cast<uint8_t*>(buffer), &size) != 0 ||
      (type != REG_SZ && type != REG_EXPAND_SZ))
    return {};
  std::u16string text(buffer, size / 2);
  // The size usually counts the stored terminating zero, which must not become part of the text. A
  // value stored without one keeps its full length.
  if (const size_t nul = text.find(u'\0'); nul != std::u16string::npos) text.resize(nul);
  return text;
}

// The open command of the extension's class, or empty.
bool OpenCommand(std::u16string_view extension, std::u16string* class_name,
                 std::u16string* description, std::u16string* command) {
  DevKey key = 0;
  const std::u16string ext(extension);
  if (ext.empty() || RegOpenKeyExW(HKEY_CLASSES_ROOT, ext.c_str(), &key) != 0) return false;
  *class_name = DefaultValue(key);
  RegCloseKey(key);
  if (class_name->empty()) return false;
  DevKey cls = 0;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, class_name->c_str(), &cls) != 0) return false;
  DevKey shell = 0, open = 0, cmd = 0;
  // Each key is opened only when the one before it was. A step not reached leaves its handle 0,
  // and the loop below closes just the others.
  bool ok = RegOpenKeyExW(cls, u"Shell", &shell) == 0;
  ok = ok && RegOpenKeyExW(shell, u"Open", &open) == 0;
  ok = ok && RegOpenKeyExW(open, u"Command", &cmd) == 0;
  if (ok) {
    *description = DefaultValue(cls);
    *command = DefaultValue(cmd);
  }
  for (DevKey k : {cmd, open, shell, cls})
    if (k != 0) RegCloseKey(k);
  return ok;
}

std::u16string ExtensionOf(std::u16string_view name) {
  const size_t dot = name.rfind(u'.');
  return dot == std::u16string_view::npos ? std::u16string() : std::u16string(name.substr(dot));
}

bool Allowed(std::u16string_view registered, std::u16string_view extension) {
  // The added colon puts every entry between two colons, so only whole ones match: ".doc:.pdf:"
  // becomes ":.doc:.pdf:", which holds ":.pdf:" but not ":.pd:". The last entry needs its closing
  // colon to be found.
  const std::u16string haystack = u":" + Lowered(registered);
  return haystack.find(u":" + Lowered(extension) + u":") != std::u16string::npos;
}

}  // namespace

void Shell_AddOwnExtensions(ShellOwnExtensions* list, std::u16string_view text) {
  if (text.empty() || text[0] == u'.') return;
  while (!text.empty()) {
    const size_t comma = text.find(u',');
    const std::u16string_view token = text.substr(0, comma);
    const std::u16string extension = u"." + Lowered(token);
    if (std::find(list->begin(), list->end(), extension) == list->end())
      list->push_back(extension);
    // The last token has no comma; the text is then emptied, which ends the loop.
    text.remove_prefix(comma == std::u16string_view::npos ? text.size() : comma + 1);
  }
}

void Shell_FillOwnExtensions(ShellOwnExtensions* list) {
  for (const char16_t* group :
       {u"html,htm", u"wml", u"txt", u"xml,xsl", u"gif", u"jpeg,jpg,jpe", u"png", u"wbmp", u"bmp",
        u"mng", u"url,mht", u"2bp", u"exe,vb", u"xip"})
    Shell_AddOwnExtensions(list, group);
}

// Compares exactly, so the caller has to pass the extension in lower case.
int Shell_IsOwnExtension(const ShellOwnExtensions& list, std::u16string_view extension) {
  return std::find(list.begin(), list.end(), extension) != list.end() ? 1 : 0;
}

int Shell_LookupExtensionApp(std::u16string_view extension, std::u16string* class_name,
                             std::u16string* description, std::u16string* application) {
  std::u16string command;
  // Cleared first, since a failed lookup can return before it writes them. The class name may be
  // filled even when the result is 0.
  class_name->clear();
  description->clear();
  application->clear();
  if (!OpenCommand(extension, class_name, description, &command)) return 0;
  const std::u16string lower = Lowered(command);
  // Works on the lower-cased command: "\Windows\PWord.exe" followed by "%1" is cut before ".exe",
  // then after the last backslash, and gives "pword.exe".
  const size_t exe = lower.find(u".exe");
  if (exe != std::u16string::npos) {
    const std::u16string before = lower.substr(0, exe);
    const size_t slash = before.rfind(u'\\');
    *application = (slash == std::u16string::npos ? before : before.substr(slash + 1)) + u".exe";
  }
  return 1;
}

int Shell_FindExternalApplication(const ShellOwnExtensions& own, std::u16string_view file_name,
                                  int enable_ext_app, std::u16string_view registered,
                                  std::u16string* application) {
  application->clear();
  if (!enable_ext_app) return 0;
  const std::u16string extension = ExtensionOf(file_name);
  if (extension.empty()) return 0;
  // The own list is lower case: a ".HTM" file is as much the browser's.
  if (Shell_IsOwnExtension(own, Lowered(extension))) return 0;
  if (!Allowed(registered, extension)) return 0;
  std::u16string class_name, description;
  return Shell_LookupExtensionApp(extension, &class_name, &description, application) &&
                 !application->empty()
             ? 1
             : 0;
}

int Shell_OpenWithShell(const std::u16string& path) {
  DevShellExecuteInfo info = {};
  info.size = sizeof info;
  info.verb = u"open";
  info.file = path.c_str();
  return ShellExecuteEx(&info);
}

int32_t Shell_ListUnregisteredExtensions(const ShellOwnExtensions& own,
                                         std::u16string_view registered,
                                         std::u16string_view own_program,
                                         std::vector<CExtAppEntry>* out) {
  out->clear();
  char16_t name[256];
  for (uint32_t i = 0;; ++i) {
    // The size goes in as the buffer's capacity and comes back as the name's length, so it is set
    // again for each key.
    uint32_t size = 256;
    if (RegEnumKeyExW(HKEY_CLASSES_ROOT, i, name, &size) != 0) break;
    const std::u16string_view extension(name, size);
    if (extension.empty() || extension[0] != u'.') continue;
    // Registry names keep the case they were created with, hence the comparison that ignores it.
    if (std::any_of(own.begin(), own.end(),
                    [&](const std::u16string& o) { return SameIgnoringCase(o, extension); }))
      continue;
    if (Allowed(registered, extension)) continue;
    CExtAppEntry entry;
    entry.extension = std::u16string(extension);
    if (!Shell_LookupExtensionApp(extension, &entry.class_name, &entry.description,
                                  &entry.application) ||
        entry.application.empty() || SameIgnoringCase(entry.application, own_program))
      continue;
    out->push_back(std::move(entry));
  }
  return int32_t(out->size());
}

std::vector<std::u16string> Shell_RegisteredExtensions(std::u16string_view registered) {
  std::vector<std::u16string> out;
  // Empty entries are dropped, and a last one without its colon still counts: ".doc::.pdf" gives
  // ".doc" and ".pdf".
  while (!registered.empty()) {
    const size_t colon = registered.find(u':');
    const std::u16string_view one = registered.substr(0, colon);
    if (!one.empty()) out.emplace_back(one);
    registered.remove_prefix(colon == std::u16string_view::npos ? registered.size() : colon + 1);
  }
  return out;
}
