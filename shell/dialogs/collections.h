// The user's collections: the Open Item sheet with its four pages
// (bookmarks, page memos, history, local files) and the add sheet (add a
// bookmark, add a page memo), the function the shell's commands open them
// through, and the Page Properties dialog.
//
// Does not: run About (its dialog is the application's), or offer "Add to
// Auto-Cruise" other than greyed until Auto-Cruise exists.
#pragma once

#include <cstdint>

#include "device/files.h"
#include "device/framework/afxwin.h"
#include "device/framework/controls.h"
#include "shell/dialogs/bookmarks.h"
#include "shell/dialogs/collection_base.h"
#include "shell/dialogs/common/dialog_bases.h"
#include "shell/dialogs/file_choosers.h"
#include "shell/dialogs/history_page.h"
#include "shell/dialogs/page_memos.h"


class CBrowserOpenItemSheet : public CBrowserPropertySheet {
  DECLARE_DYNAMIC(CBrowserOpenItemSheet)
 public:
  explicit CBrowserOpenItemSheet(int requested_page);
  void AddPages() override;
  // The first page, in page order, whose opened flag is set; the
  // requested page when none is.
  int GetOpenedPage() const;
  int RequestedPage() const { return sheet_value_; }

  CBookmark m_bookmarks;
  CPagememo m_memos;
  CHistory m_history;
  CLocalFilesPage m_files;
};

class CBrowserAddItemSheet : public CBrowserPropertySheet {
 public:
  explicit CBrowserAddItemSheet(int page);
  void AddPages() override;
  CBookmarkAdd m_bookmark;
  CPagememoAdd m_memo;
};

// The sheets for the shell's commands: 0 bookmarks, 1 page memos, 2
// history, 3 local files (the Open Item sheet at that page), 4 add a
// bookmark, 5 add a page memo. 1 when the sheet ended with OK, 0 for
// Cancel, a page over 5 or a sheet that could not be made.
int Shell_ShowItemSheet(int page);
// The sheet on screen (tests), or null.
CBrowserOpenItemSheet* Shell_ShowingItemSheet();

// ---- Page Properties ----

class CPagePropertiesDialog : public CDialog {
 public:
  explicit CPagePropertiesDialog(CWnd* parent = nullptr) : CDialog(IDD_PAGE_PROPERTIES, parent) {}
  BOOL OnInitDialog() override;
  void OnCancel() override { EndDialog(0); }
};
// "Local file", "HTTP", "HTTPS" or "Unknown protocol" for a display address.
const char16_t* Shell_ProtocolName(const CString& address);
int Shell_ShowPagePropertiesDialog();

// The templates and pictures of the collection dialogs, for the program's
// resources.
const AfxDialogTemplate* Shell_CollectionTemplates(int32_t* count);
const AfxBitmapResource* Shell_CollectionBitmaps(int32_t* count);
