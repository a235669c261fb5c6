// The shell's list of the registered plug-ins, with the enabled flag of
// each kept in the profile's "Plugins" section (one integer per plug-in
// name). A plug-in seen for the first time is recorded there as disabled:
// its types are not handled until the user enables it and starts again.
//
// While a library plug-in is enabled its entry holds a load of the
// library (besides the load its instances run from); enabling takes
// effect at the next start, disabling at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct PluginHost;
struct PluginRecord;
class CWinApp;

class CPluginEntry {
 public:
  CPluginEntry(PluginHost* host, PluginRecord* plugin);
  ~CPluginEntry();
  CPluginEntry(const CPluginEntry&) = delete;
  CPluginEntry& operator=(const CPluginEntry&) = delete;
  // Enables or disables the plug-in's types (and class id) for this run.
  // With a mode, a library plug-in's load is let go when disabling and
  // taken when enabling; one that cannot be loaded stays disabled.
  void SetEnabled(int enable, int mode);
  int IsEnabled() const;
  // The stored flag: nonzero enabled. A name not stored yet is written as
  // 1 for a built-in plug-in, 0 for a library; an empty name is always 0
  // and nothing is written.
  int ReadEnabledFlag();
  void WriteEnabledFlag(int value);
  void CollectTypes();

  PluginHost* m_host;
  PluginRecord* m_plugin;
  std::vector<int32_t> m_types;  // MIME type ids
  std::string m_name, m_description, m_classId, m_typeDescriptions, m_mimeTypes, m_suffixes;
  int m_builtIn;
  void* m_module = nullptr;  // the library load the entry holds; null none
};

class CPluginList {
 public:
  // Builds the list once, for the host; entries start as the profile says.
  void Build(PluginHost* host);
  int32_t GetCount() const;
  CPluginEntry* GetAt(int32_t index);
  CPluginEntry* FindByName(const std::string& name);
  void SuspendAll();
  void ResumeAll();

 private:
  PluginHost* m_host = nullptr;
  std::vector<std::unique_ptr<CPluginEntry>> m_entries;
  std::vector<int> m_saved;
};

// The application whose profile keeps the flags (the framework's; tests
// may set their own). Null: the framework's running application.
void Plg_SetProfileApp(CWinApp* app);
