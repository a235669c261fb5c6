/*
 * Switches the engine between online and offline loading. With a cruise manager the cache mode is
 * left to it; otherwise a temporary settings object carries the mode to the engine. Both paths
 * then set the fetch mode, which is what Shell_IsOfflineBrowsing reads back.
 */
#include "shell/offline_switch.h"

#include "engine/host_setup.h"
#include "engine/settings.h"
#include "offline/cruise/cruise_manager.h"
#include "shell/preferences.h"

int Shell_SetOfflineBrowsing(EngineInstance* engine, int offline) {
  if (!engine) return 1;
  CPreferencesStore* prefs = Shell_GetPreferences();
  // Without a preference store, going online falls back to mode 1024.
  const int32_t online_mode = prefs ? prefs->v.CacheMode : 1024;
  if (CAutoCruiseManager* manager = Cruise_Manager()) {
    // The saved pages: their index read when going offline, emptied when
    // going online.
    manager->SetOfflineMode(engine, offline, online_mode);
    Eng_SetFetchMode(engine, offline ? ENG_FETCH_OFFLINE : ENG_FETCH_ONLINE);
    return 1;
  }
  EngineSettings settings;
  Eng_InitSettings(&settings, 0);
  Eng_SetSettingInt(&settings, ENG_SET_CACHE_MODE, offline ? kShellOfflineCacheMode : online_mode);
  Eng_ApplySettings(engine, &settings, 1);
  Eng_FreeSettings(&settings);
  Eng_SetFetchMode(engine, offline ? ENG_FETCH_OFFLINE : ENG_FETCH_ONLINE);
  return 1;
}

int Shell_IsOfflineBrowsing(const EngineInstance* engine) {
  return (Eng_GetFetchMode(engine) & ENG_FETCH_OFFLINE) ? 1 : 0;
}
