// The window styles the dialog templates of the shell's dialogs are made of.
#pragma once

#include <cstdint>

#include "device/framework/controls.h"

namespace template_styles {

inline constexpr uint32_t kVisible = WS_VISIBLE;
inline constexpr uint32_t kTab = WS_VISIBLE | WS_TABSTOP;
inline constexpr uint32_t kDropList = kTab | CBS_DROPDOWNLIST;
inline constexpr uint32_t kTree =
    kTab | WS_BORDER | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS;
inline constexpr uint32_t kEdit = kTab | WS_BORDER | ES_AUTOHSCROLL;
inline constexpr uint32_t kReadOnly = kEdit | ES_READONLY;
inline constexpr uint32_t kButton = kTab | BS_PUSHBUTTON;
inline constexpr uint32_t kDefault = kTab | BS_DEFPUSHBUTTON;
inline constexpr uint32_t kStatic = 0xFFFF;  // the id of a label nothing asks for

}  // namespace template_styles
