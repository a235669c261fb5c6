// The History page of the Open Item sheet: the visited store as a tree of
// dates, sites and pages, from which a visit opens in the current or a new
// window, is bookmarked, shown with its properties or deleted from the
// store (a site or a whole day at once).
//
// Dates are ordered by their value, newest first, and shown in the user's
// short date format; sites under a date in descending text order; a site's
// pages by visit time, oldest first.
//
// Does not: follow later changes of the store (the tree is built when the
// page opens), or add to Auto-Cruise yet (greyed).
#pragma once

#include <cstdint>

#include "device/framework/afxwin.h"
#include "device/framework/controls.h"
#include "device/framework/imagelist.h"
#include "shell/dialogs/collection_base.h"

enum : uint32_t {
  IDD_HISTORY = 272,
  IDD_HISTORY_PROPERTIES = 287,
  IDB_HISTORY_IMAGES = 286,
  IDC_HISTORY_TREE = 1247,
  ID_HISTORY_NEW_WINDOW = 45327,
  ID_HISTORY_BOOKMARK = 45328,
  ID_HISTORY_DELETE = 45329,
  ID_HISTORY_PROPERTIES = 45330,
};

// One visit the tree shows; the tree owns it.
struct CVisitLogEntry {
  CString title;
  CString url;
  DevFileTime time;  // local time
};

// The site of a display address: after the first "://" (the whole text
// when there is none), up to the next "/".
CString Shell_GetUrlSite(const CString& display_url);

class CBrowserVisitLogTree : public CTreeCtrl {
 public:
  ~CBrowserVisitLogTree() override;
  // Builds the tree from the visited store.
  void Populate();
  // The selected entry opened in the active window, the sheet ended: 1; 0
  // when no entry is selected.
  int OpenSelectedEntry();
  // Deletes the selected entry, site or date from the store after asking.
  void DeleteSelected();
  // The entry of an item, or null (root, dates, sites).
  CVisitLogEntry* EntryOf(HTREEITEM item) const;
  void OnLButtonDown(UINT flags, CPoint point);
  void ShowMenu(POINT screen);
  void OnOpenInNewWindow();
  void OnAddBookmark();
  void OnDelete() { DeleteSelected(); }
  void OnProperties();
  void OnAddToCruise();  // the selected entry in Auto-Cruise's entry sheet
  void OnNoAction() {}
  HTREEITEM ItemAt(POINT point) const;
  CCollectionPage* m_page = nullptr;  // the owning page

 private:
  void Insert(CVisitLogEntry* entry);
  void Clear();
  void DeleteItemAndEntries(HTREEITEM item);
  CPtrList entries_;  // CVisitLogEntry*, owned
  CMenu menu_;
  DECLARE_MESSAGE_MAP()
};

class CHistory : public CCollectionPage {
 public:
  CHistory();
  BOOL OnInitDialog() override;
  BOOL OnApply() override;
  void OnCancel() override { EndSheet(IDCANCEL); }
  void OnCancelButton() { OnCancel(); }
  void OnSize(UINT type, int cx, int cy);
  void OnTreeDoubleTap(NMHDR* header, LRESULT* result);
  void OnTreeKeyDown(NMHDR* header, LRESULT* result);
  CBrowserVisitLogTree& Tree() { return tree_; }

 private:
  void Activate(LRESULT* result);
  CBrowserVisitLogTree tree_;
  CImageList images_;
  CPageArranger arranger_;
  DECLARE_MESSAGE_MAP()
};

class CHistoryPropertiesDialog : public CDialog {
 public:
  explicit CHistoryPropertiesDialog(const CVisitLogEntry* entry, CWnd* parent = nullptr)
      : CDialog(IDD_HISTORY_PROPERTIES, parent), entry_(entry) {}
  BOOL OnInitDialog() override;

 private:
  const CVisitLogEntry* entry_;
};
