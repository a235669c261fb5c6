#include "shell/web_data.h"

#include <string>

#include "device/device.h"
#include "offline/webdata/input_history.h"
#include "offline/webdata/webdata.h"
#include "port/ui/native_control.h"
#include "shell/preferences.h"

namespace {

WebDataStore g_store;  // process-wide, like the core that owns it
bool g_made = false;

}  // namespace

int Shell_StartWebData() {
  if (g_made) return 1;
  if (!Store_InitWebData(&g_store)) return 0;
  g_made = true;
  CPreferencesStore* prefs = Shell_GetPreferences();
  const std::string key =
      Dev_Utf16ToUtf8(prefs ? prefs->v.WebDataKey.Str() : std::u16string(kDefaultWebDataKey));
  Store_CheckDataDigest(&g_store, key.data(), int32_t(key.size()));
  FormControlHost* controls = Port_FormControlHost();
  controls->store = &g_store;
  controls->history = Store_InputHistoryHooks();
  return 1;
}

void Shell_EndWebData() {
  if (!g_made) return;
  FormControlHost* controls = Port_FormControlHost();
  if (controls->store == &g_store) {
    controls->store = nullptr;
    controls->history = nullptr;
  }
  Store_TermWebData(&g_store);
  g_made = false;
}

WebDataStore* Shell_GetWebDataStore() {
  return g_made ? &g_store : nullptr;
}
