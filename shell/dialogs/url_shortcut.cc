#include "shell/dialogs/url_shortcut.h"

#include <string>
#include <string_view>
#include <vector>

#include "base/cs_names.h"
#include "device/files.h"
#include "port/text_convert.h"

namespace {

constexpr char16_t kHeader[] = u"[InternetShortcut]";
constexpr char16_t kUrlKey[] = u"URL=";

bool IsAsciiLetter(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}
bool IsAsciiDigit(char16_t c) {
  return c >= u'0' && c <= u'9';
}

// A scheme is a letter, then letters, digits, "+", "-" or ".", then ":" not
// followed by a digit: "host:8080/x" names a port, not a scheme.
bool HasScheme(std::u16string_view url) {
  if (url.empty() || !IsAsciiLetter(url[0])) return false;
  for (size_t i = 1; i < url.size(); ++i) {
    char16_t c = url[i];
    // A colon at the very end counts as a scheme, so "abc:" is left as it is; the size test also
    // keeps url[i + 1] in range.
    if (c == u':') return i + 1 >= url.size() || !IsAsciiDigit(url[i + 1]);
    if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && c != u'+' && c != u'-' && c != u'.') return false;
  }
  return false;
}

}  // namespace

CString Shell_UrlShortcutTarget(const CString& url) {
  return HasScheme(url.Str()) ? url : u"http://" + url;
}

int Shell_WriteUrlShortcut(const char16_t* path, const CString& url) {
  std::u16string text = kHeader;
  text += u"\r\n";
  text += kUrlKey;
  text += Shell_UrlShortcutTarget(url).Str();
  text += u"\r\n";
  std::string bytes = Dev_Utf16ToUtf8(text);
  DevHandle file = CreateFileW(path, GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
  if (file == INVALID_HANDLE_VALUE) return 0;
  uint32_t done = 0;
  bool written =
      WriteFile(file, bytes.data(), uint32_t(bytes.size()), &done) && done == bytes.size();
  // CloseHandle comes first so that the file is closed even after a short write; a failed close
  // counts as a failed write.
  written = CloseHandle(file) && written;
  if (!written) {
    DeleteFileW(path);
    return 0;
  }
  return 1;
}

int Shell_ReadUrlShortcut(const char16_t* path, CString* url) {
  if (!url) return 0;
  url->Empty();
  DevHandle file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0);
  if (file == INVALID_HANDLE_VALUE) return 0;
  std::vector<uint8_t> bytes;
  uint8_t chunk[4096];
  uint32_t done = 0;
  bool ok = true;
  // Success with zero bytes is the end of the file; a failure ends the loop with ok false, and
  // what was read is dropped.
  while ((ok = ReadFile(file, chunk, sizeof chunk, &done)) && done) {
    bytes.insert(bytes.end(), chunk, chunk + done);
  }
  CloseHandle(file);
  if (!ok) return 0;
  return Shell_ParseUrlShortcut(bytes.data(), bytes.size(), url);
}

int Shell_ParseUrlShortcut(const uint8_t* data, size_t size, CString* url) {
  if (!url) return 0;
  url->Empty();
  if (!data || !size) return 0;
  // The text ends at the first NUL, as a C string would.
  std::string bytes(reinterpret_cast<const char*>(data), size);
  bytes.resize(std::char_traits<char>::length(bytes.c_str()));
  if (bytes.empty()) return 0;
  CTextConvList conv;
  const char16_t* wide = conv.ToWide(bytes.c_str(), CS_UTF8);
  if (!wide) return 0;
  std::u16string_view text(wide);
  size_t header = text.find(kHeader);
  // Starting at the header skips a "BASEURL=" in an earlier section. The match is exact, so "url="
  // is not found.
  size_t key = text.find(kUrlKey, header == std::u16string_view::npos ? 0 : header);
  if (key == std::u16string_view::npos) return 0;
  size_t start = key + std::char_traits<char16_t>::length(kUrlKey);
  size_t end = text.find_first_of(u"\r\n", start);
  *url = CString(text.substr(start, end == std::u16string_view::npos ? text.npos : end - start));
  return 1;
}
