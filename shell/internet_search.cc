/*
 * Turns a search text into a page load and keeps the search bar's bands in step with the main
 * frame. A search takes the engine list from the browser core, steps to the numbered entry, builds
 * its request and only then opens a new tab to load it. All bars share one search state, which
 * lives for the whole run. Separately, engine description strings are split into name, charset id
 * and value, with the charset looked up in a fixed name table.
 */
#include "shell/internet_search.h"

#include <cstring>

#include "base/cs_names.h"
#include "device/system.h"
#include "net/load_requests.h"
#include "net/post_body.h"
#include "offline/savedforms/saved_forms.h"
#include "port/text_convert.h"
#include "shell/engine_host.h"
#include "shell/main_frame.h"
#include "shell/preferences.h"

namespace {

constexpr uint16_t kLanguageJapanese = 0x11;  // primary language id
constexpr int32_t kShortestCharsetName = 3;
// Both bounds must cover each row of the name table: "GBK" has 3 characters and "WINDOWS-1250" has
// 12. A longer name added to the table would never be found unless this limit grows too.
constexpr int32_t kLongestCharsetName = 12;
// The frame's bands of the internet search: the text box and engine list,
// then this bar's buttons.
constexpr int kSearchBandFirst = 3;
constexpr int kSearchBandLast = 4;

struct CharsetName {
  const char16_t* name;  // upper case
  int32_t id;
};
// The lookup compares exactly after upper-casing its input, so a row with a lower-case letter
// could never match.
constexpr CharsetName kSearchCharsetNames[] = {
    {u"GBK", 9},           {u"BIG5", 11},         {u"UTF-8", 31},        {u"KOI8-R", 18},
    {u"EUC-JP", 2},        {u"EUC-KR", 6},        {u"GB2312", 8},        {u"GB18030", 10},
    {u"UCS-2BE", 34},      {u"UCS-2LE", 35},      {u"UCS-4BE", 36},      {u"UCS-4LE", 37},
    {u"UTF-16BE", 32},     {u"UTF-16LE", 33},     {u"US-ASCII", 0},      {u"SHIFT_JIS", 1},
    {u"ISO-8859-8-I", 29}, {u"ISO-8859-1", 4},    {u"ISO-8859-2", 14},   {u"ISO-8859-3", 22},
    {u"ISO-8859-4", 12},   {u"ISO-8859-5", 16},   {u"ISO-8859-6", 26},   {u"ISO-8859-7", 19},
    {u"ISO-8859-8", 28},   {u"ISO-8859-9", 24},   {u"ISO-8859-10", 21},  {u"ISO-2022-JP", 3},
    {u"WINDOWS-874", 23},  {u"WINDOWS-1250", 15}, {u"WINDOWS-1251", 17}, {u"WINDOWS-1252", 5},
    {u"WINDOWS-1253", 20}, {u"WINDOWS-1254", 25}, {u"WINDOWS-1255", 30}, {u"WINDOWS-1256", 27},
    {u"WINDOWS-1257", 13},
};

// A search loads as a document of its own.
constexpr uint32_t kSearchLoadFlags = LOAD_KIND_DOCUMENT;

SearchState g_state;  // the run's one search state

}  // namespace

int32_t Shell_CharsetIdFromName(const char16_t* name) {
  CString upper(name ? name : u"");
  if (upper.GetLength() < kShortestCharsetName || upper.GetLength() > kLongestCharsetName)
    return -1;
  upper.MakeUpper();
  for (const CharsetName& row : kSearchCharsetNames) {
    if (upper == row.name) return row.id;
  }
  return -1;
}

CSearchEngineSpec::~CSearchEngineSpec() {
  m_charset = 0;
}

// Splits at the first two colons only, so later colons stay in the value: "Foo:utf-8:a:b" gives
// "Foo", 31 and "a:b". An unknown charset name still returns 1, with m_charset at -1.
int CSearchEngineSpec::Parse(const CString& text) {
  CString t = text;
  t.Remove(u' ');
  const int first = t.Find(u':');
  // A colon at position 0 means an empty name; second then stays -1 and the text is refused like
  // one without colons.
  const int second = first > 0 ? t.Find(u':', first + 1) : -1;
  if (second < 0 || second == first + 1) {
    m_name.Empty();
    return 0;
  }
  m_name = t.Left(first);
  m_charset = Shell_CharsetIdFromName(t.Mid(first + 1, second - first - 1));
  m_value = t.Mid(second + 1);
  if (m_value.IsEmpty()) {
    m_name.Empty();
    m_charset = -1;
    return 0;
  }
  return 1;
}

SearchState* Shell_SearchState() {
  return &g_state;
}

SavedFormList* Shell_SearchEngines() {
  CBrowserCore* core = GetBrowserCore();
  return core && core->m_searchEnginesMade ? &core->m_searchEngines : nullptr;
}

void Shell_SubmitSearch(SearchState* state, int32_t n, const char16_t* text) {
  CTextConvList conv;
  const char* utf8 = conv.ToUtf8(text ? text : u"");
  SavedFormList* list = Shell_SearchEngines();
  EngineInstance* engine = GetEngine();
  if (!utf8 || !list || !engine || n < 0) return;
  SavedFormIter* iter = Store_FirstSavedForm(list);
  if (!iter) return;
  // Engine 0 is the entry the iterator starts on, so n takes n steps. Running off the end frees
  // the iterator and leaves the state alone.
  for (int32_t i = 0; i < n; ++i) {
    if (!Store_NextSavedForm(iter)) {
      Store_FreeSavedFormIter(iter);
      return;
    }
  }
  const int32_t charset = Store_SubmissionCharset(engine);
  StrAtom url = nullptr;
  PostBody* body = nullptr;
  // The request is built before the tab opens, so a failed build leaves no empty tab behind.
  if (Store_BuildSubmission(list, iter->current, utf8, int32_t(std::strlen(utf8)), charset, &url,
                            &body) == SAVED_FORM_OK) {
    CBrowserCore* core = GetBrowserCore();
    core->CreateBrowserWindowFromOpener(nullptr);
    CMainFrame* frame = core->GetMainFrame();
    // Fetched after the new tab is opened, so the load goes there and not to the page the user was
    // on.
    if (EngineView* view = frame ? frame->GetActiveView() : nullptr)
      Store_SubmitSavedForm(engine, view, iter->form.method, url, nullptr, charset, body,
                            kSearchLoadFlags);
    if (body) Http_ReleasePostBody(body);
    Str_AtomAdjustRef(url, -1);
  }
  Store_FreeSavedFormIter(iter);
  if (state) state->last_engine = n;
}

CInternetSearchBar::CInternetSearchBar() : m_pState(&g_state) {
  // The low ten bits hold the primary language, so 0x0411 gives 0x11 whatever the sublanguage.
  m_pState->japanese = (GetUserDefaultLangID() & 0x3FF) == kLanguageJapanese ? 1 : 0;
}

int CInternetSearchBar::SetFrame(CMainFrame* frame) {
  m_pFrame = frame;
  return 1;
}

int CInternetSearchBar::Show(BOOL show) {
  CMainFrame* frame = m_pFrame;
  if (!frame) return 1;
  CPreferencesStore* prefs = Shell_GetPreferences();
  // Without preferences the index is -1, which clears the combo box's selection.
  const int index = prefs ? prefs->v.InternetSearchIndex : -1;
  if (frame->m_searchEngineList.m_hWnd) frame->m_searchEngineList.SetCurSel(index);
  frame->ShowBands(kSearchBandFirst, kSearchBandLast, show, kBarInternetSearch);
  for (CComboBox* c :
       {static_cast<CComboBox*>(&frame->m_searchCombo), &frame->m_searchEngineList}) {
    if (c->m_hWnd) c->ShowWindow(show ? SW_SHOW : SW_HIDE);
  }
  return 1;
}

void CInternetSearchBar::EnableTextInputPanel() {
  if (m_pFrame) m_pFrame->m_searchCombo.m_bShowInputPanel = 1;
}

void CInternetSearchBar::Search(int32_t engine, const char16_t* text) {
  Shell_SubmitSearch(m_pState, engine, text);
}
