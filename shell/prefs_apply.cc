// Turning the preferences into the engine's settings record.
#include <climits>

#include "device/files.h"
#include "engine/host_setup.h"
#include "engine/instance.h"
#include "engine/settings.h"
#include "port/text_convert.h"
#include "shell/dialogs/common/platform.h"
#include "shell/preferences.h"
#include "shell/offline_switch.h"

namespace {

// Style sources new views ignore (setting 13).
enum : int32_t {
  STYLE_SKIP_DEFAULT = 0x8,
  STYLE_SKIP_LINK = 0x20,
  STYLE_SKIP_IMPORT = 0x40,
  STYLE_SKIP_STYLE_TAG = 0x80,
  STYLE_SKIP_STYLE_ATTR = 0x100,
};
// Script switches of new views (setting 123).
enum : int32_t { SCRIPTS_OFF = 0x200, SCRIPTS_OFF_2 = 0x400 };
// What a window opened from another takes over (settings 147, 148).
enum : int32_t { INHERIT_ALL = 0x7FFFF, INHERIT_WRAP_AND_BREAKS = 3 };
// Bytes read from the default style sheet at a time.
constexpr int32_t kReadFilePiece = 1024;

// The product is formed in 64 bits and then held to the 32-bit range, so a large preference cannot
// wrap to a negative limit. 2097151 KB gives 2147482624 bytes and fits; 2097152 KB would be
// 2147483648, one past the top, and becomes 2147483647.
int32_t Kilobytes(int32_t kb) {
  const int64_t bytes = int64_t(kb) * 1024;
  return bytes > INT32_MAX ? INT32_MAX : bytes < INT32_MIN ? INT32_MIN : int32_t(bytes);
}

// A UTF-8 text or atom value from a preference text; one that cannot be
// converted or made goes as no string (0), marked changed all the same.
void SetText(EngineSettings* s, CTextConvList& conv, int32_t index, const CString& text,
             bool atom) {
  // The converted text belongs to the caller's conversion list, so that list has to stay alive
  // while the setting is made from it.
  const char* utf8 = conv.ToUtf8(text);
  const int made =
      utf8 ? (atom ? Eng_SetSettingAtom(s, index, utf8) : Eng_SetSettingText(s, index, utf8)) : 0;
  // Covers both failures, a conversion that gave null and a setter that answered 0. The slot is
  // written by hand here because in neither case has a setter stored a usable value.
  if (!made) {
    s->values[index] = 0;
    s->changed[index] = 1;
  }
}

}  // namespace

// Answers true only when the whole file was read, so an empty file counts as success with an empty
// text. No path, a file that does not open and a failed read all answer false and leave the output
// empty.
bool CPreferencesStore::ReadDefaultStyleSheet(std::string* out) const {
  out->clear();
  if (v.CSSDefaultPath.IsEmpty()) return false;
  const DevHandle file =
      CreateFileW(v.CSSDefaultPath, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0);
  if (file == INVALID_HANDLE_VALUE) return false;
  char piece[kReadFilePiece];
  uint32_t done = 0;
  bool ok = true;
  // The condition stores the read's result in ok before testing the byte count, so the loop ends
  // in two distinct ways: zero bytes with ok true is the end of the file, ok false is an error. A
  // 2500-byte sheet arrives as 1024, 1024 and 452 bytes, then a fourth read of 0 stops the loop.
  while ((ok = ReadFile(file, piece, sizeof piece, &done) != 0) && done > 0)
    out->append(piece, done);
  CloseHandle(file);
  // Pieces read before an error are dropped, so half a style sheet is not taken for a whole one.
  if (!ok) out->clear();
  return ok;
}

// Shared by the full apply and the proxy-only apply, so both derive the proxy values by the same
// rules.
void CPreferencesStore::FillProxySettings(EngineSettings* s) const {
  CTextConvList conv;
  // The proxy counts as on only when it is both chosen and named. The host and port below are
  // written either way, so this switch alone carries the on or off state.
  Eng_SetSettingInt(s, ENG_SET_HTTP_OPTION_1, v.UseProxy && !v.ProxyHost.IsEmpty() ? 1 : 0);
  SetText(s, conv, ENG_SET_PROXY_HOST, v.ProxyHost, true);
  Eng_SetSettingInt(s, ENG_SET_PROXY_PORT, v.ProxyPort);
  Eng_SetSettingInt(s, ENG_SET_PROXY_PORT_2, v.ProxyPort);
  // With the exceptions switched off an empty text is passed instead of skipping the setting, so
  // the record still says something about the list.
  SetText(s, conv, ENG_SET_PROXY_EXCEPTIONS, v.UseNoProxyHosts ? v.NoProxyHosts : CString(), false);
}

// Only fills the record; the engine sees nothing until the caller applies it. The base language is
// read from effective_arch_langset, which ApplyToEngine must therefore have worked out beforehand.
// The number at the end of a line is the setting's index.
void CPreferencesStore::FillSettings(EngineSettings* s, bool offline) const {
  CTextConvList conv;
  Eng_SetSettingInt(s, ENG_SET_ANIMATIONS, v.AnimateImage);  // 2
  for (int32_t index :
       {ENG_SET_VIEW_WORD_10, ENG_SET_LOAD_AREA, ENG_SET_LAYOUT_WORD_85, ENG_SET_LAYOUT_WORD_86})
    Eng_SetSettingInt(s, index, -1);                           // 4, 30, 85, 86
  Eng_SetSettingInt(s, ENG_SET_VIEW_OPTION3_800, v.SetFocus);  // 5
  // Each preference adds its own bit, so the choices combine freely: inhibiting the default sheet
  // and imports gives 0x8 | 0x40 = 0x48, and all five give 0x1E8.
  const int32_t style = (v.CSSInhibitDefault ? STYLE_SKIP_DEFAULT : 0) |
                        (v.CSSInhibitImport ? STYLE_SKIP_IMPORT : 0) |
                        (v.CSSInhibitLink ? STYLE_SKIP_LINK : 0) |
                        (v.CSSInhibitStyleAttr ? STYLE_SKIP_STYLE_ATTR : 0) |
                        (v.CSSInhibitStyleTag ? STYLE_SKIP_STYLE_TAG : 0);
  Eng_SetSettingInt(s, ENG_SET_STYLE_INHIBIT_BITS, style);  // 13
  // Offline browsing sets the cache mode itself; applying leaves it be.
  if (!offline) Eng_SetSettingInt(s, ENG_SET_CACHE_MODE, v.CacheMode);  // 16
  Eng_SetSettingInt(s, ENG_SET_BUILDER_WORD_20, v.ParserMaxStay);       // 20
  Eng_SetSettingInt(s, ENG_SET_PROTOCOL_OPTIONS, v.CookieMode);         // 21
  SetText(s, conv, ENG_SET_DNS_PRIMARY, v.DNSPrimary, false);           // 25
  SetText(s, conv, ENG_SET_DNS_SECONDARY, v.DNSSecondary, false);       // 27
  std::string sheet;
  // An unreadable or unnamed sheet leaves this setting untouched, unlike a failed SetText. Only a
  // sheet that was read but could not be stored is put down as no string and marked changed. The
  // file's bytes go in as they are, without a text conversion.
  if (ReadDefaultStyleSheet(&sheet) &&
      !Eng_SetSettingText(s, ENG_SET_DEFAULT_SHEET_TEXT, sheet.c_str())) {
    s->values[ENG_SET_DEFAULT_SHEET_TEXT] = 0;  // 29
    s->changed[ENG_SET_DEFAULT_SHEET_TEXT] = 1;
  }
  Eng_SetSettingInt(s, ENG_SET_IMAGES, v.DisplayImage);                // 33
  Eng_SetSettingInt(s, ENG_SET_LAYOUT_SLICE_BACK, v.EditorMaxStayBG);  // 36
  Eng_SetSettingInt(s, ENG_SET_LAYOUT_SLICE_FORE, v.EditorMaxStayFG);  // 37
  Eng_SetSettingInt(s, ENG_SET_THIRD_OPTION_1, v.DOMDocumentAll);      // 41
  Eng_SetSettingInt(s, ENG_SET_IMAGE_MAP_FOCUS, v.EnableTabIndex);     // 43
  Eng_SetSettingInt(s, ENG_SET_VIEW_OPTION2_4, v.FitIntoPane);         // 44
  for (int32_t index : {ENG_SET_BUILDER_WORD_49, ENG_SET_LAYOUT_WORD_81, ENG_SET_LAYOUT_WORD_82,
                        ENG_SET_NETWORK_STATUS_MASK, ENG_SET_IMAGE_SCHEDULE_142})
    Eng_SetSettingInt(s, index, 0);                                      // 49, 81, 82, 108, 142
  Eng_SetSettingInt(s, ENG_SET_HTTP_TIMEOUT_3, v.HTTPTimeOut);           // 54
  Eng_SetSettingInt(s, ENG_SET_HTTP_TIMEOUT_2, v.HTTPTimeOut);           // 55
  Eng_SetSettingInt(s, ENG_SET_SCRIPT_GROUP, effective_arch_langset);    // 57
  Eng_SetSettingInt(s, ENG_SET_LAYOUT_HANDLER_63, v.IncrementalReflow);  // 63
  Eng_SetSettingInt(s, ENG_SET_VIEW_OPTION2_100_OFF, v.Kinsoku);         // 67
  // The cache size preferences are in kilobytes and the record takes bytes, so 512 becomes 524288.
  // The entry limits among them are plain counts and must not go through Kilobytes.
  Eng_SetSettingInt(s, ENG_SET_CACHE_LIMIT_3, Kilobytes(v.L1CacheContentSize));  // 68
  Eng_SetSettingInt(s, ENG_SET_CACHE_LIMIT_1, l1_cache_entries);                 // 69
  Eng_SetSettingInt(s, ENG_SET_CACHE_LIMIT_2, Kilobytes(v.L1CacheTotalSize));    // 70
  Eng_SetSettingInt(s, ENG_SET_CACHE_LIMIT_6, Kilobytes(v.L2CacheContentSize));  // 71
  Eng_SetSettingInt(s, ENG_SET_CACHE_LIMIT_4, l2_cache_entries);                 // 72
  Eng_SetSettingInt(s, ENG_SET_CACHE_LIMIT_5, Kilobytes(v.L2CacheTotalSize));    // 73
  Eng_SetSettingInt(s, ENG_SET_HISTORY_LIMIT, v.HistoryEntries);                 // 79
  // Only the upper end is limited; a smaller value, even a negative one, goes through unchanged.
  // The day count below follows the same rule.
  const int32_t visits =
      v.VisitEntries > PREF_VISIT_ENTRIES_MAX ? PREF_VISIT_ENTRIES_MAX : v.VisitEntries;
  Eng_SetSettingInt(s, ENG_SET_VISITED_LIMIT, visits);  // 95
  const int32_t days = v.DaysToExpireVisits > PREF_DAYS_TO_EXPIRE_MAX ? PREF_DAYS_TO_EXPIRE_MAX
                                                                      : v.DaysToExpireVisits;
  Eng_SetSettingInt(s, ENG_SET_VISITED_EXPIRY_DAYS, days);               // 28
  FillProxySettings(s);                                                  // 105, 116-118, 140
  Eng_SetSettingInt(s, ENG_SET_SMIL_WORD_111, v.PageMakerMaxStay);       // 111
  Eng_SetSettingInt(s, ENG_SET_REMEMBER_FORM_VALUES, v.RememberFormValue);  // 120
  Eng_SetSettingInt(s, ENG_SET_SCRIPT_MODULE_OPTION, script_module);     // 121
  Eng_SetSettingInt(s, ENG_SET_SSL_VERSIONS, v.SSLVersion);              // 122
  // Two independent sources feed this word: the stored preference gives 0x200 and the store's own
  // script_inhibit_2 gives 0x400, so both together make 0x600.
  Eng_SetSettingInt(
      s, ENG_SET_SCRIPT_BITS,
      (v.ScriptInhibitExecute ? SCRIPTS_OFF : 0) | (script_inhibit_2 ? SCRIPTS_OFF_2 : 0));  // 123
  Eng_SetSettingInt(s, ENG_SET_SEND_REFERER, v.SendReferer ? 1 : 0);                         // 126
  SetText(s, conv, ENG_SET_SCRIPT_ATOM, v.StartPageURL, true);                               // 129
  Eng_SetSettingInt(s, ENG_SET_FOCUS_BITS, v.TabOrder);                                      // 130
  Eng_SetSettingInt(s, ENG_SET_FIRST_OPTION_1, v.UTF8EncodedURL);                            // 136
  Eng_SetSettingInt(s, ENG_SET_HTTP_OPTION_4, v.UseHTTP11OverProxy);  // 137
  Eng_SetSettingInt(s, ENG_SET_HANDLER_OPTION_1, v.HTTPPipeline);                       // 138
  Eng_SetSettingInt(s, ENG_SET_FIRST_OPTION_2, v.fUseIDN);                              // 139
  // One preference drives both inheritance masks, so they must be switched together; off clears
  // both to 0.
  Eng_SetSettingInt(s, ENG_SET_INHERIT_MASK, v.WindowInherit ? INHERIT_ALL : 0);        // 147
  Eng_SetSettingInt(s, ENG_SET_INHERIT_MASK_2, v.WindowInherit ? INHERIT_WRAP_AND_BREAKS : 0);
  Eng_SetSettingInt(s, ENG_SET_VIEW_OPTION2_80_OFF, v.WordWrap);  // 149
  user_agents.FillSettings(s);                                    // 99-104
}

// The language is settled before the engine is looked up, so it changes even when there is no
// engine to apply to. A saved value from 0 to 15 is taken as it is; -1 or 16 falls back to 1. The
// result is 0 with or without an engine, so callers learn nothing from it.
int CPreferencesStore::ApplyToEngine(EngineInstance* engine) {
  // The base language as running: a change on the options sheet takes
  // effect with this apply.
  effective_arch_langset =
      v.SavedArchLangset >= 0 && v.SavedArchLangset <= 15 ? v.SavedArchLangset : 1;
  if (!engine) engine = Shell_GetEngine();
  if (!engine) return 0;
  EngineSettings settings;
  // The record must be initialised before anything is filled in, and is released only after the
  // engine has been given it.
  Eng_InitSettings(&settings, 0);
  FillSettings(&settings, Shell_IsOfflineBrowsing(engine) != 0);
  Eng_ApplySettings(engine, &settings, 1);
  Eng_FreeSettings(&settings);

  CTextConvList conv;
  const char* folder = conv.ToUtf8(v.L2CacheDir);
  // cache_folder is the folder the preferences ask for, while engine_cache_folder is the one the
  // engine last accepted; the two can differ. A failed conversion leaves an empty name, which
  // SetEngineCacheFolder turns away.
  host_words.cache_folder = folder ? folder : "";
  SetEngineCacheFolder(engine, host_words.cache_folder);
  const char* agent = conv.ToUtf8(user_agents.entries[user_agents.selected].UA);
  host_words.user_agent = agent ? agent : "";
  // A frame width of zero or less means none is set, and the real screen's width stands in. The
  // four screen words are then derived from that width and kept in host_words as well as given to
  // the engine.
  const int32_t width = frame_width > 0 ? frame_width : Shell_GetScreenWidth();
  host_words.screen = Shell_ScreenWordsForFrame(width);
  Eng_SetScreenWords(engine, host_words.screen.width, host_words.screen.height,
                     host_words.screen.available_width, host_words.screen.available_height);
  Eng_SetDefaultLayoutMode(engine, EngineBrowsingMode(v.BrowsingMode));
  return 0;
}

// Answers 1 when the engine is on the requested folder, whether already or from this call, and 0
// when there is no engine, no name or the engine refuses.
int CPreferencesStore::SetEngineCacheFolder(EngineInstance* engine, const std::string& folder) {
  if (!engine || folder.empty()) return 0;
  if (folder == host_words.engine_cache_folder) return 1;
  // A cache with an entry in use keeps its folder; the next apply tries again.
  if (Eng_SetCacheFolder(engine, folder.data(), int32_t(folder.size())) != 0) return 0;
  // Recorded only after the engine accepted the folder. Setting it earlier would make the
  // comparison above succeed next time and stop the retry.
  host_words.engine_cache_folder = folder;
  return 1;
}

// Puts just the proxy group into a fresh record, leaving out the language, cache folder and screen
// steps of ApplyToEngine. Unlike that method it answers 1 once the settings were handed over and 0
// without an engine.
int CPreferencesStore::ApplyProxyToEngine(EngineInstance* engine) {
  if (!engine) engine = Shell_GetEngine();
  if (!engine) return 0;
  EngineSettings settings;
  Eng_InitSettings(&settings, 0);
  FillProxySettings(&settings);
  Eng_ApplySettings(engine, &settings, 1);
  Eng_FreeSettings(&settings);
  return 1;
}

// Answers 0 both when there is no preferences store and when the store finds no engine.
int Shell_ApplyProxySettings() {
  CPreferencesStore* store = Shell_GetPreferences();
  return store ? store->ApplyProxyToEngine() : 0;
}
