// The list of extensions the user lets go to external programs, for the
// helper page of the options: one row per allowed extension that has a
// program on the device (extension, application, file type), sorted by a
// tapped column, rows added and deleted; RegisteredExtAssocs follows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "device/framework/afxwin.h"
#include "device/framework/controls.h"
#include "shell/dialogs/external_apps.h"

class CExtAppListCtrl : public CListCtrl {
 public:
  // The page's copy of RegisteredExtAssocs and the browser's own list.
  std::u16string m_registered;
  ShellOwnExtensions m_own;

  void Init();
  // Fills the rows again from m_registered: their number.
  int Refresh();
  // Appends the extension (it must begin with ".") and refreshes.
  void AddExtension(const std::u16string& extension);
  // Asks, then removes the selected row from m_registered.
  void DeleteSelected();
  // m_registered from the rows.
  void Save();
  // Sorts by the column in the current direction, then turns it round.
  void SortByColumn(int column);
  void OnColumnClick(NMHDR* header, LRESULT* result);

 private:
  std::vector<CExtAppEntry> rows_;  // by item value
  int direction_ = 1;
  DECLARE_MESSAGE_MAP()
};
