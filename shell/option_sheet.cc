/*
 * Supplies the dialog layouts and texts of the option sheet, builds the sheet with its seven pages
 * and runs it modally. Control goes from Shell_ShowBrowserSettings into the sheet; the pages
 * implemented here load their controls in OnInitDialog and store them in OnOK. Some pages leave
 * change flags, which the run reads after the modal loop ends and before the sheet's destructor
 * deletes the pages. The security page holds the engine's certificate list from construction to
 * destruction, so the engine must outlive the sheet. Focus changes of registered edits go through
 * one helper that drives the input panel.
 */
#include "shell/option_sheet.h"

#include <algorithm>

#include "device/framework/controls.h"
#include "device/framework/resources.h"
#include "device/framework/shell.h"
#include "engine/cert_lists.h"
#include "port/ui/input_panel.h"
#include "shell/dialogs/cert_dialogs.h"
#include "shell/engine_host.h"
#include "shell/option_controls.h"
#include "shell/option_dialogs.h"
#include "shell/preferences.h"

using namespace options;

namespace {

// Written only by Shell_ShowBrowserSettings, after its modal loop ends. It is 0 until the first
// run, and while a later run is still open it holds the answer of the run before.
int g_last_run_asked_restart = 0;

// ---- Templates ----

constexpr uint32_t kTab = WS_VISIBLE | WS_TABSTOP;
// Has no WS_TABSTOP, so labels, group boxes and spin arrows built on it are skipped by the Tab
// key.
constexpr uint32_t kText = WS_VISIBLE;
constexpr uint32_t kCheck = kTab | BS_AUTOCHECKBOX;
constexpr uint32_t kButton = kTab | BS_PUSHBUTTON;
// The default button answers the Enter key, so a dialog should have just one control with this
// style.
constexpr uint32_t kOk = kTab | BS_DEFPUSHBUTTON;
constexpr uint32_t kGroup = kText | BS_GROUPBOX;
constexpr uint32_t kEdit = kTab | WS_BORDER | ES_AUTOHSCROLL;
// ES_NUMBER blocks typed non-digits, a minus sign included, but pasted text can still hold other
// characters. Code that reads such an edit must therefore parse and range-check the text itself.
constexpr uint32_t kNumber = kEdit | ES_NUMBER;
// ES_WANTRETURN is left out, so Enter in one of these edits presses the dialog's default button
// instead of starting a new line.
constexpr uint32_t kMultiEdit = kTab | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL;
// The user can pick a row but cannot type, so the choice is one of the rows the code added, or
// none.
constexpr uint32_t kDropList = kTab | CBS_DROPDOWNLIST;
// UDS_SETBUDDYINT makes the control write its position into its buddy edit. UDS_AUTOBUDDY is
// absent, so no buddy is picked from the item order; code has to assign one before the arrows
// change any text.
constexpr uint32_t kSpin = kText | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS;
// Pages are child windows inside the sheet, while the sub-dialogs below use kDialog and are popups
// of their own.
constexpr uint32_t kPage = WS_CHILD;
constexpr uint32_t kDialog = WS_POPUP | WS_BORDER;
// Shared by labels and group boxes that no code needs to find. A control that is read, changed or
// enabled at run time needs an id of its own, because a lookup by this value cannot tell the
// sharers apart.
constexpr uint32_t kNoId = 0xFFFF;
// LVS_SHOWSELALWAYS keeps the chosen row marked after the focus moves away, for example to the
// "Delete" button. LVS_SINGLESEL limits the choice to one row.
constexpr uint32_t kList = kTab | WS_BORDER | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS;

// Each row gives class, text, id, style, then x, y, width and height. Row order is also the Tab
// order. Positions are absolute: the "Cache" box starts at 1 and is 53 high, so it ends at 54 and
// the next box starts at 55. A new row means moving everything below it and raising the height in
// kTemplates. IDC_CACHE_SPIN_BUDDY lacks WS_VISIBLE and WS_TABSTOP, so the user neither sees it
// nor reaches it with Tab.
constexpr AfxDialogItem kGeneralItems[] = {
    {WC_STATIC, u"Mode:", kNoId, kText, 6, 12, 34, 9},
    {WC_COMBOBOX, u"", IDC_CACHE_MODE, kDropList, 42, 10, 114, 12},
    {WC_STATIC, u"Size:", kNoId, kText, 6, 26, 34, 9},
    {WC_EDIT, u"", IDC_CACHE_SIZE, kNumber, 42, 24, 28, 12},
    {UPDOWN_CLASS, u"", IDC_CACHE_SPIN, kSpin, 70, 24, 9, 12},
    {WC_EDIT, u"", IDC_CACHE_SPIN_BUDDY, ES_NUMBER, 0, 0, 1, 1},
    {WC_STATIC, u"KB", kNoId, kText, 81, 26, 14, 9},
    {WC_BUTTON, u"Delete All", IDC_CACHE_DELETE, kButton, 108, 24, 48, 12},
    {WC_STATIC, u"Location:", kNoId, kText, 6, 40, 40, 9},
    {WC_EDIT, u"", IDC_CACHE_FOLDER, kEdit, 46, 38, 76, 12},
    {WC_BUTTON, u"Browse", IDC_CACHE_BROWSE, kButton, 124, 38, 32, 12},
    {WC_BUTTON, u"Cache", kNoId, kGroup, 2, 1, 158, 53},
    {WC_BUTTON, u"Use autocomplete", IDC_USE_AUTOCOMPLETE, kCheck, 6, 66, 90, 10},
    {WC_BUTTON, u"Delete All", IDC_PAST_INPUT_DELETE, kButton, 108, 64, 48, 12},
    {WC_BUTTON, u"Past input", kNoId, kGroup, 2, 55, 158, 25},
    {WC_COMBOBOX, u"", IDC_COOKIE_MODE, kDropList, 6, 91, 90, 12},
    {WC_BUTTON, u"Delete All", IDC_COOKIE_DELETE, kButton, 108, 91, 48, 12},
    {WC_BUTTON, u"Cookie", kNoId, kGroup, 2, 81, 158, 26},
    {WC_BUTTON, u"Home", IDC_HOME_BUTTON, kButton, 6, 111, 44, 12},
    {WC_BUTTON, u"Advanced Setting", IDC_ADVANCED_SETTING, kButton, 70, 111, 86, 12},
};

// Both "Delete All" buttons need separate ids, since the text alone does not tell the history
// button from the form data one. The same holds for the check box, which has the same label as the
// one on the General page but uses IDC_USE_EDIT_ASSIST.
constexpr AfxDialogItem kGeneralAdvancedItems[] = {
    {WC_STATIC, u"Items saved:", kNoId, kText, 7, 13, 54, 9},
    {WC_EDIT, u"", IDC_VISIT_ENTRIES, kNumber, 62, 11, 24, 12},
    {WC_STATIC, u"Expires after:", kNoId, kText, 7, 27, 54, 9},
    {WC_EDIT, u"", IDC_VISIT_DAYS, kNumber, 62, 25, 16, 12},
    {WC_STATIC, u"days", kNoId, kText, 80, 27, 18, 9},
    {WC_BUTTON, u"Delete All", IDC_HISTORY_DELETE, kButton, 98, 25, 36, 12},
    {WC_BUTTON, u"History", kNoId, kGroup, 3, 2, 133, 40},
    {WC_BUTTON, u"Use autocomplete", IDC_USE_EDIT_ASSIST, kCheck, 7, 54, 86, 10},
    {WC_BUTTON, u"Delete All", IDC_FORM_DATA_DELETE, kButton, 98, 53, 36, 12},
    {WC_BUTTON, u"Form autocomplete", kNoId, kGroup, 3, 43, 133, 25},
    {WC_STATIC, u"Warn when it gets less than:", kNoId, kText, 7, 80, 96, 9},
    {WC_EDIT, u"", IDC_MEMORY_LIMIT, kNumber, 102, 78, 16, 12},
    {UPDOWN_CLASS, u"", IDC_MEMORY_SPIN, kSpin, 118, 78, 8, 12},
    {WC_STATIC, u"MB", kNoId, kText, 127, 80, 9, 9},
    {WC_BUTTON, u"Memory setting", kNoId, kGroup, 3, 69, 133, 25},
    {WC_BUTTON, u"Auto pop-up", IDC_AUTO_PANEL, kCheck, 7, 106, 60, 10},
    {WC_BUTTON, u"Window resize", IDC_WINDOW_RESIZE, kCheck, 70, 106, 64, 10},
    {WC_BUTTON, u"Software keyboard", kNoId, kGroup, 3, 95, 133, 25},
    {WC_BUTTON, u"OK", IDOK, kOk, 35, 124, 28, 12},
    {WC_BUTTON, u"Cancel", IDCANCEL, kButton, 75, 124, 28, 12},
};

// IDC_HOME_PIECES starts without rows, because a template carries no list content; the dialog has
// to fill it when its window is made.
constexpr AfxDialogItem kHomeItems[] = {
    {WC_STATIC, u"Enter the address of the Home page.", kNoId, kText, 3, 3, 132, 9},
    {WC_EDIT, u"", IDC_HOME_URL, kMultiEdit, 3, 14, 132, 36},
    {WC_COMBOBOX, u"", IDC_HOME_PIECES, kDropList, 3, 54, 132, 12},
    {WC_BUTTON, u"Current", IDC_HOME_CURRENT, kButton, 3, 70, 40, 12},
    {WC_BUTTON, u"Default", IDC_HOME_DEFAULT, kButton, 47, 70, 40, 12},
    {WC_BUTTON, u"OK", IDOK, kOk, 35, 88, 28, 12},
    {WC_BUTTON, u"Cancel", IDCANCEL, kButton, 75, 88, 28, 12},
};

// The page has two independent groups: the proxy box ends at 1 + 80 = 81 and the dial-up box
// starts at 82. The host list is not edited here but behind IDC_NO_PROXY_BUTTON.
constexpr AfxDialogItem kNetworkItems[] = {
    {WC_BUTTON, u"Auto-retrieve", IDC_PROXY_AUTO, kCheck, 6, 12, 100, 10},
    {WC_BUTTON, u"Use proxy", IDC_USE_PROXY, kCheck, 6, 24, 100, 10},
    {WC_STATIC, u"Address:", kNoId, kText, 6, 38, 32, 9},
    {WC_EDIT, u"", IDC_PROXY_HOST, kEdit, 40, 36, 116, 12},
    {WC_STATIC, u"Port:", kNoId, kText, 6, 52, 32, 9},
    {WC_EDIT, u"", IDC_PROXY_PORT, kEdit, 40, 50, 32, 12},
    {WC_BUTTON, u"No-Proxy Host Setting", IDC_NO_PROXY_BUTTON, kButton, 40, 64, 96, 12},
    {WC_BUTTON, u"Proxy", kNoId, kGroup, 2, 1, 158, 80},
    {WC_BUTTON, u"Connect automatically", IDC_AUTO_DIALUP, kCheck, 6, 92, 140, 10},
    {WC_BUTTON, u"Prompt before (dis)connecting", IDC_DIALOG_ON_DIAL, kCheck, 6, 104, 140, 10},
    {WC_BUTTON, u"Dial-up", kNoId, kGroup, 2, 82, 158, 36},
};

constexpr AfxDialogItem kNoProxyItems[] = {
    {WC_BUTTON, u"Do not use proxy for hosts below", IDC_USE_NO_PROXY, kCheck, 3, 3, 132, 10},
    {WC_EDIT, u"", IDC_NO_PROXY_HOSTS, kMultiEdit, 3, 16, 132, 36},
    {WC_STATIC, u"Divide each host by a comma (,).", kNoId, kText, 3, 56, 132, 9},
    {WC_BUTTON, u"OK", IDOK, kOk, 35, 70, 28, 12},
    {WC_BUTTON, u"Cancel", IDCANCEL, kButton, 75, 70, 28, 12},
};

// The certificate button ids are not consecutive and IDC_CERT_IMPORT lies among the four manager
// buttons, which matters to the message map of CBrowserOptionSecurity.
constexpr AfxDialogItem kSecurityItems[] = {
    {WC_BUTTON, u"Root", IDC_CERT_ROOT, kButton, 6, 12, 48, 12},
    {WC_BUTTON, u"CA", IDC_CERT_CA, kButton, 60, 12, 48, 12},
    {WC_BUTTON, u"Server", IDC_CERT_SERVER, kButton, 6, 28, 48, 12},
    {WC_BUTTON, u"Client", IDC_CERT_CLIENT, kButton, 60, 28, 48, 12},
    {WC_BUTTON, u"Import Certificate", IDC_CERT_IMPORT, kButton, 6, 44, 102, 12},
    {WC_BUTTON, u"Certificates", kNoId, kGroup, 2, 1, 158, 61},
    {WC_BUTTON, u"SSL 2.0", IDC_SSL2, kCheck, 6, 74, 80, 10},
    {WC_BUTTON, u"SSL 3.0", IDC_SSL3, kCheck, 6, 86, 80, 10},
    {WC_BUTTON, u"TLS 1.0", IDC_TLS1, kCheck, 6, 98, 80, 10},
    {WC_BUTTON, u"SSL version", kNoId, kGroup, 2, 63, 158, 48},
};

// The pop-up list gets its rows in CBrowserOptionDialog::OnInitDialog. The two "Create window"
// boxes are separate settings: IDC_CONFIRM_BY_SCRIPT covers windows made by JavaScript and
// IDC_CONFIRM_OPEN the others.
constexpr AfxDialogItem kDialogItems[] = {
    {WC_STATIC, u"Pop-up:", kNoId, kText, 6, 8, 30, 9},
    {WC_COMBOBOX, u"", IDC_POPUP_MODE, kDropList, 38, 6, 90, 12},
    {WC_BUTTON, u"Create window by JavaScript", IDC_CONFIRM_BY_SCRIPT, kCheck, 6, 34, 150, 10},
    {WC_BUTTON, u"Create window without JavaScript", IDC_CONFIRM_OPEN, kCheck, 6, 46, 150, 10},
    {WC_BUTTON, u"Switch HTTP/HTTPS pages", IDC_CONFIRM_PROTOCOL, kCheck, 6, 58, 150, 10},
    {WC_BUTTON, u"Start e-mail application", IDC_CONFIRM_MAIL, kCheck, 6, 70, 150, 10},
    {WC_BUTTON, u"Start external application", IDC_CONFIRM_LAUNCH, kCheck, 6, 82, 150, 10},
    {WC_BUTTON, u"Confirmation dialog box", kNoId, kGroup, 2, 23, 158, 73},
};

// Ids have to be unique only within one template, because controls are looked up and commands
// handled per page. IDC_ADVANCED_SETTING is thus reused from the General page, and IDC_WM5_MENU
// has the same number, 2013, as IDC_CACHE_FOLDER there.
constexpr AfxDialogItem kMiscItems[] = {
    {WC_BUTTON, u"Set as the default browser", IDC_DEFAULT_BROWSER, kCheck, 6, 4, 150, 10},
    {WC_BUTTON, u"Enable text/vnd, wap, wml", IDC_USE_WML, kCheck, 6, 16, 150, 10},
    {WC_BUTTON, u"Enable Smart Frame Operation", IDC_SMART_FRAME, kCheck, 6, 28, 150, 10},
    {WC_BUTTON, u"Activate soft key enabled menu bar", IDC_WM5_MENU, kCheck, 6, 40, 150, 10},
    {WC_STATIC, u"Mode:", kNoId, kText, 6, 64, 24, 9},
    {WC_COMBOBOX, u"", IDC_KEY_MODE, kDropList, 32, 62, 112, 12},
    {WC_BUTTON, u"Back/Forward with left/right keys", IDC_FWD_BACK_KEYS, kCheck, 6, 77, 150, 10},
    {WC_BUTTON, u"Cursor key", kNoId, kGroup, 2, 53, 158, 37},
    {WC_COMBOBOX, u"", IDC_USER_AGENT, kDropList, 6, 102, 110, 12},
    {WC_BUTTON, u"Edit", IDC_USER_AGENT_EDIT, kButton, 120, 102, 36, 12},
    {WC_BUTTON, u"User-Agent", kNoId, kGroup, 2, 91, 158, 26},
    {WC_BUTTON, u"Advanced Setting", IDC_ADVANCED_SETTING, kButton, 6, 121, 86, 12},
};

// The ids ending in 2 belong to the first scroll row, "Scroll:", and the ones without it to
// "Select link (scroll):". Swapping them would exchange the two percentages without any compile
// error.
constexpr AfxDialogItem kMiscAdvancedItems[] = {
    {WC_BUTTON, u"Use CSS file", IDC_USE_USER_CSS, kCheck, 7, 12, 80, 10},
    {WC_STATIC, u"File: ", kNoId, kText, 7, 26, 18, 9},
    {WC_EDIT, u"", IDC_USER_CSS_PATH, kEdit, 26, 24, 74, 12},
    {WC_BUTTON, u"Browse", IDC_USER_CSS_BROWSE, kButton, 102, 24, 32, 12},
    {WC_BUTTON, u"Default user CSS", kNoId, kGroup, 3, 2, 133, 37},
    {WC_STATIC, u"Scroll:", kNoId, kText, 7, 51, 70, 9},
    {WC_EDIT, u"", IDC_SCROLL_AMOUNT2, kNumber, 80, 49, 20, 12},
    {UPDOWN_CLASS, u"", IDC_SCROLL_SPIN2, kSpin, 100, 49, 8, 12},
    {WC_STATIC, u"%", kNoId, kText, 110, 51, 8, 9},
    {WC_STATIC, u"Select link (scroll):", kNoId, kText, 7, 65, 72, 9},
    {WC_EDIT, u"", IDC_SCROLL_AMOUNT, kNumber, 80, 63, 20, 12},
    {UPDOWN_CLASS, u"", IDC_SCROLL_SPIN, kSpin, 100, 63, 8, 12},
    {WC_STATIC, u"%", kNoId, kText, 110, 65, 8, 9},
    {WC_BUTTON, u"Scroll amount", kNoId, kGroup, 3, 40, 133, 38},
    {WC_BUTTON, u"Case sensitive", IDC_CASE_SENSITIVE, kCheck, 7, 89, 80, 10},
    {WC_BUTTON, u"Page search option", kNoId, kGroup, 3, 79, 133, 23},
    {WC_BUTTON, u"Send referer", IDC_SEND_REFERER, kCheck, 7, 105, 110, 10},
    {WC_BUTTON, u"Encode address by UTF-8", IDC_UTF8_URL, kCheck, 7, 117, 120, 10},
    {WC_BUTTON, u"OK", IDOK, kOk, 35, 131, 28, 12},
    {WC_BUTTON, u"Cancel", IDCANCEL, kButton, 75, 131, 28, 12},
};

// Language and platform are two edits with a "/" label between them, so each part is read and
// stored separately.
constexpr AfxDialogItem kUserAgentItems[] = {
    {WC_STATIC, u"Title:", kNoId, kText, 3, 4, 40, 9},
    {WC_EDIT, u"", IDC_UA_NAME, kEdit, 45, 2, 90, 12},
    {WC_STATIC, u"User-Agent:", kNoId, kText, 3, 17, 50, 9},
    {WC_EDIT, u"", IDC_UA_TEXT, kMultiEdit, 3, 27, 132, 30},
    {WC_STATIC, u"appName:", kNoId, kText, 3, 62, 48, 9},
    {WC_EDIT, u"", IDC_UA_APP_NAME, kEdit, 52, 60, 83, 12},
    {WC_STATIC, u"appVersion: ", kNoId, kText, 3, 76, 48, 9},
    {WC_EDIT, u"", IDC_UA_APP_VERSION, kEdit, 52, 74, 83, 12},
    {WC_STATIC, u"appCodeName:", kNoId, kText, 3, 90, 48, 9},
    {WC_EDIT, u"", IDC_UA_CODE_NAME, kEdit, 52, 88, 83, 12},
    {WC_STATIC, u"language/platform: ", kNoId, kText, 3, 103, 80, 9},
    {WC_EDIT, u"", IDC_UA_LANGUAGE, kEdit, 3, 113, 60, 12},
    {WC_STATIC, u"/", kNoId, kText, 66, 115, 6, 9},
    {WC_EDIT, u"", IDC_UA_PLATFORM, kEdit, 73, 113, 62, 12},
    {WC_BUTTON, u"OK", IDOK, kOk, 35, 130, 28, 12},
    {WC_BUTTON, u"Cancel", IDCANCEL, kButton, 75, 130, 28, 12},
};

// The View page; the Japanese template adds the line-breaking rules box
// beside "Advanced Setting".
#define LARK_VIEW_ITEMS                                                             \
  {WC_STATIC, u"Browsing mode:", kNoId, kText, 6, 6, 72, 9},                        \
      {WC_COMBOBOX, u"", IDC_BROWSING_MODE, kDropList, 78, 4, 78, 12},              \
      {WC_STATIC, u"Display mode:", kNoId, kText, 6, 20, 72, 9},                    \
      {WC_COMBOBOX, u"", IDC_DISPLAY_MODE, kDropList, 78, 18, 78, 12},              \
      {WC_STATIC, u"Zoom: ", kNoId, kText, 6, 34, 72, 9},                           \
      {WC_COMBOBOX, u"", IDC_ZOOM, kDropList, 78, 32, 78, 12},                      \
      {WC_STATIC, u"Virtual canvas: ", kNoId, kText, 6, 48, 72, 9},                 \
      {WC_COMBOBOX, u"", IDC_VIRTUAL_CANVAS, kDropList, 78, 46, 78, 12},            \
      {WC_STATIC, u"Text size:", kNoId, kText, 6, 62, 72, 9},                       \
      {WC_COMBOBOX, u"", IDC_TEXT_SIZE, kDropList, 78, 60, 78, 12},                 \
      {WC_BUTTON, u"Images", IDC_SHOW_IMAGES, kCheck, 6, 78, 70, 10},               \
      {WC_BUTTON, u"Animations", IDC_ANIMATIONS, kCheck, 80, 78, 76, 10},           \
      {WC_BUTTON, u"Table", IDC_SHOW_TABLES, kCheck, 6, 90, 70, 10},                \
      {WC_BUTTON, u"JavaScript", IDC_JAVASCRIPT, kCheck, 80, 90, 76, 10},           \
      {WC_BUTTON, u"CSS", IDC_USE_CSS, kCheck, 6, 102, 70, 10},                     \
      {WC_BUTTON, u"Word wrap", IDC_WORD_WRAP, kCheck, 80, 102, 76, 10},            \
      {WC_BUTTON, u"Advanced Setting", IDC_VIEW_ADVANCED, kButton, 6, 116, 86, 12}

// Both arrays expand the same macro, so one page class can serve either template with the same
// ids.
constexpr AfxDialogItem kViewItems[] = {LARK_VIEW_ITEMS};
// The macro ends without a comma, so the one after it here is needed before the extra row.
// IDC_KINSOKU exists only in this variant, and page code that looks it up must accept that the
// control may be missing. The box starts at 98, clear of "Advanced Setting", which ends at 6 + 86
// = 92.
constexpr AfxDialogItem kViewJapaneseItems[] = {
    LARK_VIEW_ITEMS,
    {WC_BUTTON, u"Kinsoku", IDC_KINSOKU, kCheck, 98, 117, 58, 10},
};
#undef LARK_VIEW_ITEMS

// The font name is read-only text: it changes through the "Change" button, not by typing, so it
// cannot name a font that was never offered.
constexpr AfxDialogItem kViewAdvancedItems[] = {
    {WC_EDIT, u"", IDC_FONT_FACE, kEdit | ES_READONLY, 7, 13, 80, 12},
    {WC_BUTTON, u"Change", IDC_FONT_CHANGE, kButton, 90, 13, 42, 12},
    {WC_BUTTON, u"Font", kNoId, kGroup, 3, 2, 133, 28},
    {WC_COMBOBOX, u"", IDC_BASE_LANGUAGE, kDropList, 7, 42, 125, 12},
    {WC_BUTTON, u"Base language", kNoId, kGroup, 3, 31, 133, 28},
    {WC_STATIC, u"Active window:", kNoId, kText, 7, 73, 56, 9},
    {WC_COMBOBOX, u"", IDC_DECODE_ACTIVE, kDropList, 64, 71, 68, 12},
    {WC_STATIC, u"Inactive window:", kNoId, kText, 7, 88, 56, 9},
    {WC_COMBOBOX, u"", IDC_DECODE_INACTIVE, kDropList, 64, 86, 68, 12},
    {WC_BUTTON, u"Range to hold decoded images", kNoId, kGroup, 3, 60, 133, 44},
    {WC_BUTTON, u"OK", IDOK, kOk, 35, 108, 28, 12},
    {WC_BUTTON, u"Cancel", IDCANCEL, kButton, 75, 108, 28, 12},
};

// The preview is an ordinary multi-line edit without ES_READONLY, so the user can type sample text
// into it.
constexpr AfxDialogItem kFontItems[] = {
    {WC_STATIC, u"Name:", kNoId, kText, 7, 13, 24, 9},
    {WC_COMBOBOX, u"", IDC_FONT_LIST, kDropList, 32, 11, 100, 12},
    {WC_EDIT, u"", IDC_FONT_PREVIEW, kMultiEdit, 7, 28, 125, 50},
    {WC_BUTTON, u"Use proportional font", IDC_PROPORTIONAL, kCheck, 7, 82, 120, 10},
    {WC_BUTTON, u"Use ClearType font", IDC_CLEARTYPE, kCheck, 7, 94, 120, 10},
    {WC_BUTTON, u"Font", kNoId, kGroup, 3, 2, 133, 106},
    {WC_BUTTON, u"OK", IDOK, kOk, 35, 112, 28, 12},
    {WC_BUTTON, u"Cancel", IDCANCEL, kButton, 75, 112, 28, 12},
};

// Both lists start at (6, 77) and are created visible, so code must hide one of them. The plug-in
// list ends at 77 + 55 = 132, the same line as the buttons at 120 + 12, while the application list
// stops at 117 and leaves the buttons free.
constexpr AfxDialogItem kHelperItems[] = {
    {WC_BUTTON, u"Enable mailto:", IDC_ENABLE_MAILTO, kCheck, 6, 11, 100, 10},
    {WC_BUTTON, u"Use non-default e-mail application", IDC_USE_USER_MAIL, kCheck, 6, 23, 150, 10},
    {WC_STATIC, u"Command: ", kNoId, kText, 6, 37, 48, 9},
    {WC_EDIT, u"", IDC_MAIL_COMMAND, kEdit, 54, 35, 102, 12},
    {WC_BUTTON, u"E-mail application", kNoId, kGroup, 2, 1, 158, 50},
    {WC_STATIC, u"Switch to:", kNoId, kText, 6, 64, 46, 9},
    {WC_COMBOBOX, u"", IDC_HELPER_SWITCH, kDropList, 54, 62, 102, 12},
    {WC_LISTVIEW, u"", IDC_EXT_APP_LIST, kList, 6, 77, 150, 40},
    // The plug-in list has the buttons' row too: they are hidden while it shows.
    // The plug-in list has the buttons' row too: they are hidden while it shows.
    {WC_LISTVIEW, u"", IDC_PLUGIN_LIST, kList, 6, 77, 150, 55},
    {WC_BUTTON, u"Add", IDC_EXT_APP_ADD, kButton, 6, 120, 40, 12},
    {WC_BUTTON, u"Delete", IDC_EXT_APP_DELETE, kButton, 50, 120, 40, 12},
    {WC_BUTTON, u"External application/Plug-in", kNoId, kGroup, 2, 52, 158, 84},
};

// CBS_SORT puts the extensions in alphabetical order, so a row number does not match the order in
// which entries were added. Code must tie a row to its entry by item data or text. The file type
// and application labels have ids because their text follows the selection.
constexpr AfxDialogItem kAddExternalItems[] = {
    {WC_STATIC, u"Add external applications", kNoId, kText, 3, 3, 132, 9},
    {WC_STATIC, u"Extension:", kNoId, kText, 3, 17, 40, 9},
    {WC_COMBOBOX, u"", IDC_ADD_EXTENSION, kDropList | CBS_SORT, 45, 15, 90, 12},
    {WC_STATIC, u"File type:", kNoId, kText, 3, 32, 44, 9},
    {WC_STATIC, u"", IDC_ADD_FILE_TYPE, kText, 48, 32, 88, 9},
    {WC_STATIC, u"Application:", kNoId, kText, 3, 44, 44, 9},
    {WC_STATIC, u"", IDC_ADD_APPLICATION, kText, 48, 44, 88, 9},
    {WC_BUTTON, u"OK", IDOK, kOk, 35, 60, 28, 12},
    {WC_BUTTON, u"Cancel", IDCANCEL, kButton, 75, 60, 28, 12},
};

// The certificate and the private key have separate path edits and browse buttons, with ids of
// their own so that each button can fill the right edit.
constexpr AfxDialogItem kCertImportItems[] = {
    {WC_EDIT, u"", IDC_IMPORT_PATH, kEdit, 7, 14, 88, 12},
    {WC_BUTTON, u"Browse", IDC_IMPORT_BROWSE, kButton, 98, 14, 34, 12},
    {WC_BUTTON, u"Certificate file to import", kNoId, kGroup, 3, 2, 133, 30},
    {WC_COMBOBOX, u"", IDC_IMPORT_FORMAT, kDropList, 7, 45, 125, 12},
    {WC_BUTTON, u"Data format", kNoId, kGroup, 3, 34, 133, 28},
    {WC_EDIT, u"", IDC_IMPORT_KEY_PATH, kEdit, 7, 76, 88, 12},
    {WC_BUTTON, u"Browse", IDC_IMPORT_KEY_BROWSE, kButton, 98, 76, 34, 12},
    {WC_BUTTON, u"Private key file", kNoId, kGroup, 3, 64, 133, 30},
    {WC_BUTTON, u"OK", IDOK, kOk, 35, 100, 28, 12},
    {WC_BUTTON, u"Cancel", IDCANCEL, kButton, 75, 100, 28, 12},
};

// ES_PASSWORD shows a mask character for each one typed; the text read back from the edit is still
// the real one.
constexpr AfxDialogItem kPasswordItems[] = {
    {WC_STATIC, u"Password:", kNoId, kText, 3, 5, 40, 9},
    {WC_EDIT, u"", IDC_PASSWORD, kEdit | ES_PASSWORD, 45, 3, 90, 12},
    {WC_BUTTON, u"OK", IDOK, kOk, 35, 20, 28, 12},
    {WC_BUTTON, u"Cancel", IDCANCEL, kButton, 75, 20, 28, 12},
};

// The product icon is painted above the title (CAboutDialog::OnPaint).
constexpr AfxDialogItem kAboutItems[] = {
    {WC_STATIC, u"Larkspan v3.3", IDC_ABOUT_TEXT, kText | SS_CENTER, 3, 32, 132, 9},
    {WC_STATIC, u"Web browser", kNoId, kText | SS_CENTER, 3, 44, 132, 9},
    {WC_BUTTON, u"OK", IDOK, kOk, 55, 60, 28, 12},
};

// Expands to two initializers, the array and its length, so a template's count follows its rows
// without upkeep; kPasswordItems gives 4. The argument must be the array itself, since sizeof on a
// pointer would give a wrong count.
#define LARK_ITEMS(items) items, int32_t(sizeof items / sizeof items[0])
// Each entry ties a dialog id to its title, style, size and rows. Width and height must enclose
// the rows: General is 126 high for buttons that end at 111 + 12 = 123. The two View entries share
// a title and a size, so choosing the Japanese one changes nothing but the extra box.
constexpr AfxDialogTemplate kTemplates[] = {
    {IDD_OPTION_GENERAL, u"General", kPage, 162, 126, LARK_ITEMS(kGeneralItems)},
    {IDD_GENERAL_ADVANCED, u"General - Advanced", kDialog, 139, 140,
     LARK_ITEMS(kGeneralAdvancedItems)},
    {IDD_HOME_PAGE, u"Home", kDialog, 138, 104, LARK_ITEMS(kHomeItems)},
    {IDD_OPTION_NETWORK, u"Network", kPage, 162, 120, LARK_ITEMS(kNetworkItems)},
    {IDD_NO_PROXY_HOSTS, u"No-Proxy Host Setting", kDialog, 138, 86, LARK_ITEMS(kNoProxyItems)},
    {IDD_OPTION_SECURITY, u"Security", kPage, 162, 114, LARK_ITEMS(kSecurityItems)},
    {IDD_OPTION_DIALOG, u"Dialog", kPage, 162, 100, LARK_ITEMS(kDialogItems)},
    {IDD_OPTION_MISC, u"Misc", kPage, 162, 136, LARK_ITEMS(kMiscItems)},
    {IDD_MISC_ADVANCED, u"Misc - Advanced", kDialog, 139, 147, LARK_ITEMS(kMiscAdvancedItems)},
    {IDD_USER_AGENT_EDIT, u"Edit User-Agent", kDialog, 138, 146, LARK_ITEMS(kUserAgentItems)},
    {IDD_OPTION_VIEW, u"View", kPage, 162, 132, LARK_ITEMS(kViewItems)},
    {IDD_OPTION_VIEW_JAPANESE, u"View", kPage, 162, 132, LARK_ITEMS(kViewJapaneseItems)},
    {IDD_VIEW_ADVANCED, u"View - Advanced", kDialog, 139, 124, LARK_ITEMS(kViewAdvancedItems)},
    {IDD_FONT_SETTING, u"Font Setting", kDialog, 139, 128, LARK_ITEMS(kFontItems)},
    {IDD_OPTION_HELPER, u"Helper", kPage, 162, 138, LARK_ITEMS(kHelperItems)},
    {IDD_ADD_EXTERNAL_APP, u"Add External Applications", kDialog, 139, 76,
     LARK_ITEMS(kAddExternalItems)},
    {IDD_CERT_IMPORT, u"Import Certificate", kDialog, 139, 116, LARK_ITEMS(kCertImportItems)},
    {IDD_PASSWORD, u"Enter Password", kDialog, 139, 36, LARK_ITEMS(kPasswordItems)},
    {IDD_ABOUT, u"Larkspan v3.3", kDialog, 139, 76, LARK_ITEMS(kAboutItems)},
};
#undef LARK_ITEMS

// Message texts come in pairs, the question or notice and then the box title, and callers pass
// both ids together. The first three entries are instead the rows of the pop-up list.
constexpr AfxStringEntry kStrings[] = {
    {IDS_OPT_DO_NOT_OPEN, u"Do not open"},
    {IDS_OPT_OPEN, u"Open"},
    {IDS_OPT_PROMPT, u"Prompt"},
    {IDS_OPT_DELETE_CACHE, u"Delete cache?"},
    {IDS_OPT_CACHE_FILE, u"Cache File"},
    {IDS_OPT_DELETE_PAST_INPUT, u"Delete past input?"},
    {IDS_OPT_PAST_INPUT, u"Past Input"},
    {IDS_OPT_DELETE_COOKIE, u"Delete cookie?"},
    {IDS_OPT_COOKIE, u"Cookie"},
    {IDS_OPT_DELETE_HISTORY, u"Delete history?"},
    {IDS_OPT_HISTORY, u"History"},
    {IDS_OPT_DELETE_FORM_DATA, u"Delete form autocomplete list?"},
    {IDS_OPT_FORM_DATA, u"Form Autocomplete List"},
    {IDS_OPT_RESTART, u"You must restart the browser for the settings to take effect."},
    {IDS_OPT_BROWSER_SETTING, u"Browser Setting"},
    {IDS_OPT_NO_MAIL, u"E-mail application not specified.  The default application will be started."},
    {IDS_OPT_START_APPLICATION, u"Start Application"},
    {IDS_OPT_MOVE_FAILED,
     u"Cannot move the cache files to the new folder. The cache stays where it was."},
};

// Matches by control id, so the list is valid only for the dialog that filled it.
bool IsPanelEdit(const std::vector<UINT>& edits, UINT id) {
  return std::find(edits.begin(), edits.end(), id) != edits.end();
}

// Shows or hides the input panel for a focus change of a listed edit;
// true when the notification was one.
bool FollowPanelFocus(CWnd* dialog, const std::vector<UINT>& edits, WPARAM wparam) {
  // WM_COMMAND packs the notification code above the control id: EN_SETFOCUS (0x0100) from control
  // 1090 arrives as 0x01000442. When the focus moves between two listed edits, the kill comes
  // before the set, so the panel ends up shown.
  const UINT id = LOWORD(wparam), code = HIWORD(wparam);
  if ((code != EN_SETFOCUS && code != EN_KILLFOCUS) || !IsPanelEdit(edits, id)) return false;
  if (code == EN_SETFOCUS) {
    Shell_DialogShowInputPanel(dialog);
  } else {
    Shell_DialogHideInputPanel(dialog);
  }
  return true;
}

}  // namespace

// ---- The page base ----

IMPLEMENT_DYNCREATE(CBrowserOptionPage, CPropertyPage)

BOOL CBrowserOptionPage::OnSetActive() {
  // Runs at every activation, so a sheet the user has moved is centred again when the tab changes.
  // The null test covers a page without a parent window.
  if (CWnd* sheet = GetParent()) sheet->CenterWindow();
  return CPropertyPage::OnSetActive();
}

BOOL CBrowserOptionPage::OnCommand(WPARAM wparam, LPARAM lparam) {
  // The result is dropped on purpose: the base class must still get the notification, or message
  // map entries for the same edit, such as one for EN_KILLFOCUS, would never run.
  FollowPanelFocus(this, panel_edits_, wparam);
  return CPropertyPage::OnCommand(wparam, lparam);
}

// ---- Sub-dialogs ----

BOOL COptionSubDialog::OnCommand(WPARAM wparam, LPARAM lparam) {
  // As on the pages, the helper only watches; the command then goes on to the base class, which
  // dispatches OK, Cancel and the other controls.
  FollowPanelFocus(this, panel_edits_, wparam);
  return CBrowserFloatingDialog::OnCommand(wparam, lparam);
}

// Puts up the soft key bar and, only once that has worked, hides the dialog's own buttons. If the
// menu resource is absent or the bar cannot be made, the method returns early and "OK" and
// "Cancel" stay usable on the dialog itself.
void COptionSubDialog::CreateMenuBar() {
  SHMENUBARINFO bar = {};
  // The shell uses the size field to recognize the structure, so it has to be set before the call.
  bar.cbSize = sizeof bar;
  bar.hwndParent = m_hWnd;
  bar.nToolBarId = SHELL_IDM_SHEET_MENU_BAR;
  bar.hInstRes = AfxGetResourceHandle();
  if (!Afx_FindMenu(SHELL_IDM_SHEET_MENU_BAR) || !SHCreateMenuBar(&bar)) return;
  // SHCreateMenuBar returns the new window in hwndMB. This object owns it from here on and must
  // destroy it.
  menu_bar_ = bar.hwndMB;
  // The buttons are hidden, not destroyed, and each is tested because a template may lack one: the
  // About layout, for instance, has no "Cancel".
  if (CWnd* ok = GetDlgItem(IDOK)) ok->ShowWindow(SW_HIDE);
  if (CWnd* cancel = GetDlgItem(IDCANCEL)) cancel->ShowWindow(SW_HIDE);
}

void COptionSubDialog::DestroyMenuBar() {
  // Safe to repeat: Close calls it first and the destructor calls it again, when the handle is
  // null. IsWindow covers a bar that has already gone with another window. The "::" selects the
  // Win32 function, as the CWnd member takes no handle. The hidden buttons are not shown again, so
  // call it only when the dialog is ending.
  if (menu_bar_ && IsWindow(menu_bar_)) ::DestroyWindow(menu_bar_);
  menu_bar_ = nullptr;
}

void COptionSubDialog::Close(int result) {
  // The bar goes while the dialog, its parent, still exists. A handler that calls EndDialog
  // directly would leave the bar up until the dialog object is destroyed.
  DestroyMenuBar();
  EndDialog(result);
}

void COptionSubDialog::OnCancel() {
  // Ends without storing anything and replaces the base handler, so that the bar is removed on
  // this path too.
  Close(IDCANCEL);
}

// ---- The sheet ----

IMPLEMENT_DYNAMIC(CBrowserOptionSheet, CBrowserPropertySheet)

BEGIN_MESSAGE_MAP(CBrowserOptionSheet, CBrowserPropertySheet)
END_MESSAGE_MAP()

CBrowserOptionSheet::CBrowserOptionSheet(const char16_t* caption, CWnd* parent, UINT select_page)
    : CBrowserPropertySheet(caption, parent, select_page),
      m_general(new CBrowserOptionGeneral),
      m_view(new CBrowserOptionView),
      m_connect(new CBrowserOptionConnect),
      m_helper(new CBrowserOptionHelper),
      m_security(new CBrowserOptionSecurity),
      m_dialog(new CBrowserOptionDialog),
      m_misc(new CBrowserOptionMisc),
      m_prefs(Shell_GetPreferences()) {
  // The sheet creates all seven page objects up front, though their windows are made later. The
  // order of these calls sets the tab order and so the meaning of a page index: 0 is General and 6
  // is Misc.
  AddPage(m_general);
  AddPage(m_view);
  AddPage(m_connect);
  AddPage(m_helper);
  AddPage(m_security);
  AddPage(m_dialog);
  AddPage(m_misc);
}

CBrowserOptionSheet::~CBrowserOptionSheet() {
  // The window has to go before the pages, because the page windows inside it still refer to the
  // page objects deleted next.
  if (m_hWnd) DestroyWindow();
  // The sheet owns its pages, so pointers taken from its members are dead once it is gone.
  delete m_general;
  delete m_view;
  delete m_connect;
  delete m_helper;
  delete m_security;
  delete m_dialog;
  delete m_misc;
}

// ---- The settings run ----

int Shell_ShowBrowserSettings() {
  // Hides the input panel before the sheet appears; the pages bring it back when a registered edit
  // gets the focus.
  Port_ShowInputPanel(0);
  CBrowserOptionSheet sheet(u"", nullptr, 0);
  // The pointer is kept so that BeginModal and EndModal reach the same core and stay paired.
  // Without a core the sheet still runs, just without the modal mode.
  CBrowserCore* core = GetBrowserCore();
  if (core) core->BeginModal(1);
  // The result is not looked at, because sub-dialogs store on their own OK. A user can change
  // something there, cancel the sheet and still need the restart notice.
  sheet.DoModal();
  if (core) core->EndModal();
  // Reading the flags is valid here because the sheet is a local object and its pages live until
  // this function returns.
  const CBrowserOptionMisc* misc = sheet.m_misc;
  const CBrowserOptionHelper* helper = sheet.m_helper;
  const CBrowserOptionView* view = sheet.m_view;
  // Cleared on each run, so an earlier notice does not carry over to a run that changed nothing.
  g_last_run_asked_restart = 0;
  // Any one flag is enough, and however many are set the user gets a single notice.
  if (misc->m_wmlChanged || misc->m_styleSheetChanged || misc->m_restartNeeded ||
      helper->m_restartNeeded || view->m_advancedChanged) {
    g_last_run_asked_restart = 1;
    Shell_DialogMessageBoxById(nullptr, IDS_OPT_RESTART, IDS_OPT_BROWSER_SETTING,
                               MB_OK | MB_ICONEXCLAMATION);
  }
  // Independent of the restart notice: when both apply, the two boxes come one after the other,
  // restart first.
  if (helper->m_mailNotice) {
    Shell_DialogMessageBoxById(nullptr, IDS_OPT_NO_MAIL, IDS_OPT_START_APPLICATION,
                               MB_OK | MB_ICONEXCLAMATION);
  }
  return 1;
}

int Shell_LastSettingsRunAskedRestart() {
  return g_last_run_asked_restart;
}

// ---- Security ----

BEGIN_MESSAGE_MAP(CBrowserOptionSecurity, CBrowserOptionPage)
ON_BN_CLICKED(IDC_CERT_IMPORT, OnImport)  // ahead of the range it lies in
ON_COMMAND_RANGE(IDC_CERT_CLIENT, IDC_CERT_ROOT, OnManager)
END_MESSAGE_MAP()

IMPLEMENT_DYNCREATE(CBrowserOptionSecurity, CBrowserOptionPage)

CBrowserOptionSecurity::CBrowserOptionSecurity()
    : CBrowserOptionPage(IDD_OPTION_SECURITY), engine_(Shell_GetEngine()) {
  // The list is taken when the page object is made, so it is held for the sheet's whole life even
  // if this tab is never opened. A result of 0 is success; otherwise m_certList stays null, and
  // the rest of the class treats that as having no stores.
  CertList* list = nullptr;
  if (engine_ && Eng_GetCertList(engine_, &list) == 0) m_certList = list;
}

CBrowserOptionSecurity::~CBrowserOptionSecurity() {
  // Hands the list back to the engine it came from. A non-null list implies a non-null engine_,
  // because the constructor fills one only through the other.
  if (m_certList) Eng_SetCertList(engine_, m_certList);
  m_certList = nullptr;
}

BOOL CBrowserOptionSecurity::OnInitDialog() {
  CBrowserOptionPage::OnInitDialog();
  // Zero is the starting value so that a version the call does not fill in shows as unticked.
  int32_t ssl2 = 0, ssl3 = 0, tls1 = 0;
  Shell_GetSslVersions(&ssl2, &ssl3, &tls1);
  Check(this, IDC_SSL2, ssl2);
  Check(this, IDC_SSL3, ssl3);
  Check(this, IDC_TLS1, tls1);
  // Without the engine's stores there is nothing to manage.
  for (UINT id : {IDC_CERT_ROOT, IDC_CERT_CA, IDC_CERT_SERVER, IDC_CERT_CLIENT, IDC_CERT_IMPORT}) {
    if (CWnd* button = GetDlgItem(int(id))) button->EnableWindow(m_certList ? TRUE : FALSE);
  }
  return TRUE;
}

void CBrowserOptionSecurity::OnManager(UINT id) {
  // Turns the button into the kind of store to show. The handler covers every id from 1744 to
  // 1765, so ids other than the four buttons must be refused, or kind would be used without a
  // value.
  int32_t kind;
  switch (id) {
    case IDC_CERT_ROOT:
      kind = CERT_KIND_ROOT_CA;
      break;
    case IDC_CERT_CA:
      kind = CERT_KIND_CA;
      break;
    case IDC_CERT_SERVER:
      kind = CERT_KIND_SERVER;
      break;
    case IDC_CERT_CLIENT:
      kind = CERT_KIND_CLIENT;
      break;
    default:
      return;  // "Import Certificate" and the ids between
  }
  // The buttons are disabled without a list, but the handler checks as well, since a command can
  // arrive by another way than a click.
  if (!m_certList) return;
  // The dialog borrows the list. It is modal, so the page and its list outlast it.
  CCertManagerDialog manager(m_certList, kind, this);
  manager.DoModal();
}

void CBrowserOptionSecurity::OnImport() {
  // The same guard as in OnManager, for the same reason.
  if (!m_certList) return;
  CCertImportDialog import(m_certList, this);
  import.DoModal();
}

void CBrowserOptionSecurity::OnOK() {
  // The argument order matches Shell_GetSslVersions: SSL 2.0, SSL 3.0, TLS 1.0. All three are
  // plain flags, so a swap would compile and store the wrong version.
  Shell_SetSslVersions(Checked(this, IDC_SSL2), Checked(this, IDC_SSL3), Checked(this, IDC_TLS1));
  CBrowserOptionPage::OnOK();
}

// ---- Dialog ----

IMPLEMENT_DYNCREATE(CBrowserOptionDialog, CBrowserOptionPage)

CBrowserOptionDialog::CBrowserOptionDialog() : CBrowserOptionPage(IDD_OPTION_DIALOG) {}

BOOL CBrowserOptionDialog::OnInitDialog() {
  CBrowserOptionPage::OnInitDialog();
  // This is the box labelled "Create window without JavaScript"; the script case is the next line.
  // OnOK must keep the same pairing of ids and settings.
  Check(this, IDC_CONFIRM_OPEN, Shell_GetConfirmAtOpen());
  Check(this, IDC_CONFIRM_BY_SCRIPT, Shell_GetConfirmAtOpenByScript());
  Check(this, IDC_CONFIRM_PROTOCOL, Shell_GetConfirmAtProtocolChange());
  Check(this, IDC_CONFIRM_MAIL, Shell_GetConfirmAtMailOpen());
  Check(this, IDC_CONFIRM_LAUNCH, Shell_GetConfirmAtLaunch());
  // The row order is part of the stored format: the setting goes to ListSelect and comes back from
  // ListChoice with no conversion. Combo box rows count from 0, so "Prompt" is row 2, and
  // reordering the strings would change what saved preferences mean.
  for (UINT id : {IDS_OPT_DO_NOT_OPEN, IDS_OPT_OPEN, IDS_OPT_PROMPT}) {
    CString text;
    text.LoadString(id);
    ListAdd(this, IDC_POPUP_MODE, text);
  }
  // Comes after the loop because a row can be selected only once it exists.
  ListSelect(this, IDC_POPUP_MODE, Shell_GetUnwantedPopup());
  return TRUE;
}

void CBrowserOptionDialog::OnOK() {
  // The values are read from the controls, so this must happen while the page's window is alive
  // and before the base class handles OK.
  Shell_SetConfirmAtOpen(Checked(this, IDC_CONFIRM_OPEN));
  Shell_SetConfirmAtOpenByScript(Checked(this, IDC_CONFIRM_BY_SCRIPT));
  Shell_SetConfirmAtProtocolChange(Checked(this, IDC_CONFIRM_PROTOCOL));
  Shell_SetConfirmAtMailOpen(Checked(this, IDC_CONFIRM_MAIL));
  Shell_SetConfirmAtLaunch(Checked(this, IDC_CONFIRM_LAUNCH));
  Shell_SetUnwantedPopup(ListChoice(this, IDC_POPUP_MODE));
  CBrowserOptionPage::OnOK();
}

// ---- Resources ----

const AfxDialogTemplate* Shell_OptionDialogTemplates(int32_t* count) {
  *count = int32_t(sizeof kTemplates / sizeof kTemplates[0]);
  // Points to static data that lasts as long as the program and must not be freed. The count is
  // written unconditionally, so the caller has to pass a valid pointer.
  return kTemplates;
}

const AfxStringEntry* Shell_OptionStrings(int32_t* count) {
  *count = int32_t(sizeof kStrings / sizeof kStrings[0]);
  // The same contract as for the templates: static storage, and a count pointer that must not be
  // null.
  return kStrings;
}
