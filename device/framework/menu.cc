// Menus: pop-up menus built from calls or resource tables, tracked with the
// pen or the keys, and the command-state update of their items.
#include <algorithm>
#include <mutex>
#include <set>
#include <vector>

#include "device/framework/afxwin.h"
#include "device/framework/internal.h"

// Keeps menus as heap-allocated item lists and shows them as pop-up windows driven by a nested
// message loop. Handles are checked against a locked set of live menus, and the calls that change
// or query one item share a single lookup, by position or by command id. Tracking puts its state
// on the stack and links it into a per-thread chain, innermost first, which the window procedure
// reads; picking an item that has a sub-menu tracks again one level deeper and hands the chosen
// command back outwards. The class wrappers at the end forward to the plain functions, and
// temporary ones are kept per thread until they are cleared.
struct UiMenu {
  struct Item {
    std::u16string text;  // label; empty for a separator
    uint32_t id;          // command id; 0 for pop-ups and separators
    uint32_t flags;       // MF_GRAYED, MF_CHECKED, MF_SEPARATOR, MF_POPUP, MFT_RADIOCHECK
    HMENU popup;          // sub-menu, owned
  };
  std::vector<Item> items;  // in order
};

namespace {

// Guards the set of live handles, not the items inside a menu. It is not recursive, so no function
// may call Valid, NewMenu or DestroyMenu while holding it.
std::mutex g_menu_lock;
std::set<HMENU>& Menus() {
  static std::set<HMENU> menus;
  return menus;
}
// Looks the handle up by value without reading through it, so a handle already destroyed is turned
// down rather than dereferenced.
bool Valid(HMENU menu) {
  std::lock_guard<std::mutex> hold(g_menu_lock);
  return menu && Menus().count(menu);
}
HMENU NewMenu() {
  HMENU m = new UiMenu;
  std::lock_guard<std::mutex> hold(g_menu_lock);
  Menus().insert(m);
  return m;
}

// The item an MF_BYPOSITION / MF_BYCOMMAND reference names; command ids are
// searched in sub-menus too.
UiMenu::Item* FindItem(HMENU menu, uint32_t item, uint32_t flags, HMENU* owner = nullptr,
                       size_t* index = nullptr) {
  // Also covers the recursion: a sub-menu handle that was destroyed on its own simply yields no
  // match.
  if (!Valid(menu)) return nullptr;
  // A position refers to this menu alone; sub-menus are never entered.
  if (flags & MF_BYPOSITION) {
    if (item >= menu->items.size()) return nullptr;
    if (owner) *owner = menu;
    if (index) *index = item;
    return &menu->items[item];
  }
  for (size_t i = 0; i < menu->items.size(); ++i) {
    UiMenu::Item& it = menu->items[i];
    // Pop-ups and separators are stored with id 0, so they are passed over here; otherwise a
    // search for id 0 would stop at them.
    if (!(it.flags & (MF_POPUP | MF_SEPARATOR)) && it.id == item) {
      if (owner) *owner = menu;
      if (index) *index = i;
      return &it;
    }
    if (it.popup) {
      // Depth first, so the first match in display order wins. `owner` and `index` are written
      // only on a hit and then name the menu that really holds the item, which may be a sub-menu.
      // The returned pointer goes stale once that menu's items are inserted or erased.
      if (UiMenu::Item* inner = FindItem(it.popup, item, flags, owner, index)) return inner;
    }
  }
  return nullptr;
}

// Builds an item from the three loosely typed arguments of the menu calls. The one integer is a
// menu handle under MF_POPUP and a command id otherwise. Flags outside the mask are dropped, so
// lookup flags never end up stored, and a null text gives an empty label.
UiMenu::Item MakeItem(uint32_t flags, uintptr_t id_or_popup, const char16_t* text) {
  UiMenu::Item it;
  it.flags =
      flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_SEPARATOR | MF_POPUP | MFT_RADIOCHECK);
  it.popup = (flags & MF_POPUP) ? reinterpret_cast<HMENU>(id_or_popup) : nullptr;
  it.id = (flags & (MF_POPUP | MF_SEPARATOR)) ? 0 : uint32_t(id_or_popup);
  if (text && !(flags & MF_SEPARATOR)) it.text = text;
  return it;
}

}  // namespace

HMENU CreatePopupMenu() {
  return NewMenu();
}
HMENU CreateMenu() {
  return NewMenu();
}
// Destroys the sub-menus first, depth first. The lock is taken only around the erase because the
// recursive calls and Valid take it too. The handle leaves the set before the memory is freed, so
// a later Valid refuses it.
int DestroyMenu(HMENU menu) {
  if (!Valid(menu)) return 0;
  for (UiMenu::Item& it : menu->items) {
    if (it.popup) DestroyMenu(it.popup);
  }
  {
    std::lock_guard<std::mutex> hold(g_menu_lock);
    Menus().erase(menu);
  }
  delete menu;
  return 1;
}
int AppendMenuW(HMENU menu, uint32_t flags, uintptr_t id_or_popup, const char16_t* text) {
  if (!Valid(menu)) return 0;
  menu->items.push_back(MakeItem(flags, id_or_popup, text));
  return 1;
}
// Inserts before the item that `position` names. By command id that item may sit in a sub-menu,
// and the new one then goes into that sub-menu. 0xFFFFFFFF, or a reference that names nothing,
// appends to `menu` itself.
int InsertMenuW(HMENU menu, uint32_t position, uint32_t flags, uintptr_t id_or_popup,
                const char16_t* text) {
  if (!Valid(menu)) return 0;
  HMENU owner = menu;
  size_t index = menu->items.size();
  if (position != 0xFFFFFFFFu && !FindItem(menu, position, flags, &owner, &index)) {
    owner = menu;
    index = menu->items.size();
  }
  // MF_BYPOSITION described how to find the place, not the new item, so it is taken off.
  owner->items.insert(owner->items.begin() + long(index),
                      MakeItem(flags & ~MF_BYPOSITION, id_or_popup, text));
  return 1;
}
// Takes the item out but leaves its sub-menu alive; whoever holds that handle must destroy it from
// then on. DeleteMenu is the variant that destroys it.
int RemoveMenu(HMENU menu, uint32_t position, uint32_t flags) {
  HMENU owner;
  size_t index;
  if (!FindItem(menu, position, flags, &owner, &index)) return 0;
  owner->items.erase(owner->items.begin() + long(index));
  return 1;
}
int DeleteMenu(HMENU menu, uint32_t position, uint32_t flags) {
  HMENU owner;
  size_t index;
  UiMenu::Item* it = FindItem(menu, position, flags, &owner, &index);
  if (!it) return 0;
  // Must come before the erase, which leaves `it` dangling.
  if (it->popup) DestroyMenu(it->popup);
  owner->items.erase(owner->items.begin() + long(index));
  return 1;
}
// Swaps both disabling bits at once and answers the old ones; passing neither enables the item. 0
// means it was enabled before, -1 that there is no such item.
int32_t EnableMenuItem(HMENU menu, uint32_t item, uint32_t flags) {
  UiMenu::Item* it = FindItem(menu, item, flags);
  if (!it) return -1;
  int32_t old = int32_t(it->flags & (MF_GRAYED | MF_DISABLED));
  it->flags = (it->flags & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
  return old;
}
int32_t CheckMenuItem(HMENU menu, uint32_t item, uint32_t flags) {
  UiMenu::Item* it = FindItem(menu, item, flags);
  if (!it) return -1;
  int32_t old = int32_t(it->flags & MF_CHECKED);
  // MFT_RADIOCHECK is left alone, so an item that had a radio mark shows a radio mark again when
  // checked this way.
  it->flags = (it->flags & ~MF_CHECKED) | (flags & MF_CHECKED);
  return old;
}
// Clears the marks of a whole range and sets a radio mark on one member. With first 100, last 103
// and check 102, items 100, 101 and 103 lose their marks and 102 gets one. If `check` is outside
// the range or names no item, the range ends up unmarked and the answer is 0.
int CheckMenuRadioItem(HMENU menu, uint32_t first, uint32_t last, uint32_t check, uint32_t flags) {
  if (!Valid(menu)) return 0;
  bool found = false;
  if (flags & MF_BYPOSITION) {
    for (uint32_t p = first; p <= last && p < menu->items.size(); ++p) {
      UiMenu::Item& it = menu->items[p];
      it.flags &= ~(MF_CHECKED | MFT_RADIOCHECK);
      if (p == check) it.flags |= MF_CHECKED | MFT_RADIOCHECK, found = true;
    }
  } else {
    for (uint32_t id = first; id <= last; ++id) {
      // Ids are looked up in sub-menus as well, and gaps in the range are skipped.
      UiMenu::Item* it = FindItem(menu, id, 0);
      if (!it) continue;
      it->flags &= ~(MF_CHECKED | MFT_RADIOCHECK);
      if (id == check) it->flags |= MF_CHECKED | MFT_RADIOCHECK, found = true;
    }
  }
  return found;
}
int32_t GetMenuItemCount(HMENU menu) {
  return Valid(menu) ? int32_t(menu->items.size()) : -1;
}
uint32_t GetMenuItemID(HMENU menu, int32_t position) {
  if (!Valid(menu) || position < 0 || size_t(position) >= menu->items.size()) return 0xFFFFFFFFu;
  const UiMenu::Item& it = menu->items[size_t(position)];
  // A pop-up has no command, so it answers the same value as a bad position; a separator answers
  // 0.
  return it.popup ? 0xFFFFFFFFu : it.id;
}
HMENU GetSubMenu(HMENU menu, int32_t position) {
  if (!Valid(menu) || position < 0 || size_t(position) >= menu->items.size()) return nullptr;
  return menu->items[size_t(position)].popup;
}
uint32_t GetMenuState(HMENU menu, uint32_t item, uint32_t flags) {
  UiMenu::Item* it = FindItem(menu, item, flags);
  if (!it) return 0xFFFFFFFFu;
  uint32_t state = it->flags & ~MF_POPUP;
  // For a sub-menu the item count sits above the flag byte: three items add 3 << 8 = 0x300.
  // Callers must test single bits rather than compare the whole value.
  if (it->popup) state |= MF_POPUP | (uint32_t(it->popup->items.size()) << 8);
  return state;
}
int32_t GetMenuStringW(HMENU menu, uint32_t item, char16_t* buffer, int32_t size, uint32_t flags) {
  UiMenu::Item* it = FindItem(menu, item, flags);
  if (!it) return 0;
  int32_t n = int32_t(it->text.size());
  // Without a buffer the answer is the full length, so a caller can measure first.
  if (!buffer || size <= 0) return n;
  // Leaves room for the terminator: "Open" with size 3 is stored as "Op" and answers 2.
  n = std::min(n, size - 1);
  std::copy(it->text.begin(), it->text.begin() + n, buffer);
  buffer[n] = 0;
  return n;
}
// Replaces the item whole, so flags not passed again, such as a check mark, are lost.
int ModifyMenuW(HMENU menu, uint32_t position, uint32_t flags, uintptr_t id, const char16_t* text) {
  UiMenu::Item* it = FindItem(menu, position, flags);
  if (!it) return 0;
  HMENU old_popup = it->popup;
  *it = MakeItem(flags & ~MF_BYPOSITION, id, text);
  // The old sub-menu was owned by the item and goes with it, unless the caller passed the same
  // handle again to keep it.
  if (old_popup && old_popup != it->popup) DestroyMenu(old_popup);
  return 1;
}

namespace {
// Turns a resource table into live menus, recursing for nested tables; each inner menu is owned by
// the item it is appended to. An entry with neither a sub-table nor a text becomes a separator.
HMENU Build(const AfxMenuItem* items, int32_t count) {
  HMENU menu = CreatePopupMenu();
  for (int32_t i = 0; i < count; ++i) {
    const AfxMenuItem& it = items[i];
    if (it.popup) {
      AppendMenuW(menu, MF_POPUP | it.flags,
                  reinterpret_cast<uintptr_t>(Build(it.popup, it.popup_count)), it.text);
    } else if (!it.text || (it.flags & MF_SEPARATOR)) {
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    } else {
      AppendMenuW(menu, it.flags, it.id, it.text);
    }
  }
  return menu;
}
}  // namespace

// Each call builds a fresh menu that the caller owns. The instance is ignored, and an unknown id
// answers null.
HMENU LoadMenuW(HINSTANCE, uint32_t id) {
  const AfxMenuTemplate* t = Afx_FindMenu(id);
  return t ? Build(t->items, t->count) : nullptr;
}

// ---- Tracking ----

namespace {

constexpr const char16_t* kPopupClass = u"AfxMenuPopup";

// State of one open pop-up. It lives on the stack of its TrackPopupMenu call, so no pointer to it
// may outlast that call.
struct Tracker {
  HMENU menu;                  // what is shown
  HWND owner;                  // who asked
  HWND window;                 // the pop-up
  int32_t hot = -1;            // highlighted item, -1 none
  int32_t item_height;         // pixels
  int32_t sep_height;          // pixels
  int32_t scroll = 0;          // pixels of the item column above the window's top
  int32_t content = 0;         // the item column's whole height
  bool done = false;           // chosen or dismissed
  uint32_t chosen = 0;         // the command, 0 none
  bool pen_went_down = false;  // a press happened inside since opening
  Tracker* outer = nullptr;    // the menu this one opened from
};
// The innermost open menu of this thread, or null. Only its window gets menu handling; an outer
// pop-up's messages fall through to DefWindowProcW while a sub-menu is open.
thread_local Tracker* t_tracker = nullptr;

bool Selectable(const UiMenu::Item& it) {
  return !(it.flags & (MF_SEPARATOR | MF_GRAYED | MF_DISABLED));
}
// Client rectangle of an item, found by adding up the heights above it. The 1 is the frame. With
// rows of 20, separators of 7 and no scrolling, the item after one row and one separator runs from
// 1 + 20 + 7 = 28 to 48. `index` must be valid.
RECT ItemRect(const Tracker& t, int32_t index) {
  RECT client;
  GetClientRect(t.window, &client);
  int32_t y = 1 - t.scroll;
  for (int32_t i = 0; i < index; ++i) {
    y += (t.menu->items[size_t(i)].flags & MF_SEPARATOR) ? t.sep_height : t.item_height;
  }
  int32_t h = (t.menu->items[size_t(index)].flags & MF_SEPARATOR) ? t.sep_height : t.item_height;
  return RECT{1, y, client.right - 1, y + h};
}
// Separators and disabled items are hits too; callers filter them with Selectable.
int32_t HitItem(const Tracker& t, POINT p) {
  for (int32_t i = 0; i < int32_t(t.menu->items.size()); ++i) {
    RECT r = ItemRect(t, i);
    if (PtInRect(&r, p)) return i;
  }
  return -1;
}
// Scrolls a menu taller than its window by `pixels` (kept within the
// column); true when it moved.
bool ScrollBy(Tracker& t, int32_t pixels) {
  RECT client;
  GetClientRect(t.window, &client);
  // The furthest scroll puts the column's end at the window's bottom: content 500 in a window of
  // 320 gives 180, so 170 plus 20 stops at 180. It is 0 when everything fits.
  const int32_t most = std::max(0, t.content - (client.bottom - client.top));
  const int32_t to = std::clamp(t.scroll + pixels, 0, most);
  if (to == t.scroll) return false;
  t.scroll = to;
  InvalidateRect(t.window, nullptr, 1);
  return true;
}
void SetHot(Tracker& t, int32_t hot) {
  if (hot == t.hot) return;
  t.hot = hot;
  if (hot >= 0) {
    // The highlighted item is always wholly in view.
    RECT client;
    GetClientRect(t.window, &client);
    const RECT r = ItemRect(t, hot);
    // Scrolls just far enough to clear the frame: in a window 320 high, an item ending at 330
    // moves the column by 330 - 319 = 11.
    if (r.top < 1) ScrollBy(t, r.top - 1);
    if (r.bottom > client.bottom - 1) ScrollBy(t, r.bottom - (client.bottom - 1));
  }
  InvalidateRect(t.window, nullptr, 1);
}
// Moves the highlight to the next selectable item, wrapping at both ends. At most n tries are
// made, so a menu with nothing selectable leaves the highlight as it was.
void Step(Tracker& t, int32_t direction) {
  int32_t n = int32_t(t.menu->items.size());
  if (n == 0) return;
  int32_t at = t.hot;
  for (int32_t tries = 0; tries < n; ++tries) {
    // With no highlight, down starts at the first item and up at the last. Adding n keeps the
    // remainder from going negative: from 0 upwards among 5 items, (0 - 1 + 5) % 5 = 4.
    at = at < 0 ? (direction > 0 ? 0 : n - 1) : (at + direction + n) % n;
    if (Selectable(t.menu->items[size_t(at)])) {
      SetHot(t, at);
      return;
    }
  }
}
// Acts on an item: a command ends the tracking, while a sub-menu runs its own tracking before this
// returns. An index of -1 or an item that can't be selected does nothing and the menu stays open.
void Choose(Tracker& t, int32_t index) {
  if (index < 0 || index >= int32_t(t.menu->items.size())) return;
  const UiMenu::Item& it = t.menu->items[size_t(index)];
  if (!Selectable(it)) return;
  if (it.popup) {
    RECT r = ItemRect(t, index);
    POINT p = {r.right, r.top};
    ClientToScreen(t.window, &p);
    Tracker* outer = t_tracker;
    // TPM_RETURNCMD makes the inner call hand the command back instead of posting it, so only the
    // outermost call reports it, and in the way its own caller asked for.
    uint32_t inner =
        uint32_t(TrackPopupMenu(it.popup, TPM_RETURNCMD, p.x, p.y, 0, t.owner, nullptr));
    t_tracker = outer;
    // A sub-menu dismissed without a choice answers 0, and this menu stays open.
    if (inner) t.chosen = inner, t.done = true;
    return;
  }
  t.chosen = it.id;
  t.done = true;
}

void Paint(Tracker& t) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(t.window, &ps);
  RECT client;
  GetClientRect(t.window, &client);
  Afx_Fill(dc, client, COLOR_MENU);
  Afx_Frame(dc, client, COLOR_WINDOWFRAME);
  HGDIOBJ old_font = SelectObject(dc, GetStockObject(SYSTEM_FONT));
  // A column one row high in width is kept free on each side, for the check mark and for the
  // arrow; TrackPopupMenu adds the same two columns to the width. At 20 pixels the mark's box
  // spans 5 to 15.
  int32_t mark = t.item_height;
  for (int32_t i = 0; i < int32_t(t.menu->items.size()); ++i) {
    const UiMenu::Item& it = t.menu->items[size_t(i)];
    RECT r = ItemRect(t, i);
    if (it.flags & MF_SEPARATOR) {
      int32_t y = (r.top + r.bottom) / 2;
      Afx_Fill(dc, RECT{r.left + 2, y, r.right - 2, y + 1}, COLOR_BTNSHADOW);
      continue;
    }
    bool hot = i == t.hot;
    if (hot) Afx_Fill(dc, r, COLOR_HIGHLIGHT);
    int32_t colour = !Selectable(it) ? COLOR_GRAYTEXT : hot ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT;
    if (it.flags & MF_CHECKED) {
      RECT box = {r.left + mark / 4, r.top + mark / 4, r.left + mark * 3 / 4, r.bottom - mark / 4};
      uint32_t kind = (it.flags & MFT_RADIOCHECK) ? DFCS_BUTTONRADIO : DFCS_BUTTONCHECK;
      DrawFrameControl(dc, &box, DFC_BUTTON, kind | DFCS_CHECKED | DFCS_FLAT);
    }
    RECT text = {r.left + mark, r.top, r.right - mark, r.bottom};
    Afx_Text(dc, it.text, text, colour, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
    if (it.popup) {
      RECT arrow = {r.right - mark * 3 / 4, r.top + mark / 4, r.right - mark / 4,
                    r.bottom - mark / 4};
      DrawFrameControl(dc, &arrow, DFC_SCROLL, DFCS_SCROLLRIGHT | DFCS_FLAT);
    }
  }
  SelectObject(dc, old_font);
  EndPaint(t.window, &ps);
}

LRESULT PopupProc(HWND window, uint32_t message, WPARAM wparam, LPARAM lparam) {
  Tracker* t = t_tracker;
  // Lets through messages that arrive while the window is being destroyed, or while a sub-menu is
  // the current tracker.
  if (!t || t->window != window) return DefWindowProcW(window, message, wparam, lparam);
  switch (message) {
    case WM_PAINT:
      Paint(*t);
      return 0;
    // Paint fills the whole client area itself, so erasing first would only add flicker.
    case WM_ERASEBKGND:
      return 1;
    case WM_KEYDOWN:
      switch (wparam) {
        case VK_UP:
          Step(*t, -1);
          break;
        case VK_DOWN:
          Step(*t, 1);
          break;
        case VK_RETURN:
        case VK_RIGHT:
          Choose(*t, t->hot);
          break;
        case VK_ESCAPE:
        // Closes this level only; the menu it was opened from goes on.
        case VK_LEFT:
          t->done = true;
          break;
        default:
          break;
      }
      return 0;
    case WM_LBUTTONDOWN: {
      POINT p = {GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
      RECT client;
      GetClientRect(window, &client);
      if (!PtInRect(&client, p)) {
        t->done = true;  // a tap outside dismisses the menu
        return 0;
      }
      // Moves and lifts count only after a press in this menu, so lifting the pen that opened the
      // menu doesn't pick whatever lies beneath it.
      t->pen_went_down = true;
      int32_t hit = HitItem(*t, p);
      SetHot(*t, hit >= 0 && Selectable(t->menu->items[size_t(hit)]) ? hit : -1);
      return 0;
    }
    case WM_MOUSEMOVE: {
      if (!t->pen_went_down) return 0;
      POINT p = {GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
      // A pen dragged past the top or bottom edge scrolls a tall menu.
      RECT client;
      GetClientRect(window, &client);
      // One row for each move message beyond the edge. The scroll comes before the hit test, so
      // the highlight follows the new positions.
      if (p.y < client.top) ScrollBy(*t, -t->item_height);
      if (p.y >= client.bottom) ScrollBy(*t, t->item_height);
      int32_t hit = HitItem(*t, p);
      SetHot(*t, hit >= 0 && Selectable(t->menu->items[size_t(hit)]) ? hit : -1);
      return 0;
    }
    case WM_LBUTTONUP: {
      if (!t->pen_went_down) return 0;
      POINT p = {GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
      int32_t hit = HitItem(*t, p);
      if (hit >= 0) Choose(*t, hit);
      return 0;
    }
    case WM_CAPTURECHANGED:
      // Another window took the capture, so taps outside would no longer reach this menu. Opening
      // a sub-menu doesn't end up here: the inner tracker is already current when it takes the
      // capture.
      if (reinterpret_cast<HWND>(lparam) != window) t->done = true;
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

void RegisterPopupClass() {
  static std::once_flag once;
  std::call_once(once, [] {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = PopupProc;
    wc.lpszClassName = kPopupClass;
    RegisterClassW(&wc);
  });
}

}  // namespace

HWND Afx_TrackingMenuWindow() {
  return t_tracker ? t_tracker->window : nullptr;
}

// Marks every open level as done, and each nested loop then ends in turn. Nothing is destroyed
// here; the TrackPopupMenu calls clean up as they return.
int EndMenu() {
  if (!t_tracker) return 0;
  for (Tracker* t = t_tracker; t; t = t->outer) t->done = true;
  return 1;
}

// Shows the menu and returns only once a command is chosen or the menu is dismissed. With
// TPM_RETURNCMD it answers the command id, otherwise it posts WM_COMMAND to the owner and answers
// 1; 0 means nothing was chosen.
int32_t TrackPopupMenu(HMENU menu, uint32_t flags, int32_t x, int32_t y, int32_t, HWND owner,
                       const RECT*) {
  if (!Valid(menu)) return 0;
  RegisterPopupClass();
  if (owner && !(flags & TPM_NONOTIFY)) {
    // Sent before measuring, so that items the owner changes now are sized correctly.
    SendMessageW(owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), 0);
  }
  // Checked again because the owner's handler may have destroyed or emptied the menu.
  if (!Valid(menu) || menu->items.empty()) return 0;
  Tracker t;
  t.menu = menu;
  t.owner = owner;
  HFONT font = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
  t.item_height = Afx_LineHeight(font) + Afx_Scale(6);
  t.sep_height = Afx_Scale(7);
  // Size: the widest label with room for a mark on each side.
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  int32_t width = 0, height = 2;
  for (const UiMenu::Item& it : menu->items) {
    width = std::max(width, Afx_TextWidth(dc, it.text.c_str(), int32_t(it.text.size())));
    height += (it.flags & MF_SEPARATOR) ? t.sep_height : t.item_height;
  }
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  width += 2 * t.item_height + 2;
  int32_t sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
  if (height > sh) {
    // Taller than the screen: the items first give up their padding, so
    // that a menu a little too tall still shows every item at once...
    const int32_t items =
        int32_t(std::count_if(menu->items.begin(), menu->items.end(),
                              [](const UiMenu::Item& it) { return !(it.flags & MF_SEPARATOR); }));
    const int32_t separators = int32_t(menu->items.size()) - items;
    // Height left for the rows after the frame and separators. On a 320 pixel screen with 16 rows
    // of 22 and 2 separators of 7, the menu needs 368; room is 320 - 2 - 14 = 304, so rows shrink
    // to 19 and the menu is exactly 320 high. Rows never get lower than the font's line.
    const int32_t room = sh - 2 - separators * t.sep_height;
    if (items > 0) {
      t.item_height = std::max(Afx_LineHeight(font), std::min(t.item_height, room / items));
    }
    height = 2 + items * t.item_height + separators * t.sep_height;
  }
  // ...and one taller still scrolls (keys keep the highlighted item in
  // view, the pen drags past an edge).
  t.content = height;
  width = std::min(width, sw);
  height = std::min(height, sh);
  if (flags & TPM_RIGHTALIGN) x -= width;
  if (flags & TPM_CENTERALIGN) x -= width / 2;
  if (flags & TPM_BOTTOMALIGN) y -= height;
  if (flags & TPM_VCENTERALIGN) y -= height / 2;
  // Shifts the menu back onto the screen: 100 wide at x 200 on a 240 pixel screen moves to 140.
  // Width and height were capped above, so the upper bounds can't be negative.
  x = std::clamp(x, 0, sw - width);
  y = std::clamp(y, 0, sh - height);
  Tracker* outer = t_tracker;
  t.outer = outer;
  t_tracker = &t;
  t.window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_NOACTIVATE, kPopupClass, u"", WS_POPUP, x, y,
                             width, height, owner, 0, nullptr, nullptr);
  if (!t.window) {
    // `t` is about to go out of scope, so the chain must not keep pointing at it.
    t_tracker = outer;
    return 0;
  }
  HWND old_focus = GetFocus();
  ShowWindow(t.window, SW_SHOWNA);
  // The focus brings the keys here, and the capture brings the taps outside the window that
  // dismiss the menu.
  SetFocus(t.window);
  SetCapture(t.window);
  Afx_RunModalLoop([](void* self) -> BOOL { return static_cast<Tracker*>(self)->done; }, &t);
  if (GetCapture() == t.window) ReleaseCapture();
  // With no current tracker, PopupProc leaves the messages of the destruction to the default
  // handling. The outer menu becomes current again only after the window is gone.
  t_tracker = nullptr;
  DestroyWindow(t.window);
  t_tracker = outer;
  // The old focus window may have been destroyed while the loop ran.
  if (old_focus && IsWindow(old_focus)) SetFocus(old_focus);
  if (flags & TPM_RETURNCMD) return int32_t(t.chosen);
  // Posted, not sent: the handler runs after this call has returned and the pop-up is gone.
  if (t.chosen && owner) PostMessageW(owner, WM_COMMAND, WPARAM(t.chosen), 0);
  return t.chosen ? 1 : 0;
}

// ---- Command state of menu items ----

namespace {
// Writes what an update handler decides straight into item m_nIndex of m_pMenu. It works by
// position, so two items with the same id are updated separately.
class MenuCmdUI : public CCmdUI {
 public:
  void Enable(BOOL on) override {
    m_bEnableChanged = TRUE;
    EnableMenuItem(m_pMenu, m_nIndex, MF_BYPOSITION | (on ? MF_ENABLED : MF_GRAYED));
  }
  void SetCheck(int check) override {
    UiMenu::Item* it = FindItem(m_pMenu, m_nIndex, MF_BYPOSITION);
    if (it)
      it->flags =
          (it->flags & ~(MF_CHECKED | MFT_RADIOCHECK)) | (check ? uint32_t(MF_CHECKED) : 0u);
  }
  void SetRadio(BOOL on) override {
    UiMenu::Item* it = FindItem(m_pMenu, m_nIndex, MF_BYPOSITION);
    if (it)
      it->flags = (it->flags & ~(MF_CHECKED | MFT_RADIOCHECK)) |
                  (on ? uint32_t(MF_CHECKED | MFT_RADIOCHECK) : 0u);
  }
  void SetText(const char16_t* text) override {
    UiMenu::Item* it = FindItem(m_pMenu, m_nIndex, MF_BYPOSITION);
    if (it) it->text = text ? text : u"";
  }
};
}  // namespace

// Lets the target's handlers set the state of each command in this one menu. Sub-menus are not
// entered; each needs a call of its own.
void Afx_UpdateMenu(HMENU menu, CCmdTarget* target, BOOL disable_if_no_handler) {
  if (!Valid(menu) || !target) return;
  for (size_t i = 0; i < menu->items.size(); ++i) {
    const UiMenu::Item& it = menu->items[i];
    if (it.flags & (MF_SEPARATOR | MF_POPUP)) continue;
    MenuCmdUI ui;
    ui.m_nID = it.id;
    ui.m_nIndex = UINT(i);
    ui.m_pMenu = menu;
    ui.DoUpdate(target, disable_if_no_handler);
  }
}

// ---- CMenu ----

namespace {
// Temporary wrappers live until the thread's next idle time, or its end when
// no idle time comes (a program driven by a test, a thread that stops).
struct TempMenus {
  std::vector<CMenu*> menus;
  ~TempMenus() { Clear(); }
  void Clear() {
    for (CMenu* m : menus) {
      // The wrapper never owned the menu, so it drops the handle first and its destruction has no
      // menu to act on.
      m->m_hMenu = nullptr;
      delete m;
    }
    menus.clear();
  }
};
thread_local TempMenus t_temp_menus;
}  // namespace

void Afx_DeleteTempMenus() {
  t_temp_menus.Clear();
}

// Answers the same wrapper for a handle until the temporaries are cleared. The caller must neither
// delete it nor keep it beyond that point. Only temporary wrappers are searched, so a CMenu that
// holds the handle itself is not found.
CMenu* CMenu::FromHandle(HMENU menu) {
  if (!menu) return nullptr;
  for (CMenu* m : t_temp_menus.menus) {
    if (m->m_hMenu == menu) return m;
  }
  auto* m = new CMenu;
  m->m_hMenu = menu;
  t_temp_menus.menus.push_back(m);
  return m;
}
BOOL CMenu::CreatePopupMenu() {
  return Attach(::CreatePopupMenu());
}
BOOL CMenu::CreateMenu() {
  return Attach(::CreateMenu());
}
BOOL CMenu::LoadMenu(UINT id) {
  return Attach(LoadMenuW(AfxGetResourceHandle(), id));
}
// The handle is forgotten even when the menu was already gone and the answer is 0.
BOOL CMenu::DestroyMenu() {
  if (!m_hMenu) return FALSE;
  BOOL ok = ::DestroyMenu(m_hMenu);
  m_hMenu = nullptr;
  return ok;
}
// Refuses null, and refuses to replace a menu already held; detach or destroy that one first.
BOOL CMenu::Attach(HMENU menu) {
  if (!menu || m_hMenu) return FALSE;
  m_hMenu = menu;
  return TRUE;
}
// Hands the menu to the caller, who must destroy it.
HMENU CMenu::Detach() {
  HMENU m = m_hMenu;
  m_hMenu = nullptr;
  return m;
}
BOOL CMenu::AppendMenu(UINT flags, UINT_PTR id, const char16_t* text) {
  return AppendMenuW(m_hMenu, flags, id, text);
}
BOOL CMenu::InsertMenu(UINT position, UINT flags, UINT_PTR id, const char16_t* text) {
  return InsertMenuW(m_hMenu, position, flags, id, text);
}
BOOL CMenu::DeleteMenu(UINT position, UINT flags) {
  // The leading :: is needed here and below, since the member of the same name hides the global
  // function.
  return ::DeleteMenu(m_hMenu, position, flags);
}
BOOL CMenu::RemoveMenu(UINT position, UINT flags) {
  return ::RemoveMenu(m_hMenu, position, flags);
}
UINT CMenu::EnableMenuItem(UINT item, UINT flags) {
  // The -1 for a missing item comes out as 0xFFFFFFFF in the unsigned result.
  return UINT(::EnableMenuItem(m_hMenu, item, flags));
}
UINT CMenu::CheckMenuItem(UINT item, UINT flags) {
  return UINT(::CheckMenuItem(m_hMenu, item, flags));
}
BOOL CMenu::CheckMenuRadioItem(UINT first, UINT last, UINT check, UINT flags) {
  return ::CheckMenuRadioItem(m_hMenu, first, last, check, flags);
}
UINT CMenu::GetMenuItemCount() const {
  return UINT(::GetMenuItemCount(m_hMenu));
}
UINT CMenu::GetMenuItemID(int position) const {
  return ::GetMenuItemID(m_hMenu, position);
}
UINT CMenu::GetMenuState(UINT item, UINT flags) const {
  return ::GetMenuState(m_hMenu, item, flags);
}
CMenu* CMenu::GetSubMenu(int position) const {
  // The result is a temporary wrapper, or null when the item has no sub-menu.
  return FromHandle(::GetSubMenu(m_hMenu, position));
}
BOOL CMenu::TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, const RECT* rect) {
  return BOOL(::TrackPopupMenu(m_hMenu, flags, x, y, 0, owner ? owner->m_hWnd : nullptr, rect));
}

void Afx_PaintMenuButton(HDC dc, UiMenu* menu, int32_t index, const RECT& rect, bool pressed) {
  // Zeroed because GetMenuStringW leaves the buffer untouched when the item doesn't exist. Labels
  // are cut at 127 characters.
  char16_t text[128] = {};
  GetMenuStringW(menu, uint32_t(index), text, 128, MF_BYPOSITION);
  const uint32_t state = GetMenuState(menu, uint32_t(index), MF_BYPOSITION);
  if (pressed) Afx_Fill(dc, rect, COLOR_HIGHLIGHT);
  // Grey wins over pressed for the text, though the highlight is still filled. An unpressed button
  // fills nothing, so the caller must have painted the background.
  Afx_Text(dc, text, rect,
           (state & MF_GRAYED) ? COLOR_GRAYTEXT
           : pressed           ? COLOR_HIGHLIGHTTEXT
                               : COLOR_BTNTEXT,
           DT_SINGLELINE | DT_VCENTER | DT_CENTER);
}
