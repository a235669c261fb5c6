#include "shell/command_line.h"

#include <sys/stat.h>

#include <cstring>
#include <string_view>
#include <utility>

#include "device/files.h"
#include "device/notify.h"
#include "shell/dialogs/url_shortcut.h"

namespace {

// The texts of the program's strings 45044 and 45045.
constexpr char16_t kCannotOpenFile[] = u"Cannot open file.";
constexpr char16_t kFileReadError[] = u"File Read Error";
constexpr char16_t kProductTitle[] = u"Larkspan v3.3";

bool IsBlank(char16_t c) {
  return c == u' ';
}

std::u16string_view SkipBlanks(std::u16string_view text) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  return text.substr(i);
}

std::u16string_view TrimBlanks(std::u16string_view text) {
  text = SkipBlanks(text);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// One pair of outer quotes taken off a path or URL: an opener puts a path
// with blanks where its command quotes "%1", and quotes a whole argument
// that holds blanks. Text with quotes inside stays as it is.
std::u16string_view Unquote(std::u16string_view text) {
  text = TrimBlanks(text);
  if (text.size() >= 2 && text.front() == u'"' && text.find(u'"', 1) == text.size() - 1)
    return text.substr(1, text.size() - 2);
  return text;
}

HWND MainWindow() {
  CWnd* main = AfxGetMainWnd();
  return main ? main->m_hWnd : nullptr;
}

}  // namespace

int Shell_HostPathToFileUrl(const std::string& host_path, CString* url) {
  struct stat st;
  if (host_path.empty() || stat(host_path.c_str(), &st) != 0) return 0;
  const std::u16string device = Dev_HostPathToCardPath(host_path);
  if (device.empty()) return -1;
  static const char kHex[] = "0123456789ABCDEF";
  std::string text = "file://";
  for (unsigned char c : Dev_Utf16ToUtf8(device)) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       std::string_view("-._~!$&'()*+,;=@").find(char(c)) != std::string_view::npos;
    if (c == '\\') {
      text += '/';
    } else if (plain) {
      text += char(c);
    } else {
      text += '%';
      text += kHex[c >> 4];
      text += kHex[c & 15];
    }
  }
  *url = CString(Dev_Utf8ToUtf16(text));
  return 1;
}

ShellStartRequest Shell_ParseCommandLine(const char16_t* line) {
  ShellStartRequest request;
  const std::u16string_view text = line ? std::u16string_view(line) : std::u16string_view();
  if (text.find(kShellRunForNotification) != std::u16string_view::npos) {
    request.kind = SHELL_START_NOTIFICATION;
    return request;
  }
  if (text.empty()) return request;  // the start page
  const std::u16string_view rest = Unquote(text);
  if (rest.empty()) {
    // Blanks (or an empty quoted argument) are not an empty line: the first
    // window opens without a page.
    request.kind = SHELL_START_EMPTY;
    return request;
  }
  if (rest[0] == u'-') {
    const char16_t option = rest.size() > 1 ? rest[1] : u'\0';
    switch (option) {
      case u'a':
        request.kind = SHELL_START_CRUISE;
        break;
      case u'm':
      case u'u':
        // The switch and the blanks after it; the path keeps every unit of
        // its own, a leading 'm' or 'u' included.
        request.kind = option == u'm' ? SHELL_START_SAVED_PAGE : SHELL_START_SHORTCUT;
        request.argument = CString(Unquote(rest.substr(2)));
        break;
      default:
        break;  // any other switch: the start page
    }
    return request;
  }
  if (rest == kShellRunAtTime) {
    request.kind = SHELL_START_CRUISE;
    return request;
  }
  request.kind = SHELL_START_URL;
  request.argument = CString(rest);
  return request;
}

int Shell_ReadHandOverText(const void* data, uint32_t size, std::u16string* text) {
  text->clear();
  if (!data || size < sizeof(char16_t) || size % sizeof(char16_t) != 0) return 0;
  std::u16string units(size / sizeof(char16_t), u'\0');
  std::memcpy(units.data(), data, units.size() * sizeof(char16_t));  // the bytes may be unaligned
  const size_t end = units.find(u'\0');
  if (end == std::u16string::npos) return 0;
  units.resize(end);
  *text = std::move(units);
  return 1;
}

ShellHandOver Shell_ClassifyHandOver(const CString& line) {
  ShellHandOver handover;
  if (line.IsEmpty()) return handover;
  const ShellStartRequest request = Shell_ParseCommandLine(line);
  const std::u16string_view plain = Unquote(std::u16string_view(line.GetString(), size_t(line.GetLength())));
  if (!plain.empty() && plain[0] == u'-') {
    if (request.kind == SHELL_START_SHORTCUT || request.kind == SHELL_START_SAVED_PAGE) {
      handover.kind =
          request.kind == SHELL_START_SHORTCUT ? SHELL_HANDOVER_SHORTCUT : SHELL_HANDOVER_SAVED_PAGE;
      // A handed-over path follows its switch directly: every unit after
      // it is the path's (a blank there names another file), bar one pair
      // of quotes around it all.
      std::u16string_view path = plain.substr(2);
      if (path.size() >= 2 && path.front() == u'"' && path.find(u'"', 1) == path.size() - 1)
        path = path.substr(1, path.size() - 2);
      handover.argument = CString(path);
    }
    return handover;
  }
  switch (request.kind) {
    case SHELL_START_URL:
      handover.kind = SHELL_HANDOVER_URL;
      handover.argument = request.argument;
      handover.argument.Replace(u'\\', u'/');
      break;
    case SHELL_START_CRUISE:
    case SHELL_START_NOTIFICATION:
      handover.kind = SHELL_HANDOVER_CRUISE;
      break;
    default:
      break;
  }
  return handover;
}

void Shell_ActOnCommandLine(const ShellStartRequest& request, const CString& start_page,
                            const ShellFirstPageActions& actions) {
  switch (request.kind) {
    case SHELL_START_HOME:
      actions.open_first_page(actions.context, start_page);
      return;
    case SHELL_START_URL:
    case SHELL_START_EMPTY:
      actions.open_first_page(actions.context, request.argument);
      return;
    case SHELL_START_SHORTCUT: {
      CString url;
      if (!Shell_ReadUrlShortcut(request.argument, &url)) url.Empty();
      actions.open_first_page(actions.context, url);
      return;
    }
    case SHELL_START_SAVED_PAGE: {
      actions.open_first_page(actions.context, CString());
      const int opened =
          actions.open_saved_page ? actions.open_saved_page(actions.context, request.argument) : 0;
      if (!opened) MessageBoxW(MainWindow(), kCannotOpenFile, kFileReadError, MB_ICONSTOP);
      return;
    }
    case SHELL_START_NOTIFICATION:
      if (CWinApp* app = AfxGetApp()) CeHandleAppNotifications(app->m_strAppName);
      [[fallthrough]];
    case SHELL_START_CRUISE:
      actions.open_first_page(actions.context, CString());
      if (actions.run_scheduled != nullptr)
        actions.run_scheduled(actions.context);
      else
        MessageBoxW(MainWindow(), kShellCruiseUnavailable, kProductTitle, MB_OK);
      return;
  }
}
