// The dialogs of saving content the engine hands over: where to save it
// ("Download", 219), the transfer ("Download", 220), and the question
// before a saved file is opened with its program ("Start Application", 254).
//
// The save dialog checks the name, the folder and the free space and moves
// an existing file of the name aside (to a free "_" name, never over a
// user's file); the progress dialog gives that file back when the download
// fails or is cancelled and deletes it once the new file is whole.
#pragma once

#include <cstdint>

#include "device/framework/afxwin.h"
#include "device/framework/controls.h"
#include "shell/dialogs/collection_base.h"
#include "shell/dialogs/common/dialog_bases.h"
#include "shell/dialogs/download_job.h"
#include "shell/dialogs/folder_tree.h"

enum : uint32_t {
  IDD_DOWNLOAD_SAVE = 219,
  IDD_DOWNLOAD_PROGRESS = 220,
  IDD_START_APP = 254,
  IDC_DL_TYPE = 1492,
  IDC_DL_SIZE = 1489,
  IDC_DL_TREE = 1843,
  IDC_DL_PATH = 1483,
  IDC_DL_RECEIVED = 1567,
  IDC_DL_TOTAL = 1570,
  IDC_DL_PROGRESS = 1423,
  IDC_DL_CANCEL = 1573,
  IDC_START_DONT_ASK = 1714,
  IDC_START_MESSAGE = 1717,
  IDC_START_APPLICATION = 1018,
  IDC_START_FILE = 1039,
  kShellDownloadTimer = 5,
};

class CDownloadSaveDialog : public CDialog {
 public:
  // `type_name` is the MIME type's name, or empty; `expected` the length
  // (-1 unknown).
  CDownloadSaveDialog(const CString& file_name, CString* target, CString* aside,
                      const CString& type_name, int32_t expected, CWnd* parent = nullptr);
  ~CDownloadSaveDialog() override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  void OnLocationChanged();
  void OnNewFolder() { tree_.NewFolder(); }
  void ShowPanel() { Shell_DialogShowInputPanel(this); }
  void HidePanel() { Shell_DialogHideInputPanel(this); }
  CDirTreeCtrl& Tree() { return tree_; }
  CLocationComboBox& Location() { return location_; }

  CString m_fileName;
  CString m_folder;

 private:
  void Remember();
  CDirTreeCtrl tree_;
  CLocationComboBox location_;
  CString* target_;
  CString* aside_;
  CString type_name_;
  int32_t expected_;
  int last_location_ = -1;
  DECLARE_MESSAGE_MAP()
};

// The last folder and location root the save dialog was closed on
// (process-wide); restored only when both are known.
CTreeMemory* Shell_DownloadFolderMemory();

class CDownloadProgressDialog : public CBrowserFloatingDialog {
 public:
  CDownloadProgressDialog(const CString& target, const CString& aside, int32_t expected,
                          HttpLibrary* library, const DownloadRequest& request,
                          CWnd* parent = nullptr);
  // IDOK saved; 0 failed or cancelled (the messages shown); -1 not started.
  BOOL OnInitDialog() override;
  void OnCancel() override;  // asks at the next tick
  void OnTimer(UINT_PTR id);
  CDownloadTransfer& Transfer() { return transfer_; }

 private:
  void Show();
  // Asks before a form's data is sent again: 1 yes.
  int ConfirmResend();
  CDownloadTransfer transfer_;
  CProgressCtrl bar_;
  CString target_, aside_;
  int32_t expected_;
  HttpLibrary* library_;
  DownloadRequest request_;
  DECLARE_MESSAGE_MAP()
};

class CStartAppDialog : public CBrowserFloatingDialog {
 public:
  CStartAppDialog(const CString& message, const CString& application, const CString& file,
                  CWnd* parent = nullptr);
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  void OnDontAsk();
  int m_dontShow = 0;

 private:
  CString message_, application_, file_;
  DECLARE_MESSAGE_MAP()
};

const AfxDialogTemplate* Shell_DownloadTemplates(int32_t* count);
