// The options sheet ("Browser Setting"): the sheet, the base of its pages,
// the General, Network, Security, Dialog and Misc pages with their
// sub-dialogs (General - Advanced, Home, No-Proxy Host Setting, Misc -
// Advanced, Edit User-Agent), and the settings run that shows the sheet and
// tells the user what needs a restart.
//
// Every page reads the preferences when its window is made and stores its
// controls' state only from the sheet's OK, and only when it was shown; a
// sub-dialog stores on its own OK whatever becomes of the sheet. A few
// choices take effect at once: the cache mode and the user-agent choice
// are stored on selection, the delete buttons act after their question,
// and certificate changes reach the engine's stores directly.
//
// Does not: apply or save the preferences (the "Browser Setting" command
// does after the run, shell/browser_app.h), or check the proxy host and
// port. The View and Helper pages, the plug-in list and the font dialog
// are in option_view.cc and option_helper.cc; certificate import, the
// password and About dialogs in option_import.cc (shell/option_dialogs.h).
//
// Moving the cache folder moves cache.fat and every *.dcf file with it; the
// new folder is stored only when all of them moved. A failed move puts the
// moved files back, keeps the old folder and tells the user.
#pragma once

#include <cstdint>
#include <vector>

#include "device/framework/afxwin.h"
#include "device/ui/font.h"
#include "shell/dialogs/common/dialog_bases.h"
#include "shell/dialogs/external_app_list.h"

struct CertList;
struct EngineInstance;
class CPreferencesStore;

// Templates, controls and strings of the sheet and its dialogs.
enum : uint32_t {
  IDD_OPTION_MISC = 155,
  IDD_OPTION_HELPER = 192,
  IDD_ADD_EXTERNAL_APP = 231,
  IDD_OPTION_VIEW = 241,
  IDD_OPTION_VIEW_JAPANESE = 243,  // the View page with "Kinsoku", for Japanese users
  IDD_FONT_SETTING = 276,
  IDD_VIEW_ADVANCED = 277,
  IDD_HOME_PAGE = 154,
  IDD_OPTION_GENERAL = 186,
  IDD_OPTION_NETWORK = 187,
  IDD_NO_PROXY_HOSTS = 242,
  IDD_MISC_ADVANCED = 252,
  IDD_GENERAL_ADVANCED = 274,
  IDD_USER_AGENT_EDIT = 278,
  IDD_OPTION_SECURITY = 294,
  IDD_OPTION_DIALOG = 332,
  ID_BROWSER_SETTING = 32815,

  // General
  IDC_CACHE_MODE = 1304,
  IDC_CACHE_SIZE = 1959,
  IDC_CACHE_SPIN = 1524,
  IDC_CACHE_SPIN_BUDDY = 1875,
  IDC_CACHE_DELETE = 1936,
  IDC_CACHE_FOLDER = 2013,
  IDC_CACHE_BROWSE = 1001,
  IDC_USE_AUTOCOMPLETE = 1852,
  IDC_PAST_INPUT_DELETE = 1954,
  IDC_COOKIE_MODE = 1303,
  IDC_COOKIE_DELETE = 1003,
  IDC_HOME_BUTTON = 1861,
  IDC_ADVANCED_SETTING = 1645,  // General and Misc
  // General - Advanced
  IDC_VISIT_ENTRIES = 1681,
  IDC_VISIT_DAYS = 1191,
  IDC_HISTORY_DELETE = 1855,
  IDC_USE_EDIT_ASSIST = 1885,
  IDC_FORM_DATA_DELETE = 1858,
  IDC_MEMORY_LIMIT = 1510,
  IDC_MEMORY_SPIN = 1504,
  IDC_AUTO_PANEL = 1150,
  IDC_WINDOW_RESIZE = 1387,
  // Home
  IDC_HOME_URL = 1090,
  IDC_HOME_PIECES = 1300,
  IDC_HOME_CURRENT = 1099,
  IDC_HOME_DEFAULT = 1249,
  // Network
  IDC_PROXY_AUTO = 1900,
  IDC_USE_PROXY = 1135,
  IDC_PROXY_HOST = 1141,
  IDC_PROXY_PORT = 1147,
  IDC_NO_PROXY_BUTTON = 1870,
  IDC_AUTO_DIALUP = 1080,
  IDC_DIALOG_ON_DIAL = 1078,
  // No-Proxy Host Setting
  IDC_USE_NO_PROXY = 1672,
  IDC_NO_PROXY_HOSTS = 1015,
  // Dialog
  IDC_POPUP_MODE = 2014,
  IDC_CONFIRM_BY_SCRIPT = 1888,
  IDC_CONFIRM_OPEN = 1114,
  IDC_CONFIRM_PROTOCOL = 1891,
  IDC_CONFIRM_MAIL = 1432,
  IDC_CONFIRM_LAUNCH = 1615,
  // Misc
  IDC_DEFAULT_BROWSER = 1435,
  IDC_USE_WML = 1366,
  IDC_SMART_FRAME = 2012,
  IDC_WM5_MENU = 2013,
  IDC_KEY_MODE = 1390,
  IDC_FWD_BACK_KEYS = 1699,
  IDC_USER_AGENT = 1399,
  IDC_USER_AGENT_EDIT = 1945,
  // Misc - Advanced
  IDC_USE_USER_CSS = 1456,
  IDC_USER_CSS_PATH = 1897,
  IDC_USER_CSS_BROWSE = 1894,
  IDC_SCROLL_AMOUNT2 = 1904,
  IDC_SCROLL_SPIN2 = 1907,
  IDC_SCROLL_AMOUNT = 1903,
  IDC_SCROLL_SPIN = 1906,
  IDC_CASE_SENSITIVE = 1351,
  IDC_SEND_REFERER = 1438,
  IDC_UTF8_URL = 1369,
  // Edit User-Agent
  IDC_UA_NAME = 1400,
  IDC_UA_TEXT = 1401,
  IDC_UA_APP_NAME = 1402,
  IDC_UA_APP_VERSION = 1403,
  IDC_UA_CODE_NAME = 1404,
  IDC_UA_LANGUAGE = 1405,
  IDC_UA_PLATFORM = 1406,
  // Security
  IDC_CERT_ROOT = 1765,
  IDC_CERT_CA = 1759,
  IDC_CERT_SERVER = 1753,
  IDC_CERT_CLIENT = 1744,
  IDC_CERT_IMPORT = 1760,
  IDC_SSL2 = 1774,
  IDC_SSL3 = 1780,
  IDC_TLS1 = 1789,
  // View
  IDC_BROWSING_MODE = 1325,
  IDC_DISPLAY_MODE = 1324,
  IDC_ZOOM = 1309,
  IDC_VIRTUAL_CANVAS = 1310,
  IDC_TEXT_SIZE = 1330,
  IDC_SHOW_IMAGES = 1087,
  IDC_ANIMATIONS = 1093,
  IDC_SHOW_TABLES = 1132,
  IDC_JAVASCRIPT = 1105,
  IDC_USE_CSS = 1126,
  IDC_WORD_WRAP = 1138,
  IDC_KINSOKU = 1144,
  IDC_VIEW_ADVANCED = 1849,
  // View - Advanced
  IDC_FONT_FACE = 2015,
  IDC_FONT_CHANGE = 1654,
  IDC_BASE_LANGUAGE = 2016,
  IDC_DECODE_ACTIVE = 2018,
  IDC_DECODE_INACTIVE = 2017,
  // Font Setting
  IDC_FONT_LIST = 1321,
  IDC_FONT_PREVIEW = 1957,
  IDC_PROPORTIONAL = 1129,
  IDC_CLEARTYPE = 1867,
  // Helper
  IDC_ENABLE_MAILTO = 1447,
  IDC_USE_USER_MAIL = 1534,
  IDC_MAIL_COMMAND = 1543,
  IDC_HELPER_SWITCH = 1915,
  IDC_EXT_APP_LIST = 1591,
  IDC_PLUGIN_LIST = 1873,
  IDC_EXT_APP_ADD = 1597,
  IDC_EXT_APP_DELETE = 1603,
  // Add External Applications
  IDC_ADD_EXTENSION = 1612,
  IDC_ADD_FILE_TYPE = 1621,
  IDC_ADD_APPLICATION = 1627,

  // Strings
  IDS_OPT_DO_NOT_OPEN = 46100,
  IDS_OPT_OPEN = 46101,
  IDS_OPT_PROMPT = 46102,
  IDS_OPT_DELETE_CACHE = 46103,
  IDS_OPT_CACHE_FILE = 46104,
  IDS_OPT_DELETE_PAST_INPUT = 46105,
  IDS_OPT_PAST_INPUT = 46106,
  IDS_OPT_DELETE_COOKIE = 46107,
  IDS_OPT_COOKIE = 46108,
  IDS_OPT_DELETE_HISTORY = 46109,
  IDS_OPT_HISTORY = 46110,
  IDS_OPT_DELETE_FORM_DATA = 46111,
  IDS_OPT_FORM_DATA = 46112,
  IDS_OPT_RESTART = 46113,
  IDS_OPT_BROWSER_SETTING = 46114,
  IDS_OPT_NO_MAIL = 46115,
  IDS_OPT_START_APPLICATION = 46116,
  IDS_OPT_MOVE_FAILED = 46117,
};

// The plug-in list's private message: flip the check of row wparam.
inline constexpr UINT WM_PLUGIN_TOGGLE = 0x8064;

// ---- The page base and the sheet ----

// The base of every option page: activation centres the sheet first. Edits
// named with PanelEdit show the input panel while they have the focus.
class CBrowserOptionPage : public CPropertyPage {
  DECLARE_DYNCREATE(CBrowserOptionPage)
 public:
  CBrowserOptionPage() = default;
  explicit CBrowserOptionPage(UINT template_id, UINT caption_id = 0)
      : CPropertyPage(template_id, caption_id) {}
  BOOL OnSetActive() override;
  BOOL OnKillActive() override { return CPropertyPage::OnKillActive(); }
  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override;

 protected:
  void PanelEdit(UINT id) { panel_edits_.push_back(id); }

 private:
  std::vector<UINT> panel_edits_;  // control ids
};

class CBrowserOptionGeneral;
class CBrowserOptionView;
class CBrowserOptionConnect;
class CBrowserOptionHelper;
class CBrowserOptionSecurity;
class CBrowserOptionDialog;
class CBrowserOptionMisc;

// The sheet of the option pages, in tab order General, View, Network,
// Helper, Security, Dialog, Misc.
class CBrowserOptionSheet : public CBrowserPropertySheet {
  DECLARE_DYNAMIC(CBrowserOptionSheet)
 public:
  CBrowserOptionSheet(const char16_t* caption, CWnd* parent, UINT select_page);
  ~CBrowserOptionSheet() override;
  CBrowserOptionGeneral* m_general;
  CBrowserOptionView* m_view;
  CBrowserOptionConnect* m_connect;
  CBrowserOptionHelper* m_helper;
  CBrowserOptionSecurity* m_security;
  CBrowserOptionDialog* m_dialog;
  CBrowserOptionMisc* m_misc;
  CPreferencesStore* m_prefs;  // the application's, or null

 protected:
  DECLARE_MESSAGE_MAP()
};

// Runs the sheet modally in the browser core's modal mode, then shows the
// restart notice when a page asks for it. Answers 1.
int Shell_ShowBrowserSettings();
// What the run showed last: 1 when the restart notice came (tests).
int Shell_LastSettingsRunAskedRestart();

// A dialog of an option page: the "OK" / "Cancel" soft keys replace its
// own buttons while the menu bar exists; OK and Cancel destroy the bar.
class COptionSubDialog : public CBrowserFloatingDialog {
 public:
  explicit COptionSubDialog(UINT template_id, CWnd* parent = nullptr)
      : CBrowserFloatingDialog(template_id, parent) {}
  ~COptionSubDialog() override { DestroyMenuBar(); }
  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override;
  void OnCancel() override;
  HWND MenuBar() const { return menu_bar_; }

 protected:
  void CreateMenuBar();
  void DestroyMenuBar();
  void PanelEdit(UINT id) { panel_edits_.push_back(id); }
  void Close(int result);  // destroys the bar, then ends the dialog

 private:
  HWND menu_bar_ = nullptr;
  std::vector<UINT> panel_edits_;  // control ids
};

// ---- General ----

// Cache size in kilobytes: clamped to 0-5120, then a value that is not a
// multiple of 128 raised to the next one (0 made 128).
int32_t Shell_NormalizeCacheSize(int32_t value);
// The folder text as it is stored: below the storage root each component
// loses . \ / : * ? < > | and ", a name that does not exist is created, a
// file gives its folder, and a trailing "\" goes (not from "\" itself).
CString Shell_CleanCacheFolder(const CString& text);
// Moves cache.fat and every *.dcf of `from` into `to`. On a failure the
// files moved so far go back and 0 is answered; 1 when all moved (or
// nothing was there).
int Shell_MoveCacheFiles(const CString& from, const CString& to);
// The memory warning box's text after an update: `text` itself, or "1" or
// "40" when it must be corrected.
CString Shell_FixMemoryLimitText(const CString& text);
// A signed decimal as the option pages read it: leading blanks and a sign,
// then digits; anything else ends it; no digits read 0.
int32_t Shell_ReadSignedDecimal(const CString& text);

class CBrowserOptionGeneral : public CBrowserOptionPage {
  DECLARE_DYNCREATE(CBrowserOptionGeneral)
 public:
  CBrowserOptionGeneral();
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnModeChosen();
  void OnSpinMoved();
  void OnSizeLeft();
  void OnDeleteCache();
  void OnDeletePastInput();
  void OnDeleteCookies();
  void OnBrowse();
  void OnHome();
  void OnAdvanced();
  void NormalizeSize();
  // Moves the cache when the folder text names another folder: 1 when the
  // text may be stored (moved or nothing to move), 0 after a failed move.
  int MoveCacheFolder();
  CString m_cacheFolder;  // the "Location:" text

 protected:
  DECLARE_MESSAGE_MAP()
};

class CGeneralAdvancedDialog : public COptionSubDialog {
 public:
  explicit CGeneralAdvancedDialog(CWnd* parent = nullptr);
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnMemoryUpdate();
  void OnDeleteHistory();
  void OnDeleteFormData();

 protected:
  DECLARE_MESSAGE_MAP()
};

class CHomePageDialog : public COptionSubDialog {
 public:
  explicit CHomePageDialog(CWnd* parent = nullptr);
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCurrent();
  void OnDefault();
  void OnPieceChosen();

 protected:
  DECLARE_MESSAGE_MAP()
};
// The maker's start page behind "Default": the install folder's start page.
CString Shell_DefaultHomePage();

// ---- Network ----

class CBrowserOptionConnect : public CBrowserOptionPage {
  DECLARE_DYNCREATE(CBrowserOptionConnect)
 public:
  CBrowserOptionConnect();
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnAutoClicked();
  void OnUseProxyClicked();
  void OnNoProxyHosts();
  void ApplyEnabling(BOOL automatic);

 protected:
  DECLARE_MESSAGE_MAP()
};

class CNoProxyHostsDialog : public COptionSubDialog {
 public:
  explicit CNoProxyHostsDialog(CWnd* parent = nullptr);
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnUseClicked();

 protected:
  DECLARE_MESSAGE_MAP()
};

// ---- Security ----

class CBrowserOptionSecurity : public CBrowserOptionPage {
  DECLARE_DYNCREATE(CBrowserOptionSecurity)
 public:
  CBrowserOptionSecurity();
  ~CBrowserOptionSecurity() override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnManager(UINT id);
  void OnImport();
  CertList* m_certList = nullptr;  // the engine's stores, linked; null when they did not open

 protected:
  EngineInstance* engine_ = nullptr;  // whose stores the list holds open

  DECLARE_MESSAGE_MAP()
};

// ---- Dialog ----

class CBrowserOptionDialog : public CBrowserOptionPage {
  DECLARE_DYNCREATE(CBrowserOptionDialog)
 public:
  CBrowserOptionDialog();
  BOOL OnInitDialog() override;
  void OnOK() override;
};

// ---- Misc ----

// A scroll percentage as stored: clamped to 0-100, unreadable text 0.
int32_t Shell_ReadScrollPercent(const CString& text);

class CBrowserOptionMisc : public CBrowserOptionPage {
  DECLARE_DYNCREATE(CBrowserOptionMisc)
 public:
  CBrowserOptionMisc();
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnModeChanged();
  void OnUserAgentChanged();
  void OnEditUserAgent();
  void OnAdvanced();
  void FillUserAgents();
  int32_t m_wmlChanged = 0;
  int32_t m_styleSheetChanged = 0;
  int32_t m_restartNeeded = 0;

 protected:
  DECLARE_MESSAGE_MAP()
};

class CMiscAdvancedDialog : public COptionSubDialog {
 public:
  explicit CMiscAdvancedDialog(CWnd* parent = nullptr);
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnUseCssClicked();
  void OnBrowse();
  int32_t m_changed = 0;  // the user style sheet setting changed at OK

 protected:
  DECLARE_MESSAGE_MAP()
};

class CUserAgentEditDialog : public COptionSubDialog {
 public:
  CUserAgentEditDialog(int32_t index, CWnd* parent = nullptr);
  BOOL OnInitDialog() override;
  void OnOK() override;

 private:
  int32_t index_;
};

// ---- View ----

// The zoom list: 125, 100, 75, 50, 25 %; a percentage not listed shows
// 100 %, and no choice stores 100.
int Shell_ZoomListIndex(int32_t percent);
int32_t Shell_ZoomFromListIndex(int index);
// The canvas list: Disable (-1 x -1), 640x480, 800x600, 1024x768,
// 1280x1024; a size not listed shows 800x600, and no choice stores it.
int Shell_CanvasListIndex(int32_t width, int32_t height);
void Shell_CanvasFromListIndex(int index, int32_t* width, int32_t* height);

class CBrowserOptionView : public CBrowserOptionPage {
  DECLARE_DYNCREATE(CBrowserOptionView)
 public:
  CBrowserOptionView();
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnImagesClicked();
  void OnAdvanced();
  int32_t m_advancedChanged = 0;  // a setting that needs a restart changed

 protected:
  DECLARE_MESSAGE_MAP()
};

class CViewAdvancedDialog : public COptionSubDialog {
 public:
  CViewAdvancedDialog(int32_t* changed, CWnd* parent = nullptr);
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnChangeFont();

 private:
  int32_t* changed_;       // the View page's word
  int32_t base_language_;  // SavedArchLangset at construction

 protected:
  DECLARE_MESSAGE_MAP()
};

class CFontSettingDialog : public COptionSubDialog {
 public:
  // `changed` is the caller's word: set to 1 when OK stored a change.
  CFontSettingDialog(int32_t* changed, CWnd* parent = nullptr);
  ~CFontSettingDialog() override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnListChanged();
  void OnProportionalClicked();
  void OnClearTypeClicked();
  void FillFontList();
  void RefreshPreview();
  CString m_face;  // the current choice
  int32_t m_proportional = 0;
  int32_t m_clearType = 0;
  int32_t m_fontCount = 0;  // families listed

 private:
  static int OnFamily(const ENUMLOGFONTW* font, const NEWTEXTMETRICW* metrics,
                      uint32_t font_type, LPARAM context);
  int32_t* changed_;
  CString face_at_open_;
  int32_t proportional_at_open_ = 0;
  int32_t clear_type_at_open_ = 0;
  CString last_family_;        // enumeration: one entry per family
  HFONT preview_font_ = nullptr;

 protected:
  DECLARE_MESSAGE_MAP()
};

// ---- Helper ----

class CPluginEntry;
class CPluginList;

// The plug-ins with a check box each: ticked is enabled. The ticks change
// only the rows until Apply stores them: a plug-in unticked is switched
// off and its library freed at once; one newly ticked takes effect at the
// next start.
class CPluginListCtrl : public CListCtrl {
 public:
  struct Entry {
    CPluginEntry* plugin;  // the browser core's, lives as long as the engine
    int enabled;           // the row's tick
  };
  // The plug-ins listed; null: the running engine's.
  void SetSource(CPluginList* list) { source_ = list; }
  void Init();
  void Fill();
  // Sorts by the column; direction 0 takes the current one and turns it
  // round for the next call, +1 or -1 sets it.
  void SortByColumn(int column, int direction = 0);
  // 1 when a plug-in stored as disabled is now ticked (a restart is due).
  int Apply();
  void Toggle(int row);
  const std::vector<Entry>& Entries() const { return entries_; }
  void OnColumnClick(NMHDR* header, LRESULT* result);
  void OnClick(NMHDR* header, LRESULT* result);
  void OnItemChanged(NMHDR* header, LRESULT* result);
  void OnKeyDown(NMHDR* header, LRESULT* result);
  LRESULT OnToggle(WPARAM row, LPARAM);
  BOOL PreTranslateMessage(MSG* message) override;

 private:
  CPluginList* List() const;
  std::vector<Entry> entries_;  // by item data
  CPluginList* source_ = nullptr;
  bool filling_ = false;
  DECLARE_MESSAGE_MAP()
};

class CBrowserOptionHelper : public CBrowserOptionPage {
  DECLARE_DYNCREATE(CBrowserOptionHelper)
 public:
  CBrowserOptionHelper();
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnUserMailClicked();
  void OnSwitch();
  void OnAdd();
  void OnDelete();
  void ShowList();
  // RegisteredExtAssocs from the external-application rows.
  void CommitExtApps();
  int32_t m_restartNeeded = 0;
  int32_t m_mailNotice = 0;
  int32_t m_shownList = 1;  // 0 external applications, 1 plug-ins
  CExtAppListCtrl m_extApps;
  CPluginListCtrl m_plugins;

 protected:
  DECLARE_MESSAGE_MAP()
};

// The text trimmed of blanks and tabs at both ends is empty.
bool Shell_IsBlankCommand(const CString& text);

class CAddExternalAppDialog : public COptionSubDialog {
 public:
  explicit CAddExternalAppDialog(CWnd* parent = nullptr);
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnSelectionChanged();
  CString m_result;  // the chosen extension's association text, after OK

 private:
  std::vector<CExtAppEntry> candidates_;

 protected:
  DECLARE_MESSAGE_MAP()
};

// Every template and string of the sheet, for the program's resources.
const AfxDialogTemplate* Shell_OptionDialogTemplates(int32_t* count);
const AfxStringEntry* Shell_OptionStrings(int32_t* count);
