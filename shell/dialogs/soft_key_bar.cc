#include "shell/dialogs/soft_key_bar.h"

#include <algorithm>
#include <cstring>

#include "port/ui/child_view.h"

namespace {

CSoftKeyBar* g_current = nullptr;  // the main frame's bar, for the port's hooks

int32_t ButtonsHook() {
  return g_current && g_current->m_hWnd ? int32_t(kSoftKeyButtons) : 0;
}
void SetTextHook(int32_t slot, const char16_t* text) {
  if (g_current) g_current->SetButtonText(slot, text);
}

}  // namespace

CSoftKeyBar::~CSoftKeyBar() {
  if (g_current == this) g_current = nullptr;
}

BOOL CSoftKeyBar::CreateBar(CWnd* frame) {
  if (!Create(frame, kSoftKeyBarTemplate, WS_CHILD, kSoftKeyBarTemplate)) return FALSE;
  // The template's two rows of buttons need more than the 40 pixels on a
  // large screen, whose dialog units are larger: the bar keeps the
  // template's height then, so the second row is not cut off.
  CRect made;
  GetWindowRect(&made);
  if (made.Height() > m_barHeight) m_barHeight = made.Height();
  ShowWindow(SW_HIDE);
  return TRUE;
}

void CSoftKeyBar::SetHost(const SoftKeyBarHost* host) {
  m_host = host ? *host : SoftKeyBarHost{};
}

void CSoftKeyBar::SetCurrent(CSoftKeyBar* bar) {
  g_current = bar;
}

CSoftKeyBar* CSoftKeyBar::Current() {
  return g_current;
}

void CSoftKeyBar::FillPortHooks(ChildViewShell* shell) {
  shell->soft_key_buttons = ButtonsHook;
  shell->set_soft_key_text = SetTextHook;
  shell->is_active_view = [](CFrameViewWnd* view) -> int {
    CSoftKeyBar* bar = g_current;
    if (!bar || !view || !bar->m_host.active_page_view) return 0;
    return bar->m_host.active_page_view(bar->m_host.context) == view ? 1 : 0;
  };
  shell->main_frame_closing = [] {
    CSoftKeyBar* bar = g_current;
    return bar && bar->m_host.closing ? bar->m_host.closing(bar->m_host.context) : 0;
  };
}

int CSoftKeyBar::AddSoftKey(CFrameViewWnd* view, const uint8_t* label, int32_t length,
                            intptr_t task) {
  return Port_AddSoftKey(view, label, length, 0, 0, 0, task);
}

void CSoftKeyBar::RemoveSoftKeys(CFrameViewWnd* view) {
  Port_RemoveSoftKeys(view);
}

CWnd* CSoftKeyBar::GetButton(int slot) const {
  if (slot < 0 || slot >= int(kSoftKeyButtons) || !m_hWnd) return nullptr;
  return GetDlgItem(int(kSoftKeyButtonIds[slot]));
}

void CSoftKeyBar::SetButtonText(int slot, const char16_t* text) {
  CWnd* button = GetButton(slot);
  if (!button) return;
  char16_t cut[kSoftKeyLabelMax + 1];
  size_t n = 0;
  while (text && n < kSoftKeyLabelMax && text[n]) {
    cut[n] = text[n];
    ++n;
  }
  cut[n] = 0;
  button->SetWindowText(cut);
}

void CSoftKeyBar::OnSoftKey(int slot) {
  if (slot < 0 || slot >= int(kSoftKeyButtons) || !m_host.active_page_view) return;
  CFrameViewWnd* view = m_host.active_page_view(m_host.context);
  const SoftKeyEntry* entry = view ? ChildView_SoftKey(view, slot) : nullptr;
  if (!entry || !entry->key_data || !entry->owner) return;
  if (m_host.run_task) m_host.run_task(m_host.context, entry->owner, entry->key_data);
}

BOOL CSoftKeyBar::OnCommand(WPARAM wparam, LPARAM lparam) {
  const uint32_t id = uint32_t(wparam & 0xFFFF);
  // Only a click runs the key: a button also tells of its focus coming and
  // going (a tap on the page takes the focus from it).
  const uint32_t code = uint32_t((wparam >> 16) & 0xFFFF);
  for (int slot = 0; code == BN_CLICKED && slot < int(kSoftKeyButtons); ++slot) {
    if (kSoftKeyButtonIds[slot] != id) continue;
    OnSoftKey(slot);
    return TRUE;
  }
  return CDialogBar::OnCommand(wparam, lparam);
}

void CSoftKeyBar::Refresh() {
  m_shownOnce = 1;
  CFrameViewWnd* view = m_host.active_page_view ? m_host.active_page_view(m_host.context) : nullptr;
  if (view) {
    for (int slot = 0; slot < int(kSoftKeyButtons); ++slot) {
      const SoftKeyEntry* entry = ChildView_SoftKey(view, slot);
      SetButtonText(slot, entry ? entry->label : u"");
    }
  }
  if (m_host.layout_active_window) m_host.layout_active_window(m_host.context);
}

void CSoftKeyBar::NoteHeight() {
  CRect rect;
  GetWindowRect(&rect);
  if (m_barHeight == 0) m_barHeight = rect.Height();
  if (rect.right != 0 && m_host.layout_active_window) m_host.layout_active_window(m_host.context);
}

void CSoftKeyBar::ShowBar() {
  HWND area = m_host.view_area ? m_host.view_area(m_host.context) : nullptr;
  CWnd* parent = GetParent();
  if (!area || !parent) return;
  CRect client;
  parent->GetClientRect(&client);
  CRect view;
  ::GetWindowRect(area, &view);
  parent->ScreenToClient(&view);
  // The bar takes the bottom of the view area, which the frame's layout
  // already ends above the menu bar: below the client's bottom edge the
  // menu bar would cover the buttons.
  const int32_t bottom = view.bottom > view.top ? int32_t(view.bottom) : int32_t(client.bottom);
  ::SetWindowPos(area, HWND_TOP, view.left, view.top, view.Width(),
                 std::max(0, bottom - int32_t(view.top) - m_barHeight), 0);
  SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER);
  MoveWindow(0, bottom - m_barHeight, client.Width(), m_barHeight, TRUE);
  ShowWindow(SW_SHOW);
}

void CSoftKeyBar::HideBar() {
  CRect rect;
  GetWindowRect(&rect);
  if (rect.Height() <= 0) return;
  HWND area = m_host.view_area ? m_host.view_area(m_host.context) : nullptr;
  if (CWnd* parent = GetParent(); area && parent) {
    // The view area grows back over the place the bar leaves.
    CRect view;
    ::GetWindowRect(area, &view);
    parent->ScreenToClient(&view);
    CRect bar = rect;
    parent->ScreenToClient(&bar);
    ::SetWindowPos(area, HWND_TOP, view.left, view.top, view.Width(),
                   std::max(0, int32_t(bar.bottom) - int32_t(view.top)), 0);
  }
  ShowWindow(SW_HIDE);
  MoveWindow(0, 0, 0, 0, TRUE);
  SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER);
}
