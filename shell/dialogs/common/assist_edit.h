// A single-line edit that offers earlier entries while the user types: a
// list box under the edit shows the entries of a recent list that begin
// with the typed text, newest first; picking one puts it into the edit and
// moves it to the front of the list, and Enter records what was typed.
// Deleting characters never opens the list; the next typed character does.
//
// Made with its enabled flag 0 it is a plain edit, and every assist
// operation answers success without doing anything.
//
// Does not: own its recent list, or save it.
#pragma once

#include <cstdint>

#include "device/framework/afxwin.h"
#include "shell/dialogs/common/recent_list.h"

class CEditWithAssist;

// What the edit needs of the main frame; unset parts fall back to the
// edit's own font and no full screen.
struct EditAssistHooks {
  HFONT (*ui_font)() = nullptr;           // the frame's user-interface font
  int (*frame_full_screen)() = nullptr;   // 1 while the frame is in full screen
  void (*repaint_active_view)() = nullptr;
};
void Shell_SetEditAssistHooks(const EditAssistHooks& hooks);

enum : uint32_t {
  IDC_EDIT_ASSIST_LIST = 33000,
  kEditAssistRows = 5,  // the most suggestions shown at once
};

// The suggestions: each item's data is its entry's match position.
class CEditAssistList : public CListBox {
 public:
  CEditAssistList() = default;
  ~CEditAssistList() override = default;
  virtual void OnPick();
  virtual void OnSelCancel() {}
  CEditWithAssist* m_pEdit = nullptr;

 protected:
  void ReflectPick() { OnPick(); }
  void ReflectSelCancel() { OnSelCancel(); }
  DECLARE_MESSAGE_MAP()
};

class CEditWithAssist : public CEdit {
 public:
  explicit CEditWithAssist(BOOL enabled = TRUE);
  ~CEditWithAssist() override;
  BOOL PreTranslateMessage(MSG* msg) override;

  void SetList(CMRUList* list) { m_pList = list; }
  // The hidden list box, a child of `parent`: nonzero on success.
  int CreateAssistList(CWnd* parent);
  int ClearAssistList();
  // The entries that begin with `text` into the list box, which moves under
  // the edit: nonzero when it has any.
  int FillAssistList(const CString& text);
  void SaveSel();
  void RestoreSel();
  virtual void SelectToEnd();
  // Records the typed text, or moves the chosen suggestion to the front.
  virtual void Commit();
  virtual void OnEnter();

  void OnChange();
  void OnKillFocus();
  void OnSetFocus();

  BOOL m_bEnabled;
  CEditAssistList m_assistList;
  BOOL m_bListCreated = FALSE;
  CWnd* m_pParent = nullptr;
  CMRUList* m_pList = nullptr;  // not owned
  int32_t m_selStart = 0;
  int32_t m_selEnd = 0;
  int32_t m_typingState = 0;  // 0 typing, 1 deleting
  uint32_t m_bBusy = 0;       // set while the edit rewrites its own text
  int32_t m_itemHeight = 0;

 protected:
  DECLARE_MESSAGE_MAP()
};
