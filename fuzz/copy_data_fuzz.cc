// A second start's hand-over: any byte count and bytes are read within
// their bounds, give a text only for an even count holding a NUL, and the
// main frame's WM_COPYDATA handler acts on them without fault.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "shell/command_line.h"
#include "shell/main_frame.h"

namespace {

void Require(bool ok) {
  if (!ok) std::abort();
}

// The text inside one pair of quotes around it all, else the text.
std::u16string_view Unquoted(std::u16string_view text) {
  if (text.size() >= 2 && text.front() == u'"' && text.find(u'"', 1) == text.size() - 1)
    return text.substr(1, text.size() - 2);
  return text;
}

// The path a "-u" or "-m" line hands over, as documented: blanks around the
// line and one pair of quotes around it go, then the switch, then one pair
// of quotes around the path; blanks after the switch stay the path's.
std::u16string HandedOverPath(const std::u16string& line) {
  std::u16string_view text = line;
  while (!text.empty() && text.front() == u' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == u' ') text.remove_suffix(1);
  return std::u16string(Unquoted(Unquoted(text).substr(2)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CMainFrame* frame = new CMainFrame;  // no window, no engine: nothing opens
  // The first two bytes trim the count the message claims, never past the
  // bytes there are (the receiver hands over exactly what arrived).
  const size_t trim = size >= 2 ? size_t(data[0] | data[1] << 8) : 0;
  const uint8_t* bytes = size >= 2 ? data + 2 : data;
  size_t count = size >= 2 ? size - 2 : size;
  count = trim < count ? count - trim : count;
  // An exactly sized block: a read past it is caught.
  std::unique_ptr<uint8_t[]> block(new uint8_t[count ? count : 1]);
  if (count) std::memcpy(block.get(), bytes, count);

  std::u16string text;
  const int read = Shell_ReadHandOverText(block.get(), uint32_t(count), &text);
  bool has_nul = false;
  for (size_t i = 0; i + 1 < count; i += 2) has_nul |= block[i] == 0 && block[i + 1] == 0;
  Require(read == (count >= 2 && count % 2 == 0 && has_nul ? 1 : 0));
  Require(text.find(u'\0') == std::u16string::npos);
  Require(text.size() * 2 < count || (!read && text.empty()));

  const CString line(text);
  const ShellHandOver handover = Shell_ClassifyHandOver(line);
  if (handover.kind == SHELL_HANDOVER_SHORTCUT || handover.kind == SHELL_HANDOVER_SAVED_PAGE)
    Require(handover.argument.Str() == HandedOverPath(text));
  if (handover.kind == SHELL_HANDOVER_URL) Require(handover.argument.Find(u'\\') < 0);

  // A saved page that cannot be opened asks the user, which needs a screen.
  if (handover.kind != SHELL_HANDOVER_SAVED_PAGE) {
    COPYDATASTRUCT copy{0, uint32_t(count), block.get()};
    Require(frame->OnCopyData(nullptr, &copy) == FALSE);
  }
  return 0;
}
