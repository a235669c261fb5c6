// Combo boxes over a recent list: while the user types, the drop-down list
// opens with the entries that begin with the text, newest first; Enter
// records the text. The location bar's box adds the address rules: Enter
// puts "http://" before a text that does not start with a known scheme and
// hands the address to the shell's navigation.
//
// Does not: own its list, report anything to the user, or create its edit
// field and drop-down list objects (the main frame attaches them).
//
// Every notification is reflected to a virtual slot, so a derived box
// changes behaviour by replacing slots only.
#pragma once

#include <cstdint>

#include "device/framework/afxwin.h"
#include "shell/dialogs/common/recent_list.h"

// Typing states: completion and drop-down filling run only in kTyping.
enum MruTypingState : int32_t {
  kTyping = 0,     // any other key
  kDeleting = 1,   // after Backspace or Delete
  kCommitted = 2,  // after a commit
  kCancelled = 3,  // after Escape or key code 3
};

// Edit-menu commands of the tap-and-hold menu.
enum : uint32_t {
  ID_EDIT_CUT_TEXT = 45004,
  ID_EDIT_COPY_TEXT = 45005,
  ID_EDIT_PASTE_TEXT = 45006,
  ID_EDIT_CLEAR_TEXT = 33071,
  ID_EDIT_SELECT_ALL_TEXT = 33072,
  ID_INTERNET_SEARCH_GO = 32942,  // posted to the main window on Enter in the search box
  ID_PAGE_SEARCH_NEXT = 32886,    // posted to the main window on Enter in the page-search box
};

class CMRUComboBox : public CComboBox {
  DECLARE_DYNCREATE(CMRUComboBox)

 public:
  CMRUComboBox() = default;
  ~CMRUComboBox() override = default;
  BOOL PreTranslateMessage(MSG* msg) override;

  void SetList(CMRUList* list) { m_pList = list; }
  CMRUList* GetList() const { return m_pList; }

  virtual void OnEnter();
  virtual POSITION AddText(const char16_t* text);
  virtual int ClearDropDown();
  virtual void OnCloseUp();
  virtual void OnDropDown();
  virtual void OnEditChange();
  virtual void OnEditUpdate() {}
  virtual void OnSetFocus();
  virtual void OnKillFocus();
  virtual void OnSelChange();
  virtual void OnSelEndCancel() {}
  virtual void OnSelEndOk();
  virtual int FillDropDown(const CString& text);

  void SaveEditSel();
  void RestoreEditSel();
  // The tap-and-hold menu with its items enabled for the clipboard and the
  // edit selection; the caller destroys it.
  HMENU MakeEditMenu();

  uint32_t m_bShowInputPanel = 0;  // show the soft input panel while focused
  CMRUList* m_pList = nullptr;     // not owned; null: a plain combo box
  int32_t m_selStart = -1;         // saved edit selection; -1 when unknown
  int32_t m_selEnd = -1;
  int32_t m_typingState = kTyping;  // MruTypingState
  uint32_t m_bBusy = 0;             // set while the box changes its own text

 protected:
  // The reflected notifications, routed to the virtual slots.
  void ReflectCloseUp() { OnCloseUp(); }
  void ReflectDropDown() { OnDropDown(); }
  void ReflectEditChange() { OnEditChange(); }
  void ReflectEditUpdate() { OnEditUpdate(); }
  void ReflectSetFocus() { OnSetFocus(); }
  void ReflectKillFocus() { OnKillFocus(); }
  void ReflectSelChange() { OnSelChange(); }
  void ReflectSelEndCancel() { OnSelEndCancel(); }
  void ReflectSelEndOk() { OnSelEndOk(); }
  CString CurrentText() const;
  void SetTextQuietly(const CString& text);
  BOOL OnTapAndHold(const MSG* msg);
  DECLARE_MESSAGE_MAP()
};

// What the location bar needs of the main frame, installed by it at
// start-up. Missing entries do nothing.
struct LocationBarHooks {
  void (*open_url)(const CString& url) = nullptr;  // navigates the active window
  void (*show_active_url)() = nullptr;  // puts the page's address into the bar
  void (*focus_page)() = nullptr;       // focus to the active window's page view
  int (*use_auto_completion)() = nullptr;  // the "UseAutoCompletion" preference
  // Nonzero when the text starts with a scheme (with its ":") that the URL
  // registry knows; null: only a text holding "://" counts.
  int (*has_known_scheme)(const CString& text) = nullptr;
  void (*set_location_focus)(int focused) = nullptr;  // the frame's input-panel state
  int (*auto_input_panel)() = nullptr;                // the automatic input-panel setting
  CString* typed_text = nullptr;  // the frame's typed-address string
};
void Shell_SetLocationBarHooks(const LocationBarHooks& hooks);
const LocationBarHooks& Shell_GetLocationBarHooks();

// The address Enter opens for a typed text: as it stands when it holds
// "://" or starts with a known scheme, else with "http://" in front.
CString Shell_CompleteTypedAddress(const CString& text);

class CBrowserURLComboBox;

// The location bar's edit field: the end of an input-method composition
// runs its combo box's completion.
class CBrowserURLEdit : public CEdit {
 public:
  CBrowserURLComboBox* m_pCombo = nullptr;  // the box it belongs to, not owned

 protected:
  LRESULT OnImeStartComposition(WPARAM, LPARAM) { return Default(); }
  LRESULT OnImeEndComposition(WPARAM, LPARAM);
  DECLARE_MESSAGE_MAP()
};

// The location bar's drop-down list: no behaviour of its own.
class CBrowserURLListBox : public CListBox {};

class CBrowserURLComboBox : public CMRUComboBox {
  DECLARE_DYNCREATE(CBrowserURLComboBox)

 public:
  BOOL PreTranslateMessage(MSG* msg) override;
  void OnEnter() override;
  void OnCloseUp() override;
  void OnDropDown() override;
  void OnEditChange() override;
  void OnSetFocus() override;
  void OnKillFocus() override;
  void OnSelChange() override;
  void OnSelEndCancel() override {}
  void OnSelEndOk() override;
  // The commit of the base box (Enter records through it).
  void CommitText() { CMRUComboBox::OnSelEndOk(); }

  // Attaches the edit field of the created box (its list exists only while
  // it is open). 1 done.
  int AttachParts();
  // Attaches the drop-down list's window while it exists (from the
  // drop-down until the list closes; the object lets go when the window
  // goes). 1 attached, 0 no list window.
  int AttachListBox();

  CBrowserURLEdit m_edit;          // the edit field, attached by the main frame
  CBrowserURLListBox m_listBox;    // the drop-down list while it is open (AttachListBox)
  uint32_t m_bFillingDropDown = 0;  // set while OnDropDown refills the list
  uint32_t m_bSelectionPending = 0;
  int32_t m_pendingIndex = -1;     // chosen item until the list closes; -1 none
  uint32_t m_bComposing = 0;       // an input-method composition is running
};

class CBrowserSearchTextComboBox : public CMRUComboBox {
  DECLARE_DYNCREATE(CBrowserSearchTextComboBox)

 public:
  CBrowserSearchTextComboBox() { m_bShowInputPanel = 1; }
};

// Registered, never created.
class CBrowserFormComboBox : public CMRUComboBox {
  DECLARE_DYNCREATE(CBrowserFormComboBox)
};

// The Auto-Cruise entry box: keeps its selection across openings of the
// list; Down opens the list.
class CAutoCruiseComboBox : public CComboBox {
  DECLARE_DYNCREATE(CAutoCruiseComboBox)

 public:
  BOOL PreTranslateMessage(MSG* msg) override;
  virtual void RestoreSelection();
  virtual void SaveSelection();

  int32_t m_savedIndex = 0;

 protected:
  void ReflectDropDown() { RestoreSelection(); }
  void ReflectCloseUp() { SaveSelection(); }
  // The box sits in a tool bar, which keeps its controls' notifications
  // to itself: a choice made from the list goes on to the main window.
  void ReflectSelEndOk();
  DECLARE_MESSAGE_MAP()
};

// The main frame's band bar: a line under every band and a border round the
// whole bar, so the location and search rows read as separate strips.
class CBrowserReBar : public CReBar {
 public:
  // The window's own Create stays visible; the band bar's four-argument one
  // is hidden, since with its defaults a call with only the parent would
  // match it and this one alike.
  using CWnd::Create;
  // Remembers `parent` as the frame it serves and makes the bar there.
  BOOL Create(CWnd* parent);

  CWnd* m_pFrame = nullptr;  // the main frame, not owned
};
