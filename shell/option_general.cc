// The General page with its General - Advanced and Home dialogs, and the
// cache folder's move.
#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "device/files.h"
#include "device/framework/controls.h"
#include "port/text_convert.h"
#include "shell/browser_operations.h"
#include "shell/dialogs/common/file_system.h"
#include "shell/dialogs/common/platform.h"
#include "shell/dialogs/file_choosers.h"
#include "shell/main_frame.h"
#include "shell/option_controls.h"
#include "shell/option_sheet.h"
#include "shell/preferences.h"

using namespace options;

namespace {

constexpr char16_t kSeparator[] = u"\\";
constexpr int32_t kCacheStep = 128;    // kilobytes one up-down step stands for
constexpr int32_t kCacheMax = 5120;    // kilobytes
// 5120 / 128 gives 40, the top of the up-down control's range.
constexpr int32_t kCacheSteps = kCacheMax / kCacheStep;
constexpr char16_t kCacheIndex[] = u"cache.fat";
constexpr char16_t kCacheFilePattern[] = u"*.dcf";
// The second button, Cancel, is the default, so a stray Enter deletes nothing.
constexpr UINT kQuestion = MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2;

bool Exists(const CString& path) {
  return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

// Asks an OK/Cancel question of the page; true on OK.
bool Confirm(CWnd* dialog, UINT text, UINT caption) {
  return Shell_DialogMessageBoxById(dialog, text, caption, kQuestion) == IDOK;
}

// The position of an entry is also the value the page reads and stores, so the order of the
// entries must match the preference's values.
void FillList(CWnd* dialog, int id, std::initializer_list<const char16_t*> entries,
              int32_t select) {
  for (const char16_t* entry : entries) ListAdd(dialog, id, entry);
  ListSelect(dialog, id, select);
}

// The result is copied into a string before the converter goes out of scope. A null answer becomes
// an empty string, since std::string cannot be built from null.
std::string Utf8(const CString& text) {
  CTextConvList conv;
  const char* bytes = conv.ToUtf8(text);
  return bytes ? bytes : "";
}

}  // namespace

// ---- Helpers ----

int32_t Shell_ReadSignedDecimal(const CString& text) {
  // Reads blanks, one optional sign, then digits up to the first other character: " -12px" gives
  // -12, and text without digits gives 0. The loops rely on the terminating null to stop at the
  // end of the text.
  int i = 0;
  while (text[i] == u' ' || text[i] == u'\t') ++i;
  bool negative = false;
  if (text[i] == u'-' || text[i] == u'+') negative = text[i++] == u'-';
  int64_t value = 0;
  for (; text[i] >= u'0' && text[i] <= u'9'; ++i) {
    value = value * 10 + (text[i] - u'0');
    // The cap is one above INT32_MAX, 2147483648, so that its negative is exactly INT32_MIN; the
    // final clamp takes the positive case down to INT32_MAX. Capping at each digit also keeps the
    // 64-bit product from overflowing on long input.
    if (value > int64_t(INT32_MAX) + 1) value = int64_t(INT32_MAX) + 1;  // saturates
  }
  if (negative) value = -value;
  return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

int32_t Shell_NormalizeCacheSize(int32_t value) {
  // Limits the size to 0..5120 and rounds a size between two steps up: 300 gives (299 / 128 + 1) *
  // 128 = 384. As 5120 is itself a multiple of 128, rounding up cannot pass the maximum.
  int32_t c = std::clamp(value, 0, kCacheMax);
  if (value % kCacheStep != 0) c = ((c - 1) / kCacheStep + 1) * kCacheStep;
  return c;
}

CString Shell_FixMemoryLimitText(const CString& text) {
  const int32_t v = Shell_ReadSignedDecimal(text);
  if (v >= PREF_MEMORY_LIMIT_MIN_MB && v <= PREF_MEMORY_LIMIT_MAX_MB) return text;
  // An empty box or a single digit is still being typed.
  if (v < PREF_MEMORY_LIMIT_MIN_MB && text.GetLength() != 2) return text;
  // Two characters below the minimum count as a finished entry and become the minimum; a value
  // above the maximum becomes the maximum at any length.
  return Decimal(v < PREF_MEMORY_LIMIT_MIN_MB ? PREF_MEMORY_LIMIT_MIN_MB : PREF_MEMORY_LIMIT_MAX_MB);
}

CString Shell_CleanCacheFolder(const CString& input) {
  return Shell_CleanFolderPath(input);
}

int Shell_MoveCacheFiles(const CString& from, const CString& to) {
  // The names are collected before anything moves, so the search does not run over a folder that
  // is changing. With no cache files the list is empty and the move succeeds at once.
  std::vector<CString> names;
  if (Exists(from + kSeparator + kCacheIndex)) names.push_back(kCacheIndex);
  DevFindData found{};
  DevHandle search = FindFirstFileW(from + kSeparator + kCacheFilePattern, &found);
  if (search != INVALID_HANDLE_VALUE && search != 0) {
    do {
      if (!(found.attributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(CString(found.name));
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  // Counts the files moved so far and, after a failure, is the index of the one that failed. If
  // the third of five fails, moved is 2, and the loop below takes back entries 1 and 0.
  size_t moved = 0;
  for (; moved < names.size(); ++moved) {
    if (!MoveFileW(from + kSeparator + names[moved], to + kSeparator + names[moved])) break;
  }
  if (moved == names.size()) return 1;
  // Everything goes back: the cache stays whole in its old folder.
  while (moved > 0) {
    --moved;
    MoveFileW(to + kSeparator + names[moved], from + kSeparator + names[moved]);
  }
  return 0;
}

CString Shell_DefaultHomePage() {
  return Shell_ComputePreferenceDefaults().start_page;
}

// ---- General ----

IMPLEMENT_DYNCREATE(CBrowserOptionGeneral, CBrowserOptionPage)

BEGIN_MESSAGE_MAP(CBrowserOptionGeneral, CBrowserOptionPage)
ON_CBN_SELENDOK(IDC_CACHE_MODE, OnModeChosen)
ON_EN_UPDATE(IDC_CACHE_SPIN_BUDDY, OnSpinMoved)
ON_EN_KILLFOCUS(IDC_CACHE_SIZE, OnSizeLeft)
ON_BN_CLICKED(IDC_CACHE_DELETE, OnDeleteCache)
ON_BN_CLICKED(IDC_PAST_INPUT_DELETE, OnDeletePastInput)
ON_BN_CLICKED(IDC_COOKIE_DELETE, OnDeleteCookies)
ON_BN_CLICKED(IDC_CACHE_BROWSE, OnBrowse)
ON_BN_CLICKED(IDC_HOME_BUTTON, OnHome)
ON_BN_CLICKED(IDC_ADVANCED_SETTING, OnAdvanced)
END_MESSAGE_MAP()

CBrowserOptionGeneral::CBrowserOptionGeneral()
    : CBrowserOptionPage(IDD_OPTION_GENERAL), m_cacheFolder(Shell_GetCacheFolder()) {
  PanelEdit(IDC_CACHE_SIZE);
  PanelEdit(IDC_CACHE_FOLDER);
}

void CBrowserOptionGeneral::DoDataExchange(CDataExchange* dx) {
  // Only the folder goes through data exchange; the other controls are filled in OnInitDialog and
  // read in OnOK.
  DDX_Text(dx, IDC_CACHE_FOLDER, m_cacheFolder);
}

BOOL CBrowserOptionGeneral::OnInitDialog() {
  CBrowserOptionPage::OnInitDialog();
  const int32_t limit = std::clamp(Shell_GetCacheLimit(), 0, kCacheMax);
  // The control counts steps, not kilobytes, and the division rounds down: a limit of 300 puts it
  // at position 2.
  SetUpSpin(this, IDC_CACHE_SPIN, IDC_CACHE_SPIN_BUDDY, 0, kCacheSteps, limit / kCacheStep);
  LimitText(this, IDC_CACHE_SIZE, 4);
  // Written after the up-down control is set up, because a change of its buddy runs OnSpinMoved,
  // which writes a multiple of 128 here: a limit of 300 would show as 256.
  SetDlgItemText(IDC_CACHE_SIZE, Decimal(limit));
  FillList(this, IDC_CACHE_MODE,
           {u"Do not use cache", u"Network first only on startup", u"Cache first"},
           Shell_GetCacheMode());
  Check(this, IDC_USE_AUTOCOMPLETE, Shell_GetUseAutoCompletion());
  FillList(this, IDC_COOKIE_MODE, {u"Accept", u"Never accept", u"Prompt"}, Shell_GetCookieMode());
  return TRUE;
}

void CBrowserOptionGeneral::OnModeChosen() {
  // The choice is handed over as soon as it is made; OnOK sends the list's choice again. A
  // negative index means no selection, or no such control, and changes nothing.
  const int chosen = ListChoice(this, IDC_CACHE_MODE);
  if (chosen >= 0) Shell_SetCacheMode(chosen);
}

void CBrowserOptionGeneral::OnSpinMoved() {
  // The buddy edit holds the step number, so 3 becomes 384 kilobytes in the size box.
  const int32_t steps = Shell_ReadSignedDecimal(Text(this, IDC_CACHE_SPIN_BUDDY));
  SetDlgItemText(IDC_CACHE_SIZE, Decimal(steps * kCacheStep));
}

void CBrowserOptionGeneral::NormalizeSize() {
  const int32_t v = Shell_ReadSignedDecimal(Text(this, IDC_CACHE_SIZE));
  const int32_t c = Shell_NormalizeCacheSize(v);
  // The box is rewritten only when the number changes, so a size already on a step keeps its text.
  if (c != v) SetDlgItemText(IDC_CACHE_SIZE, Decimal(c));
}

void CBrowserOptionGeneral::OnSizeLeft() {
  NormalizeSize();
}

void CBrowserOptionGeneral::OnDeleteCache() {
  // Like the other delete buttons, this acts once the question is answered with OK and does not
  // wait for the page's own OK.
  if (Confirm(this, IDS_OPT_DELETE_CACHE, IDS_OPT_CACHE_FILE)) Shell_ClearCache();
}

void CBrowserOptionGeneral::OnDeletePastInput() {
  if (Confirm(this, IDS_OPT_DELETE_PAST_INPUT, IDS_OPT_PAST_INPUT)) Shell_ClearUrlHistory();
}

void CBrowserOptionGeneral::OnDeleteCookies() {
  if (Confirm(this, IDS_OPT_DELETE_COOKIE, IDS_OPT_COOKIE)) Shell_ClearCookies();
}

void CBrowserOptionGeneral::OnBrowse() {
  CString folder = Text(this, IDC_CACHE_FOLDER);
  if (!Shell_SplitPathTail(folder, kSeparator).IsEmpty()) folder += kSeparator;
  CFolderChooserDialog chooser(folder, Shell_GetSpecialFolderPath(), 1, this);
  if (chooser.DoModal() != IDOK) return;
  // Choosing a folder changes only the page's field and box; the files move when OnOK calls
  // MoveCacheFolder.
  m_cacheFolder = chooser.m_result;
  SetDlgItemText(IDC_CACHE_FOLDER, m_cacheFolder);
}

void CBrowserOptionGeneral::OnHome() {
  CHomePageDialog home(this);
  home.DoModal();
}

void CBrowserOptionGeneral::OnAdvanced() {
  CGeneralAdvancedDialog advanced(this);
  advanced.DoModal();
}

int CBrowserOptionGeneral::MoveCacheFolder() {
  // Answers 1 when m_cacheFolder may be stored as the preference and 0 when the move failed. On
  // each path m_cacheFolder ends as the cleaned target or the current folder, not as the raw text
  // typed.
  const CString target = Shell_CleanCacheFolder(m_cacheFolder);
  const CString current = Shell_GetCacheFolder();
  if (target.IsEmpty()) {
    m_cacheFolder = current;  // nothing usable was typed: the cache stays
    return 1;
  }
  m_cacheFolder = target;
  if (target == current) return 1;
  CPreferencesStore* prefs = Shell_GetPreferences();
  EngineInstance* engine = Shell_GetEngine();
  // The engine writes its index and lets go of the files before they move.
  bool released = true;
  if (engine && prefs) {
    prefs->host_words.engine_cache_folder.clear();  // handed over again, even unchanged
    // A zero answer means the files were not released, and the move below is then not tried.
    // Without an engine or a preference store this step is skipped and the move goes ahead.
    released = prefs->SetEngineCacheFolder(engine, Utf8(current)) != 0;
  }
  const bool moved = released && Shell_MoveCacheFiles(current, target);
  // The engine needs a folder again whichever way the move went: the new one if all files arrived,
  // else the old one, to which the move returns them.
  if (engine && prefs) prefs->SetEngineCacheFolder(engine, Utf8(moved ? target : current));
  if (moved) return 1;
  m_cacheFolder = current;
  Shell_DialogMessageBoxById(this, IDS_OPT_MOVE_FAILED, IDS_OPT_CACHE_FILE,
                             MB_OK | MB_ICONEXCLAMATION);
  return 0;
}

void CBrowserOptionGeneral::OnOK() {
  m_cacheFolder = Text(this, IDC_CACHE_FOLDER);
  // A failed move leaves the stored folder as it was, but the rest of the page is still saved and
  // the page closes.
  if (MoveCacheFolder()) Shell_SetCacheFolder(m_cacheFolder);
  // OK can arrive while the size box still has the focus, before OnSizeLeft has rounded the
  // number.
  NormalizeSize();
  Shell_SetCacheSize(Shell_ReadSignedDecimal(Text(this, IDC_CACHE_SIZE)));
  Shell_SetUseAutoCompletion(Checked(this, IDC_USE_AUTOCOMPLETE));
  const int mode = ListChoice(this, IDC_CACHE_MODE);
  if (mode >= 0) Shell_SetCacheMode(mode);
  const int cookies = ListChoice(this, IDC_COOKIE_MODE);
  if (cookies >= 0) Shell_SetCookieMode(cookies);
  EndDialog(IDOK);
}

void CBrowserOptionGeneral::OnCancel() {
  EndDialog(IDCANCEL);
}

// ---- General - Advanced ----

BEGIN_MESSAGE_MAP(CGeneralAdvancedDialog, COptionSubDialog)
ON_EN_UPDATE(IDC_MEMORY_LIMIT, OnMemoryUpdate)
ON_BN_CLICKED(IDC_HISTORY_DELETE, OnDeleteHistory)
ON_BN_CLICKED(IDC_FORM_DATA_DELETE, OnDeleteFormData)
END_MESSAGE_MAP()

CGeneralAdvancedDialog::CGeneralAdvancedDialog(CWnd* parent)
    : COptionSubDialog(IDD_GENERAL_ADVANCED, parent) {
  PanelEdit(IDC_VISIT_ENTRIES);
  PanelEdit(IDC_VISIT_DAYS);
  PanelEdit(IDC_MEMORY_LIMIT);
}

BOOL CGeneralAdvancedDialog::OnInitDialog() {
  COptionSubDialog::OnInitDialog();
  SetDlgItemText(IDC_VISIT_ENTRIES, Decimal(Shell_GetVisitEntries()));
  SetDlgItemText(IDC_VISIT_DAYS, Decimal(Shell_GetDaysToExpireVisits()));
  // Typing is held to three digits for the entries, at most 999, and two for the days, at most 99.
  // The limit applies to typing and does not shorten text already set.
  LimitText(this, IDC_VISIT_ENTRIES, 3);
  LimitText(this, IDC_VISIT_DAYS, 2);
  Check(this, IDC_USE_EDIT_ASSIST, Shell_GetUseEditAssist());
  Check(this, IDC_AUTO_PANEL, Shell_GetAutoInputPanel());
  Check(this, IDC_WINDOW_RESIZE, Shell_GetWindowResize());
  // The visible edit is itself the buddy here, so positions are megabytes and need no scaling,
  // unlike the cache size's steps.
  SetUpSpin(this, IDC_MEMORY_SPIN, IDC_MEMORY_LIMIT, PREF_MEMORY_LIMIT_MIN_MB,
            PREF_MEMORY_LIMIT_MAX_MB, Shell_GetMemoryLimitMB());
  SetDlgItemText(IDC_MEMORY_LIMIT, Decimal(Shell_GetMemoryLimitMB()));
  LimitText(this, IDC_MEMORY_LIMIT, 2);
  CreateMenuBar();
  return TRUE;
}

void CGeneralAdvancedDialog::OnMemoryUpdate() {
  const CString text = Text(this, IDC_MEMORY_LIMIT);
  const CString fixed = Shell_FixMemoryLimitText(text);
  // Setting the text raises the update notification again; the second pass finds a value within
  // the range, gets the same text back and ends here.
  if (fixed == text) return;
  SetDlgItemText(IDC_MEMORY_LIMIT, fixed);
  // Replacing the text puts the caret at the front; this moves it behind the second character,
  // where typing left off.
  Send(this, IDC_MEMORY_LIMIT, EM_SETSEL, 2, 2);
  Send(this, IDC_MEMORY_LIMIT, EM_SCROLLCARET, 0, 0);
}

void CGeneralAdvancedDialog::OnDeleteHistory() {
  if (Confirm(this, IDS_OPT_DELETE_HISTORY, IDS_OPT_HISTORY)) Shell_ClearVisited();
}

void CGeneralAdvancedDialog::OnDeleteFormData() {
  if (Confirm(this, IDS_OPT_DELETE_FORM_DATA, IDS_OPT_FORM_DATA)) Shell_ClearSavedFormData();
}

void CGeneralAdvancedDialog::OnOK() {
  Shell_SetVisitEntries(Shell_ReadSignedDecimal(Text(this, IDC_VISIT_ENTRIES)));
  Shell_SetDaysToExpireVisits(Shell_ReadSignedDecimal(Text(this, IDC_VISIT_DAYS)));
  Shell_SetUseEditAssist(Checked(this, IDC_USE_EDIT_ASSIST));
  Shell_SetAutoInputPanel(Checked(this, IDC_AUTO_PANEL));
  Shell_SetWindowResize(Checked(this, IDC_WINDOW_RESIZE));
  Shell_SetMemoryLimitMB(Shell_ReadSignedDecimal(Text(this, IDC_MEMORY_LIMIT)));
  Close(IDOK);
}

// ---- Home ----

namespace {
struct HomePiece {
  const char16_t* text;
  bool appended;  // added to the end of the address, else replacing it
};
// OnPieceChosen uses the list's index to look up this table, so the list must show the entries in
// this order; a sorting list box would pick the wrong piece.
constexpr HomePiece kHomePieces[] = {
    {u"http://www..co.jp", false}, {u"http://www..ne.jp", false}, {u"http://www..or.jp", false},
    {u"http://www..com", false},   {u"http://", false},           {u"file://", false},
    {u"www.", true},               {u".co.jp", true},             {u".ne.jp", true},
    {u".or.jp", true},             {u".com", true},
};
}  // namespace

BEGIN_MESSAGE_MAP(CHomePageDialog, COptionSubDialog)
ON_BN_CLICKED(IDC_HOME_CURRENT, OnCurrent)
ON_BN_CLICKED(IDC_HOME_DEFAULT, OnDefault)
ON_CBN_SELENDOK(IDC_HOME_PIECES, OnPieceChosen)
END_MESSAGE_MAP()

CHomePageDialog::CHomePageDialog(CWnd* parent) : COptionSubDialog(IDD_HOME_PAGE, parent) {
  PanelEdit(IDC_HOME_URL);
}

BOOL CHomePageDialog::OnInitDialog() {
  COptionSubDialog::OnInitDialog();
  LimitText(this, IDC_HOME_URL, 1024);
  SetDlgItemText(IDC_HOME_URL, Shell_GetStartPageUrl());
  for (const HomePiece& piece : kHomePieces) ListAdd(this, IDC_HOME_PIECES, piece.text);
  CreateMenuBar();
  return TRUE;
}

void CHomePageDialog::OnCurrent() {
  // Changes only the box, as the default button and the pieces do; the address is stored at OnOK.
  SetDlgItemText(IDC_HOME_URL, CString(Shell_GetLocationBarUrl()));
}

void CHomePageDialog::OnDefault() {
  SetDlgItemText(IDC_HOME_URL, Shell_DefaultHomePage());
}

void CHomePageDialog::OnPieceChosen() {
  const int chosen = ListChoice(this, IDC_HOME_PIECES);
  // Drops the negative index of an empty selection and anything past the table's end.
  if (chosen < 0 || chosen >= int(sizeof kHomePieces / sizeof kHomePieces[0])) return;
  const HomePiece& piece = kHomePieces[chosen];
  SetDlgItemText(IDC_HOME_URL,
                 piece.appended ? Text(this, IDC_HOME_URL) + piece.text : CString(piece.text));
  if (CWnd* edit = GetDlgItem(IDC_HOME_URL)) edit->SetFocus();
}

void CHomePageDialog::OnOK() {
  Shell_SetStartPageUrl(Text(this, IDC_HOME_URL));
  Close(IDOK);
}
