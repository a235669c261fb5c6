/*
 * Rewrites the registry's class keys so that web files and addresses open in a given program, and
 * puts the earlier values back on request. Shell_RegisterFileAssociations drives both directions:
 * file extensions go through a register and restore pair that keeps the old class name, protocols
 * through a pair that keeps a copy of the whole key. The small Key class owns each handle opened
 * along the way. The presence of "http.org" serves as the record of whether the feature is on, so
 * it has to be read before the protocol calls change it.
 */
#include "shell/file_associations.h"

#include <cstdio>
#include <string>
#include <vector>

#include "device/device.h"
#include "device/ui/ui.h"

namespace {

// Counts bytes for the kept class, which makes 130 UTF-16 units, but units where the program path
// is measured.
constexpr uint32_t kBackupBytes = 260;  // an extension's kept class, read back

// An open key closed when it goes.
class Key {
 public:
  // One object serves one Create or Open: a second successful call would replace key_ without
  // closing the first handle.
  Key() = default;
  ~Key() {
    if (key_) RegCloseKey(key_);
  }
  // A copy would close the same handle a second time in its destructor.
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  // Opens or creates `path` under `root`; `created` tells which.
  bool Create(DevKey root, const std::u16string& path, bool* created = nullptr) {
    uint32_t disposition = 0;
    if (RegCreateKeyExW(root, path.c_str(), &key_, &disposition) != 0) {
      // Zero marks "nothing open", so the destructor does not close a handle the failed call may
      // have left behind.
      key_ = 0;
      return false;
    }
    if (created) *created = disposition == REG_CREATED_NEW_KEY;
    return true;
  }
  bool Open(DevKey root, const std::u16string& path) {
    if (RegOpenKeyExW(root, path.c_str(), &key_) != 0) {
      key_ = 0;
      return false;
    }
    return true;
  }
  DevKey get() const { return key_; }

 private:
  DevKey key_ = 0;
};

bool Exists(const std::u16string& path) {
  Key key;
  return key.Open(HKEY_CLASSES_ROOT, path);
}

// A string written whole, its terminating unit included.
void SetText(DevKey key, const char16_t* name, const std::u16string& text) {
  RegSetValueExW(key, name, REG_SZ, reinterpret_cast<const uint8_t*>(text.c_str()),
                 uint32_t((text.size() + 1) * sizeof(char16_t)));
}

// A key's default value as stored (its bytes and type); false when it has
// none.
bool ReadDefault(DevKey key, std::vector<uint8_t>* bytes, uint32_t* type) {
  uint32_t size = 0;
  // The first query asks for the size alone, the second fills a buffer of that size; an existing
  // but empty value succeeds with no bytes.
  if (RegQueryValueExW(key, nullptr, type, nullptr, &size) != 0) return false;
  bytes->assign(size, 0);
  if (size && RegQueryValueExW(key, nullptr, type, bytes->data(), &size) != 0) return false;
  bytes->resize(size);
  return true;
}

// The text of a string value's bytes, up to its first NUL.
std::u16string TextOf(const std::vector<uint8_t>& bytes) {
  // Units are put together low byte first and an odd last byte is dropped: 68 00 74 00 00 00
  // becomes "ht".
  std::u16string text(bytes.size() / sizeof(char16_t), u'\0');
  for (size_t i = 0; i < text.size(); ++i)
    text[i] = char16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  const size_t end = text.find(u'\0');
  if (end != std::u16string::npos) text.resize(end);
  return text;
}

// Expands %s and %d and copies any other percent sign as it stands, which is how "%1" survives
// into the open commands. With program "\b.exe", the pattern "%s,-%d" and 224 give "\b.exe,-224".
// The inserted program text is not scanned again, so a percent sign in a path stays literal.
std::u16string Format(const char16_t* pattern, const std::u16string& program, int32_t number) {
  std::u16string out;
  for (const char16_t* p = pattern; *p; ++p) {
    if (p[0] == u'%' && p[1] == u's') {
      out += program, ++p;
    } else if (p[0] == u'%' && p[1] == u'd') {
      for (char c : std::to_string(number)) out.push_back(char16_t(c));
      ++p;
    } else {
      out.push_back(*p);
    }
  }
  return out;
}

}  // namespace

int Shell_RegisterFileType(const char16_t* extension, const char16_t* class_name,
                           const char16_t* description, const char16_t* icon,
                           const char16_t* command) {
  if (!extension || !class_name) return 0;
  const std::u16string name = class_name;
  Key type;
  bool class_new = false;
  // The class is made before the extension is touched, and the extension is pointed at it in the
  // last step, so a failure on the way leaves an existing extension with its old class.
  if (!type.Create(HKEY_CLASSES_ROOT, name, &class_new)) return 0;
  // An existing class keeps its flags; the icon and command below are written on every call that
  // passes them.
  if (class_new) {
    const uint32_t flags = kClassEditFlags;
    RegSetValueExW(type.get(), u"EditFlags", REG_DWORD, reinterpret_cast<const uint8_t*>(&flags),
                   sizeof flags);
  }
  if (icon) {
    Key key;
    if (key.Create(type.get(), u"DefaultIcon")) SetText(key.get(), nullptr, icon);
  }
  if (command) {
    Key key;
    if (key.Create(type.get(), u"Shell\\Open\\Command")) SetText(key.get(), nullptr, command);
  }
  Key ext;
  bool ext_new = false;
  if (!ext.Create(HKEY_CLASSES_ROOT, extension, &ext_new)) return 0;
  // A newly made extension gets an empty default, so its backup records "no previous class" and
  // restoring writes an empty value back.
  if (ext_new) RegSetValueExW(ext.get(), nullptr, REG_SZ, nullptr, 0);
  std::vector<uint8_t> previous;
  uint32_t previous_type = REG_SZ;
  if (!ReadDefault(ext.get(), &previous, &previous_type)) previous.clear();
  const std::u16string previous_class = TextOf(previous);
  // Without this test a second registration would store our own class as the previous one, and
  // restoring would then lead back to us.
  if (previous_class != name) {
    Key backup;
    // The extension is part of the backup path because several extensions can share a class, as
    // .html and .htm do here.
    if (backup.Create(type.get(), std::u16string(u"KeyBackup\\") + extension))
      RegSetValueExW(backup.get(), nullptr, previous_type, previous.empty() ? nullptr : previous.data(),
                     uint32_t(previous.size()));
  }
  if (class_new) {
    if (description) {
      SetText(type.get(), nullptr, description);
    } else if (!previous_class.empty() && previous_class != name) {
      Key owner;
      std::vector<uint8_t> text;
      uint32_t text_type = REG_SZ;
      if (owner.Open(HKEY_CLASSES_ROOT, previous_class) && ReadDefault(owner.get(), &text, &text_type))
        RegSetValueExW(type.get(), nullptr, text_type, text.empty() ? nullptr : text.data(),
                       uint32_t(text.size()));
    }
  }
  SetText(ext.get(), nullptr, name);
  return 1;
}

int Shell_RestoreFileType(const char16_t* extension, const char16_t* class_name) {
  if (!extension || !class_name) return 0;
  Key backup;
  // No backup means this class did not take the extension over, so the extension stays untouched.
  if (!backup.Open(HKEY_CLASSES_ROOT,
                   std::u16string(class_name) + u"\\KeyBackup\\" + extension))
    return 0;
  uint8_t kept[kBackupBytes] = {};
  uint32_t size = sizeof kept, type = REG_SZ;
  // A failed read is treated as an empty previous class, and the extension's default is then
  // written empty. The backup key itself is left in place.
  if (RegQueryValueExW(backup.get(), nullptr, &type, kept, &size) != 0) size = 0;
  Key ext;
  if (!ext.Create(HKEY_CLASSES_ROOT, extension)) return 0;
  RegSetValueExW(ext.get(), nullptr, REG_SZ, size ? kept : nullptr, size);
  return 1;
}

int Shell_CopyRegKeyTree(DevKey from, DevKey to) {
  return Dev_RegCopyTree(from, to) == 0 ? 1 : 0;
}

int Shell_CopyRegKey(DevKey from_root, const char16_t* from, DevKey to_root, const char16_t* to) {
  Key source, target;
  // The source is opened first, so a missing one does not leave an empty target key behind.
  if (!source.Open(from_root, from) || !target.Create(to_root, to)) return 0;
  return Shell_CopyRegKeyTree(source.get(), target.get());
}

int Shell_TakeOverProtocol(const char16_t* protocol, const char16_t* icon, const char16_t* command) {
  if (!protocol) return 0;
  const std::u16string name = protocol, copy = name + u".org";
  // Copying again would replace the kept original with the icon and command already set by the
  // first takeover.
  if (Exists(copy)) return 0;
  if (!Shell_CopyRegKey(HKEY_CLASSES_ROOT, name.c_str(), HKEY_CLASSES_ROOT, copy.c_str())) {
    RegDeleteKeyW(HKEY_CLASSES_ROOT, copy.c_str());  // a half copy would read as taken over
    return 0;
  }
  // Only an icon and a command the protocol has: no key is created.
  if (icon) {
    Key key;
    if (key.Open(HKEY_CLASSES_ROOT, name + u"\\DefaultIcon")) SetText(key.get(), nullptr, icon);
  }
  if (command) {
    Key key;
    if (key.Open(HKEY_CLASSES_ROOT, name + u"\\Shell\\Open\\Command"))
      SetText(key.get(), nullptr, command);
  }
  return 1;
}

int Shell_RestoreProtocol(const char16_t* protocol) {
  if (!protocol) return 0;
  const std::u16string name = protocol, copy = name + u".org", fresh = name + u".restoring";
  if (!Exists(copy)) return 0;
  // The key is built whole beside the old one before it takes its place;
  // the copy goes only when the protocol stands again.
  RegDeleteKeyW(HKEY_CLASSES_ROOT, fresh.c_str());
  if (!Shell_CopyRegKey(HKEY_CLASSES_ROOT, copy.c_str(), HKEY_CLASSES_ROOT, fresh.c_str())) {
    RegDeleteKeyW(HKEY_CLASSES_ROOT, fresh.c_str());
    return 0;
  }
  RegDeleteKeyW(HKEY_CLASSES_ROOT, name.c_str());
  const int placed =
      Shell_CopyRegKey(HKEY_CLASSES_ROOT, fresh.c_str(), HKEY_CLASSES_ROOT, name.c_str());
  RegDeleteKeyW(HKEY_CLASSES_ROOT, fresh.c_str());
  // The ".org" copy is still there after a failed placement, so a later call finds it and can try
  // again.
  if (!placed) return 0;
  RegDeleteKeyW(HKEY_CLASSES_ROOT, copy.c_str());
  return 1;
}

int Shell_RegisterFileAssociations(const char16_t* program, int on) {
  // Taken before any change, since taking over http creates this key and restoring it removes it.
  const bool was_on = Exists(u"http.org");
  if (on) {
    const std::u16string path = program ? program : u"";
    if (path.empty() || path.size() >= kBackupBytes) return 0;
    // For a program "\b.exe" this is "\b.exe,-224"; a negative number names an icon by resource id
    // rather than by position.
    const std::u16string page_icon = Format(u"%s,-%d", path, kDocumentIcon);
    const std::u16string link_icon = Format(u"%s,-%d", path, kShortcutIcon);
    Shell_RegisterFileType(u".html", kHtmlFileClass, nullptr, page_icon.c_str(),
                           Format(u"\"%s\" \"file://%1\"", path, 0).c_str());
    // Shares the class set up by the .html call just above, so icon and command are left null
    // rather than written twice.
    Shell_RegisterFileType(u".htm", kHtmlFileClass, nullptr, nullptr, nullptr);
    Shell_RegisterFileType(u".url", kUrlFileClass, nullptr, link_icon.c_str(),
                           Format(u"\"%s\" -u\"%1\"", path, 0).c_str());
    Shell_RegisterFileType(u".mht", kMhtFileClass, u"message/rfc822", page_icon.c_str(),
                           Format(u"\"%s\" -m\"%1\"", path, 0).c_str());
    const std::u16string open = Format(u"\"%s\" \"%1\"", path, 0);
    Shell_TakeOverProtocol(u"http", link_icon.c_str(), open.c_str());
    Shell_TakeOverProtocol(u"https", link_icon.c_str(), open.c_str());
  } else {
    Shell_RestoreFileType(u".htm", kHtmlFileClass);
    Shell_RestoreFileType(u".html", kHtmlFileClass);
    Shell_RestoreFileType(u".url", kUrlFileClass);
    Shell_RestoreFileType(u".mht", kMhtFileClass);
    Shell_RestoreProtocol(u"http");
    Shell_RestoreProtocol(u"https");
  }
  // Compares the wanted state with the one found at the start: switching on when "http.org"
  // already existed returns 0 and leaves the explorer open, though the file types were written
  // again.
  if ((on != 0) == was_on) return 0;
  if (HWND explorer = FindWindowW(kFileExplorerClass, nullptr)) SendMessageW(explorer, WM_CLOSE, 0, 0);
  return 1;
}
