// Keys on the page: the page view windows hand their key messages to the
// main frame, which keeps Enter, the Action key and the context-menu key
// for itself and gives the rest to the browser core. The core maps Back,
// Forward and page scrolling, and sends the other keys through the
// engine's input hooks, where the focus-navigation action moves the focus
// (or the frame highlight) for the keys the page left alone.
#include <cstdint>
#include <string_view>

#include "device/framework/afxwin.h"
#include "device/framework/shell.h"
#include "device/ui/ui.h"
#include "engine/focus_entries.h"
#include "engine/instance.h"
#include "engine/view_commands.h"
#include "engine/view_input_hooks.h"
#include "engine/views.h"
#include "port/ui/native_control.h"
#include "port/ui/page_view.h"
#include "port/ui/port_host.h"
#include "shell/browser_window.h"
#include "shell/engine_host.h"
#include "shell/main_frame.h"
#include "shell/preferences.h"
#include "shell/resources.h"

namespace {

constexpr uint32_t kKeyBase = 0x10000;
constexpr uint32_t kRepeated = 0x80000000u;  // the key was already down
constexpr uint32_t kShift = 1, kControl = 2, kAlt = 8;
constexpr uint32_t kIdeographicSpace = 0x3000;
constexpr uint32_t VK_ACTION = 0x86;
constexpr uint32_t VK_IME_PROCESSED = 0xE5;
constexpr uint32_t VK_CONTEXT_MENU = 0x5D;
constexpr uint32_t kFramesetFlags = FRAME_OUTER_FRAMESET | FRAME_NESTED_FRAMESET;

// The Action key was pressed once (its next press or a hold opens the
// context menu).
bool g_action_pressed = false;

// The modifier word of a key message: Shift, Control and Alt as they are
// held now, and whether the key repeats (bit 14 of the key data).
uint32_t ModifierWord(uint32_t key_flags) {
  uint32_t m = 0;
  if (GetKeyState(VK_SHIFT) < 0) m |= kShift;
  if (GetKeyState(VK_CONTROL) < 0) m |= kControl;
  if (GetKeyState(VK_MENU) < 0) m |= kAlt;
  if (key_flags & 0x4000) m |= kRepeated;
  return m;
}

CMainFrame* Frame() {
  return Shell_GetMainFrame();
}

EventTarget* ActiveTarget() {
  CMainFrame* frame = Frame();
  CBrowserWindow* w = frame ? frame->GetActiveBrowserWindow() : nullptr;
  return w && w->m_pView ? &w->m_eventTarget : nullptr;
}

void PostCommand(uint32_t id) {
  if (CMainFrame* frame = Frame()) {
    if (frame->m_hWnd) PostMessageW(frame->m_hWnd, WM_COMMAND, id, 0);
  }
}

int32_t KeyMode() {
  CPreferencesStore* prefs = Shell_GetPreferences();
  const int32_t mode = prefs ? prefs->v.fKeyMode : 0;
  return mode == 1 || mode == 2 ? mode : 0;
}
bool FwdBackByRightLeft() {
  CPreferencesStore* prefs = Shell_GetPreferences();
  return prefs && prefs->v.fFwdBackByRightLeft != 0;
}
bool SmartFramesOn() {
  CPreferencesStore* prefs = Shell_GetPreferences();
  return prefs && prefs->smart_frame_effective != 0;
}

// Smart frames on, the active view a frameset and no frame of it entered.
bool FrameSelection() {
  CMainFrame* frame = Frame();
  EngineView* v = frame ? frame->GetActiveView() : nullptr;
  return v && v->root && SmartFramesOn() && (v->root->flags & kFramesetFlags) &&
         v->active_frame == nullptr;
}

// The frame of the highlighted frame view window of the active tab.
FrameRecord* HighlightedFrame() {
  CMainFrame* frame = Frame();
  CBrowserWindow* w = frame ? frame->GetActiveBrowserWindow() : nullptr;
  return w && w->m_pHighlighted ? w->m_pHighlighted->frame : nullptr;
}

// Enters the highlighted frame: it takes the focus and becomes active.
void EnterHighlightedFrame() {
  CMainFrame* frame = Frame();
  EngineView* v = frame ? frame->GetActiveView() : nullptr;
  FrameRecord* target = HighlightedFrame();
  if (!v || !target) return;
  frame->FocusFrame(GetEngine(), v, target);
  Eng_SetActiveFrame(target, target);
}

// The scroll code of the core sent to the active page view as WM_VSCROLL.
void ScrollActive(uint32_t code) {
  CMainFrame* frame = Frame();
  CBrowserWindow* w = frame ? frame->GetActiveBrowserWindow() : nullptr;
  if (w && w->m_frameView.window) SendMessageW(w->m_frameView.window, WM_VSCROLL, code, 0);
}

// The platform's tap-and-hold recogniser at the centre of the screen: a
// key held there counts as a hold.
bool HoldRecognized(CMainFrame* frame) {
  if (!frame->m_hWnd) return false;
  POINT centre = {GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2};
  ::ScreenToClient(frame->m_hWnd, &centre);
  return Ui_RecognizeTapAndHold(frame->m_hWnd, centre) != 0;
}

}  // namespace

// ---- The host's key operations ----

uint32_t CEngineHost::OnKeyDown(uint32_t key, uint32_t, uint32_t key_flags) {
  if (EventTarget* target = ActiveTarget())
    Eng_InputKeyDown(&m_inputHooks, target, key + kKeyBase, ModifierWord(key_flags));
  return kShellKeyToEngine;
}

void CEngineHost::OnKeyUp(uint32_t key, uint32_t, uint32_t key_flags) {
  if (EventTarget* target = ActiveTarget())
    Eng_InputKeyUp(&m_inputHooks, target, key + kKeyBase, ModifierWord(key_flags));
}

void CEngineHost::OnChar(uint32_t character, uint32_t, uint32_t key_flags) {
  if (EventTarget* target = ActiveTarget())
    Eng_InputChar(&m_inputHooks, target, character, ModifierWord(key_flags));
}

uint32_t CBrowserCore::OnKeyDown(uint32_t key, uint32_t repeat, uint32_t key_flags) {
  if (!ActiveTarget()) return kShellKeyToEngine;
  const uint32_t m = ModifierWord(key_flags);
  const bool control = (m & kControl) != 0;
  switch (key) {
    case VK_BACK:
      PostCommand((m & (kShift | kControl)) ? ID_NAV_FORWARD : ID_NAV_BACK);
      break;
    case VK_PRIOR:
      return SB_PAGEUP;
    case VK_NEXT:
      return SB_PAGEDOWN;
    case VK_END:
      return SB_BOTTOM;
    case VK_HOME:
      return SB_TOP;
    case VK_LEFT:
      if (control) return SB_TOP;
      break;
    case VK_UP:
      if (control) return SB_PAGEUP;
      break;
    case VK_RIGHT:
      if (control) return SB_BOTTOM;
      break;
    case VK_DOWN:
      if (control) return SB_PAGEDOWN;
      break;
    default:
      break;
  }
  return CEngineHost::OnKeyDown(key, repeat, key_flags);
}

void CBrowserCore::OnKeyUp(uint32_t key, uint32_t repeat, uint32_t key_flags) {
  CEngineHost::OnKeyUp(key, repeat, key_flags);
}

void CBrowserCore::OnChar(uint32_t character, uint32_t repeat, uint32_t key_flags) {
  if (!ActiveTarget()) return;
  if (character == u' ' || character == kIdeographicSpace) {
    // A blank pages the view: up while Control or Shift is held.
    const bool up = GetAsyncKeyState(VK_CONTROL) < 0 || GetAsyncKeyState(VK_SHIFT) < 0;
    ScrollActive(up ? SB_PAGEUP : SB_PAGEDOWN);
    return;
  }
  CEngineHost::OnChar(character, repeat, key_flags);
}

// ---- The focus-navigation action ----

intptr_t Shell_FocusNavigationAction(ViewInputHooks* hooks, HookEvent* event) {
  auto* core = static_cast<CBrowserCore*>(GetBrowserCore());
  EngineView* view = event ? event->view : nullptr;
  CMainFrame* frame = Frame();
  if (!core || !view || !frame || !hooks) return 0;
  EngineInstance* engine = event->engine;
  const uint32_t key = uint32_t(event->key) & 0xFFFF;
  const uint32_t m = uint32_t(event->modifiers);
  const int32_t mode = KeyMode();
  const bool by_left_right = FwdBackByRightLeft();
  FocusNavigator* table1 = &core->m_navStep;
  FocusNavigator* table2 = &core->m_navSecond;
  FocusNavigator* table3 = &core->m_navPage;
  FocusNavigator* mode_table = mode == 2 ? table1 : mode == 1 ? table2 : table3;
  FrameRecord* focused = view->focus_frame;
  FrameRecord* highlighted = nullptr;
  if (CBrowserWindow* w = CBrowserWindow::FromView(view))
    highlighted = w->m_pHighlighted ? w->m_pHighlighted->frame : nullptr;
  const bool smart = SmartFramesOn() && view->active_frame == nullptr && view->root &&
                     (view->root->flags & kFramesetFlags);
  auto step = [&](FocusNavigator* table, int32_t direction) {
    Eng_NavigateFocus(engine, view, table, direction);
  };
  auto highlight_focused = [&] {
    if (highlighted && focused && focused != highlighted)
      frame->MoveFrameHighlight(view, focused, highlighted);
  };
  auto move_highlight = [&](FrameRecord* to) {
    if (to) frame->MoveFrameHighlight(view, to, highlighted);
  };

  switch (key) {
    case VK_TAB:
      step(table2, (m & kShift) ? NAV_LEFT : NAV_RIGHT);
      break;
    case VK_ESCAPE:
      if (m & kRepeated) Eng_FocusContainerFrame(engine, view);
      break;
    case VK_PRIOR:
    case VK_NEXT:
    case VK_END:
    case VK_HOME:
      if (m & kShift) {
        const int32_t direction = key == VK_PRIOR  ? NAV_UP
                                  : key == VK_NEXT ? NAV_DOWN
                                  : key == VK_END  ? NAV_RIGHT
                                                   : NAV_LEFT;
        step(table3, direction);
      }
      break;
    case VK_LEFT:
      // Outside a frameset no frame view carries a highlight, yet in the
      // page key mode (the arrows scroll) the page's own frame is the one
      // the keys act on: Left and Right then scroll it sideways as if it
      // were highlighted. The focus-stepping modes keep to the highlight.
      if (!highlighted && !smart && mode == 0) highlighted = focused ? focused : view->root;
      if (!highlighted) break;
      highlight_focused();
      if (by_left_right)
        PostCommand(ID_NAV_BACK);
      else if (smart)
        move_highlight(Eng_PrevFocusableFrame(engine, view, highlighted));
      else
        step(mode_table, NAV_LEFT);
      break;
    case VK_RIGHT:
      if (!highlighted && !smart && mode == 0) highlighted = focused ? focused : view->root;
      if (!highlighted) break;
      if (by_left_right)
        PostCommand(ID_NAV_FORWARD);
      else if (smart)
        move_highlight(Eng_NextFocusableFrame(engine, view, highlighted));
      else
        step(mode_table, NAV_RIGHT);
      break;
    case VK_UP:
    case VK_DOWN: {
      const bool up = key == VK_UP;
      if (smart) {
        if (highlighted)
          move_highlight(up ? Eng_PrevFocusableFrame(engine, view, highlighted)
                            : Eng_NextFocusableFrame(engine, view, highlighted));
        break;
      }
      highlight_focused();
      const bool sideways = by_left_right && mode != 0;
      step(mode_table, up ? (sideways ? NAV_LEFT : NAV_UP) : (sideways ? NAV_RIGHT : NAV_DOWN));
      break;
    }
    default:
      break;
  }
  // Consumed: the key goes no further.
  return 0;
}

// ---- The frame's key handling ----

void CMainFrame::OnKeyDown(UINT key, UINT repeat, UINT flags) {
  CBrowserCore* core = GetBrowserCore();
  const uint32_t code = core ? core->OnKeyDown(key, repeat, flags) : kShellKeyToEngine;
  if (code != kShellKeyToEngine) {
    ScrollActive(code);
    return;
  }
  Default();
}

void CMainFrame::OnViewKeyDown(uint32_t key, uint32_t repeat, uint32_t flags) {
  if (key != VK_RETURN && key != VK_ACTION && key != VK_IME_PROCESSED) {
    g_action_pressed = false;
    CBrowserCore* core = GetBrowserCore();
    const uint32_t code = core ? core->OnKeyDown(key, repeat, flags) : kShellKeyToEngine;
    if (code != kShellKeyToEngine) ScrollActive(code);
    return;
  }
  if (FrameSelection()) {
    if (key == VK_RETURN) EnterHighlightedFrame();
    g_action_pressed = false;
    return;
  }
  // A held key at the screen's centre opens the page's context menu.
  const bool held = HoldRecognized(this);
  if (!g_action_pressed && !held) {
    if (key == VK_RETURN) {
      if (CBrowserCore* core = GetBrowserCore()) core->OnChar(VK_RETURN, repeat, flags);
    }
    g_action_pressed = false;
    return;
  }
  if (key == VK_RETURN) {
    ShowPageContextMenu(-1, -1);
    g_action_pressed = false;
    return;
  }
  g_action_pressed = !g_action_pressed;
}

void CMainFrame::OnViewKeyUp(uint32_t key, uint32_t repeat, uint32_t flags) {
  if (key == VK_RETURN) return;
  if (key == VK_CONTEXT_MENU) {
    if (!FrameSelection()) ShowPageContextMenu(-1, -1);
    return;
  }
  if (CBrowserCore* core = GetBrowserCore()) core->OnKeyUp(key, repeat, flags);
}

void CMainFrame::OnViewChar(uint32_t character, uint32_t repeat, uint32_t flags) {
  if (character == VK_RETURN) return;
  if (FrameSelection()) {
    EnterHighlightedFrame();
    return;
  }
  if (CBrowserCore* core = GetBrowserCore()) core->OnChar(character, repeat, flags);
}

namespace {

// True when the window takes typed text itself (an edit control or a combo
// box's edit), where Backspace deletes and Escape cancels the typing.
bool TypingWindow(HWND window) {
  char16_t name[32] = {};
  if (!window || GetClassNameW(window, name, 32) <= 0) return false;
  const std::u16string_view kind(name);
  return kind == u"Edit" || kind == u"ComboBox";
}

// The browsing keys of the frame, whichever of its windows has the focus:
// the handset's back key (Escape) and Backspace go back (with Shift or
// Control forward), Alt+Left and Alt+Right go back and forward and F5
// reloads. The address bar and other typing windows keep Backspace and
// Escape for their text. 0 when the key is not one of them.
uint32_t BrowsingKeyCommand(uint32_t key, bool typing) {
  const bool alt = GetKeyState(VK_MENU) < 0;
  if (alt) {
    if (key == VK_LEFT) return ID_NAV_BACK;
    if (key == VK_RIGHT) return ID_NAV_FORWARD;
    return 0;
  }
  if (key == VK_F5) return ID_NAV_RELOAD;
  if (typing) return 0;
  if (key == VK_TBACK) return ID_NAV_BACK;
  return 0;
}

}  // namespace

BOOL CMainFrame::PreTranslateMessage(MSG* msg) {
  // Only the frame's own windows: menus and dialogs owned by it keep their
  // keys.
  const bool ours = msg->hwnd == m_hWnd || (m_hWnd && IsChild(m_hWnd, msg->hwnd));
  if (msg->message == WM_KEYDOWN && ours) {
    const uint32_t key = uint32_t(msg->wParam);
    // Full screen hides the soft-key bar, but its keys still open its menus:
    // they are the only way to them there.
    if ((key == VK_TSOFT1 || key == VK_TSOFT2) && m_bFullScreen) {
      if (HWND bar = GetMenuBar()) {
        Shell_PressMenuBarButton(bar, key == VK_TSOFT1 ? 0 : 1);
        return TRUE;
      }
    }
    const bool typing = TypingWindow(msg->hwnd);
    const bool repeated = (msg->lParam & 0x40000000) != 0;  // a held Escape leaves a frame
    const uint32_t command = repeated && key == VK_TBACK ? 0 : BrowsingKeyCommand(key, typing);
    if (command) {
      PostMessageW(m_hWnd, WM_COMMAND, command, 0);
      return TRUE;
    }
    // Backspace goes back from every window of the page, also those that do
    // not hand their keys to the core (the frame itself after a tap).
    if (key == VK_BACK && !typing) {
      if (CBrowserCore* core = GetBrowserCore()) {
        core->OnKeyDown(key, uint32_t(msg->lParam & 0xFFFF), uint32_t(msg->lParam >> 16));
        return TRUE;
      }
    }
  }
  if (msg->message == WM_KEYDOWN && GetKeyState(VK_CONTROL) < 0 && GetKeyState(VK_MENU) >= 0) {
    const uint32_t command = Shell_AcceleratorCommand(uint32_t(msg->wParam));
    if (command && m_hWnd) {
      SendMessage(WM_COMMAND, command, 0);
      return TRUE;
    }
  }
  return CFrameWnd::PreTranslateMessage(msg);
}

uint32_t Shell_AcceleratorCommand(uint32_t key) {
  switch (key) {
    case 'N':
      return ID_NEW_WINDOW;
    case 'T':
      return ID_NEXT_TAB;
    case 'D':
      return ID_CLOSE_WINDOW;
    case 'X':
      return ID_EDIT_CUT;
    case 'C':
      return ID_EDIT_COPY;
    case 'V':
      return ID_EDIT_PASTE;
    case 'A':
      return ID_EDIT_SELECT_ALL;
    default:
      return 0;
  }
}

int Shell_ActionPressed() {
  return g_action_pressed ? 1 : 0;
}
void Shell_ResetActionPressed() {
  g_action_pressed = false;
}

// ---- The hooks ----

void Shell_InstallKeyHooks() {
  PortHost* host = Port_Host();
  host->view_key_down = [](uint32_t key, uint32_t repeat, uint32_t flags) {
    if (CMainFrame* frame = Frame()) frame->OnViewKeyDown(key, repeat, flags);
  };
  host->view_key_up = [](uint32_t key, uint32_t repeat, uint32_t flags) {
    if (CMainFrame* frame = Frame()) frame->OnViewKeyUp(key, repeat, flags);
  };
  host->view_char = [](uint32_t character, uint32_t repeat, uint32_t flags) {
    if (CMainFrame* frame = Frame()) frame->OnViewChar(character, repeat, flags);
  };
  host->show_context_menu = [](uint32_t, int32_t x, int32_t y) {
    if (CMainFrame* frame = Frame()) frame->ShowPageContextMenu(x, y);
  };
  Port_FormControlHost()->core_key_down = [](uint32_t key, uint32_t repeat, uint32_t flags) {
    CBrowserCore* core = GetBrowserCore();
    const uint32_t code = core ? core->OnKeyDown(key, repeat, flags) : kShellKeyToEngine;
    if (code != kShellKeyToEngine) ScrollActive(code);
  };
}

void Shell_RemoveKeyHooks() {
  PortHost* host = Port_Host();
  host->view_key_down = nullptr;
  host->view_key_up = nullptr;
  host->view_char = nullptr;
  host->show_context_menu = nullptr;
  Port_FormControlHost()->core_key_down = nullptr;
}
