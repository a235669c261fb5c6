/*
 * Runs the life of one process-wide web-data store and links it to its users. Start makes the
 * store, loads it, checks its digest with the preference key and only then offers it to the form
 * controls and the log-in dialog. End goes the other way: it withdraws those links, saves, and
 * takes the store down. g_made records which state holds, so a repeated Start or End does nothing.
 * Two callbacks serve the dialog, one listing saved user names and one storing a log-in.
 */
#include "shell/web_data.h"

#include <string>

#include "device/device.h"
#include "offline/webdata/input_history.h"
#include "offline/webdata/webdata.h"
#include "port/ui/native_control.h"
#include "shell/dialogs/script_dialogs.h"
#include "shell/data_files.h"
#include "shell/preferences.h"
#include "shell/storage_cipher.h"

namespace {

WebDataStore g_store;  // process-wide, like the core that owns it
bool g_made = false;

// The caller owns the atom and releases it; callers test for null before use.
StrAtom AtomOf(const std::u16string& text) {
  const std::string bytes = Dev_Utf16ToUtf8(text);
  return Str_AtomFromBytes(bytes.data(), int32_t(bytes.size()));
}

// A text the user asked to keep, or null for an empty one (not kept).
StrBuf KeptText(const std::u16string& text) {
  if (text.empty()) return nullptr;
  const std::string bytes = Dev_Utf16ToUtf8(text);
  return Str_BufFromBytes(bytes.data(), int32_t(bytes.size()));
}

// The log-in dialog's saved user names for the URL and realm, most recent
// first, and what it was asked to keep.
void ListAuthNames(void* context, const std::u16string& url, const std::u16string& realm,
                   std::vector<std::u16string>* names) {
  auto* store = static_cast<WebDataStore*>(context);
  StrAtom url_atom = AtomOf(url), realm_atom = AtomOf(realm);
  WebDataCursor* cursor =
      url_atom && realm_atom ? Store_OpenAuthCursor(store, url_atom, realm_atom, nullptr, 0) : nullptr;
  // A fresh cursor already stands on its first entry, so the body runs before the first step.
  // Entries with no user name are left out.
  for (bool more = cursor != nullptr; more; more = Store_CursorNext(cursor) == 1) {
    StrBuf name = cursor->entry->user_name;
    if (name && Str_BufLength(name) > 0)
      names->push_back(Dev_Utf8ToUtf16(
          std::string(static_cast<const char*>(*name), size_t(Str_BufLength(name)))));
  }
  Store_CloseCursor(cursor);
  Str_AtomRelease(url_atom);
  Str_AtomRelease(realm_atom);
}

void SaveAuth(void* context, const std::u16string& url, const std::u16string& realm,
              const std::u16string& user, const std::u16string& password) {
  // One filled field is enough to save; the empty one goes to the store as null.
  if (user.empty() && password.empty()) return;
  auto* store = static_cast<WebDataStore*>(context);
  StrAtom url_atom = AtomOf(url), realm_atom = AtomOf(realm);
  StrBuf user_text = KeptText(user), password_text = KeptText(password);
  if (url_atom && realm_atom)
    Store_SaveAuthEntry(store, url_atom, realm_atom, user_text, password_text, nullptr);
  Mem_FreeBuffer(user_text);
  Mem_FreeBuffer(password_text);
  Str_AtomRelease(url_atom);
  Str_AtomRelease(realm_atom);
}

}  // namespace

int Shell_StartWebData() {
  if (g_made) return 1;
  if (!Store_InitWebData(&g_store)) return 0;
  g_made = true;
  // What was kept from the last run, then the digest and value callbacks
  // the unlocking below uses.
  Shell_LoadWebData(&g_store);
  Store_SetDigestCallbacks(&g_store, Shell_StorageDigest, Shell_StorageEncodeValue,
                           Shell_StorageDecodeValue);
  CPreferencesStore* prefs = Shell_GetPreferences();
  // Without preferences the default key is used. The check's result is not looked at: the store is
  // offered to its users either way.
  const std::string key =
      Dev_Utf16ToUtf8(prefs ? prefs->v.WebDataKey.Str() : std::u16string(kDefaultWebDataKey));
  Store_CheckDataDigest(&g_store, key.data(), int32_t(key.size()));
  FormControlHost* controls = Port_FormControlHost();
  controls->store = &g_store;
  controls->history = Store_InputHistoryHooks();
  const ShellAuthStore auth = {&g_store, ListAuthNames, SaveAuth};
  Shell_SetAuthStore(&auth);
  return 1;
}

void Shell_EndWebData() {
  if (!g_made) return;
  Shell_SetAuthStore(nullptr);
  FormControlHost* controls = Port_FormControlHost();
  // The links are cleared only if they still point at this store; another one set there is left
  // alone.
  if (controls->store == &g_store) {
    controls->store = nullptr;
    controls->history = nullptr;
  }
  // Saving must come before the store is taken down, while its entries still exist.
  Shell_SaveWebData(&g_store);
  Store_TermWebData(&g_store);
  g_made = false;
}

WebDataStore* Shell_GetWebDataStore() {
  return g_made ? &g_store : nullptr;
}
