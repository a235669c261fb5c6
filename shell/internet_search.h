// The internet search bar: the main frame's button bar of the internet
// search band, the search state, and the submission of a search text to
// one of the browser core's search engines in a new tab. Also the
// "name:charset:value" engine description strings and the charset names
// they may use.
//
// Does not (yet): run the Search button or Enter (the frame's search
// command), or read the engines' files at start (the list holds what was
// parsed into it).
#pragma once

#include <cstdint>

#include "device/framework/afxwin.h"

class CMainFrame;
struct SavedFormList;

// Charset ids of the names a search engine description may give, or -1:
// the name is upper-cased first; nothing is trimmed.
int32_t Shell_CharsetIdFromName(const char16_t* name);

// A "name:charset:value" description (spaces removed before reading).
class CSearchEngineSpec {
 public:
  CSearchEngineSpec() = default;
  ~CSearchEngineSpec();
  // 1 when a name and a value were found. A missing or empty charset part
  // empties the name; an empty value also sets the charset to -1.
  int Parse(const CString& text);

  CString m_name;
  CString m_value;
  int32_t m_charset = 1;  // Shell_CharsetIdFromName of the middle part
};

// The search state of the run (never saved).
struct SearchState {
  int32_t japanese = 0;      // 1 when the user's language is Japanese (nothing reads it)
  int32_t last_engine = -1;  // engine number of the last search that built its request
};
SearchState* Shell_SearchState();

// Searches `text` (UTF-16) with engine n of the browser core's list: opens
// a new tab and loads the engine's GET URL or POST body into it. Nothing
// for an engine number outside the list (the state is then unchanged) or
// when the request cannot be built.
void Shell_SubmitSearch(SearchState* state, int32_t n, const char16_t* text);

class CInternetSearchBar : public CToolBar {
 public:
  CInternetSearchBar();
  ~CInternetSearchBar() override = default;

  int SetFrame(CMainFrame* frame);
  // Selects the preferred engine when showing, then shows or hides the
  // search bands and their two boxes together. 1.
  int Show(BOOL show);
  void EnableTextInputPanel();
  // The main frame's internet search: Shell_SubmitSearch with this bar's state.
  void Search(int32_t engine, const char16_t* text);

  CMainFrame* m_pFrame = nullptr;  // set by SetFrame
  SearchState* m_pState;           // the run's one search state
};

// The browser core's search engines, or null without a core.
SavedFormList* Shell_SearchEngines();
