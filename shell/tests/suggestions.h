// The texts the active browser window's suggestion list shows while it is
// visible (none when it is hidden or not made).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "device/system.h"
#include "device/ui/ui.h"
#include "port/ui/native_control.h"

namespace shelltest {

inline std::vector<std::string> ShownSuggestions() {
  std::vector<std::string> out;
  CEditListWnd** slot = Port_FormControlHost()->suggestion_list_slot
                            ? Port_FormControlHost()->suggestion_list_slot()
                            : nullptr;
  HWND list = slot && *slot ? *reinterpret_cast<HWND*>(*slot) : nullptr;
  if (!list || !IsWindowVisible(list)) return out;
  const auto n = int32_t(SendMessageW(list, LB_GETCOUNT, 0, 0));
  for (int32_t i = 0; i < n; ++i) {
    std::u16string item(size_t(SendMessageW(list, LB_GETTEXTLEN, WPARAM(i), 0)), u'\0');
    SendMessageW(list, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(item.data()));
    out.push_back(Dev_Utf16ToUtf8(item));
  }
  return out;
}

}  // namespace shelltest
