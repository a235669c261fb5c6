/*
 * Keeps one entry per registered plug-in and switches its MIME types and class id on or off in the
 * plug-in host. Build creates the entries; each copies the descriptor's texts, collects its type
 * ids and then applies the flag stored in the profile. An enabled library entry also holds its own
 * load of the library. SuspendAll and ResumeAll switch the types for a while, leaving the stored
 * flags and these loads alone.
 */
#include "plugins/plugin_list.h"

#include <cstring>

#include "device/device.h"
#include "device/files.h"
#include "device/modules.h"
#include "device/framework/afxwin.h"
#include "engine/instance.h"
#include "net/mime.h"
#include "plugins/plugin_host.h"

namespace {

// Passed as the default to GetProfileInt, so getting it back means that no flag is stored under
// the name.
constexpr int kNotStored = 0x12345678;
constexpr char16_t kSection[] = u"Plugins";

CWinApp* g_profile_app = nullptr;

CWinApp* App() {
  return g_profile_app ? g_profile_app : AfxGetApp();
}

MimeRegistry* Registry(PluginHost* host) {
  auto* engine = static_cast<EngineInstance*>(host->engine);
  return engine ? &engine->content_types : nullptr;
}

}  // namespace

void Plg_SetProfileApp(CWinApp* app) {
  g_profile_app = app;
}

CPluginEntry::CPluginEntry(PluginHost* host, PluginRecord* plugin)
    : m_host(host), m_plugin(plugin), m_builtIn(Plg_IsLibraryPlugin(plugin) ? 0 : 1) {
  const PluginDescriptor* d = plugin->descriptor;
  m_name = Plg_BufText(d->name);
  m_description = Plg_BufText(d->description);
  m_classId = Plg_BufText(d->class_ids);
  m_typeDescriptions = Plg_BufText(d->type_descriptions);
  m_mimeTypes = Plg_BufText(d->mime_types);
  m_suffixes = Plg_BufText(d->suffixes);
  // The ids must be collected first, as SetEnabled walks m_types to switch the types.
  CollectTypes();
  SetEnabled(ReadEnabledFlag(), 1);
}

void CPluginEntry::CollectTypes() {
  if (!m_types.empty()) return;
  MimeRegistry* registry = Registry(m_host);
  if (!registry) return;
  for (int32_t i = 0; i < Plg_CountTypes(m_plugin); ++i) {
    const char* text = Str_AtomText(Plg_TypeAt(m_plugin, i)->mime_type);
    int32_t id = Mime_LookupType(registry, text, int32_t(std::strlen(text)), MIME_BY_NAME);
    // A type the MIME registry does not know is added to it, so that it gets an id; an empty name
    // is not added.
    if (id < 0 && *text) id = Mime_RegisterType(registry, text, nullptr, -1, 0, 1);
    if (id >= 0) m_types.push_back(id);
  }
}

int CPluginEntry::ReadEnabledFlag() {
  if (m_name.empty()) return 0;
  CWinApp* app = App();
  if (!app) return 0;
  const std::u16string name = Dev_Utf8ToUtf16(m_name);
  const int value = int(app->GetProfileInt(kSection, name.c_str(), kNotStored));
  if (value != kNotStored) return value;
  // A first start: the built-in plug-ins ship with the program and start
  // enabled; a library waits until the user enables it.
  const int first = m_builtIn ? 1 : 0;
  app->WriteProfileInt(kSection, name.c_str(), first);
  return first;
}

// Changes the profile only: the types stay as they are until SetEnabled is called.
void CPluginEntry::WriteEnabledFlag(int value) {
  CWinApp* app = App();
  if (!app || m_name.empty()) return;
  const std::u16string name = Dev_Utf8ToUtf16(m_name);
  app->WriteProfileInt(kSection, name.c_str(), value);
}

CPluginEntry::~CPluginEntry() {
  if (m_module) FreeLibrary(m_module);
}

void CPluginEntry::SetEnabled(int enable, int mode) {
  enable = enable ? 1 : 0;
  if (mode && !m_builtIn) {
    if (!enable && m_module) {
      FreeLibrary(m_module);
      m_module = nullptr;
    } else if (enable && !m_module) {
      const char* path = Str_AtomText(m_plugin->descriptor->library_path);
      if (path && *path) m_module = LoadLibraryW(Dev_Utf8ToUtf16(path).c_str());
      // Not loadable: its types stay off for this run; the stored flag
      // is left as it is.
      if (!m_module) enable = 0;
    }
  }
  // The flag is passed twice, so enabling also gives the type to the full-page handler, and
  // disabling returns it to the handler before.
  for (int32_t id : m_types) Plg_SetTypeFlags(m_host, id, enable, enable);
  if (!m_classId.empty())
    Plg_SetClassIdEnabled(m_host, m_classId.data(), int32_t(m_classId.size()), enable);
}

// One enabled type is enough; a plug-in without collected types reads as disabled, even if its
// class id is enabled.
int CPluginEntry::IsEnabled() const {
  for (int32_t id : m_types)
    if (Plg_IsTypeEnabled(m_host, id)) return 1;
  return 0;
}

void CPluginList::Build(PluginHost* host) {
  // A second call does nothing, so entries handed out by GetAt stay valid.
  if (m_host || !host) return;
  m_host = host;
  for (int32_t i = 0; i < Plg_CountPlugins(host); ++i)
    m_entries.push_back(std::make_unique<CPluginEntry>(host, Plg_PluginAt(host, i)));
  m_saved.assign(m_entries.size(), 0);
}

int32_t CPluginList::GetCount() const {
  return int32_t(m_entries.size());
}

CPluginEntry* CPluginList::GetAt(int32_t index) {
  return index >= 0 && index < GetCount() ? m_entries[size_t(index)].get() : nullptr;
}

CPluginEntry* CPluginList::FindByName(const std::string& name) {
  for (auto& e : m_entries)
    if (e->m_name == name) return e.get();
  return nullptr;
}

// Mode 0 keeps the library loaded. Each call overwrites the saved states, so a ResumeAll belongs
// between two calls.
void CPluginList::SuspendAll() {
  for (size_t i = 0; i < m_entries.size(); ++i) {
    m_saved[i] = m_entries[i]->IsEnabled();
    if (m_saved[i]) m_entries[i]->SetEnabled(0, 0);
  }
}

void CPluginList::ResumeAll() {
  // Entries that were already disabled before SuspendAll stay disabled.
  for (size_t i = 0; i < m_entries.size(); ++i)
    if (m_saved[i]) m_entries[i]->SetEnabled(1, 0);
}
