/*
 * Registers plug-in libraries from their version block and manages the load their instances run
 * from. Plg_RegisterLibraryPlugin gets the strings through Plg_ReadLibraryInfo, which only reads
 * the file's bytes, and puts them in a descriptor that names the two global callbacks.
 * Plg_LibraryGlobalInit later takes the path from that descriptor, loads the library and fills in
 * its function table. Plg_LibraryGlobalShutdown undoes this and leaves the record without a
 * module, so an init can follow again.
 */
#include "plugins/plugin_library.h"

#include <vector>

#include "device/device.h"
#include "device/files.h"
#include "device/modules.h"
#include "plugins/plugin_host.h"
#include "plugins/plugin_version.h"

namespace {

// A plug-in library larger than this is not read for its version block.
constexpr uint32_t kMaxLibraryBytes = 64u << 20;

bool ReadFileBytes(const char16_t* path, std::vector<uint8_t>* bytes) {
  DevHandle file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0);
  if (file == INVALID_HANDLE_VALUE) return false;
  uint32_t high = 0;
  const uint32_t size = GetFileSize(file, &high);
  // 0xFFFFFFFF is what GetFileSize returns on failure. A nonzero high half means 4 GB or more,
  // which the low half alone would hide.
  bool ok = high == 0 && size != 0xFFFFFFFFu && size <= kMaxLibraryBytes;
  if (ok) {
    bytes->resize(size);
    uint32_t done = 0;
    // An empty file counts as read, without a ReadFile call; a read that stops short counts as a
    // failure.
    ok = size == 0 || (ReadFile(file, bytes->data(), size, &done) && done == size);
  }
  CloseHandle(file);
  return ok;
}

StrBuf Buf(const std::string& text) {
  return Str_BufFromBytes(text.data(), int32_t(text.size()));
}

void ReportLoadError(PluginHost* host) {
  if (host->env.report_load_error) host->env.report_load_error(host->env.context);
}

}  // namespace

int Plg_ReadLibraryInfo(PluginLibraryInfo* info, const char16_t* path) {
  *info = PluginLibraryInfo{};
  std::vector<uint8_t> image;
  if (!path || !ReadFileBytes(path, &image)) return 0;
  size_t offset = 0, size = 0;
  // An empty version section is treated like a missing one, so the file is not taken for a
  // plug-in.
  if (!Plg_FindElfSection(image.data(), image.size(), kPluginVersionSection, &offset, &size) ||
      size == 0)
    return 0;
  info->path = Dev_Utf16ToUtf8(std::u16string_view(path, Dev_StrLen(path)));
  const uint8_t* block = image.data() + offset;
  struct Field {
    const char* name;
    std::string* value;
  } fields[] = {{"ProductName", &info->product_name},
                {"FileDescription", &info->file_description},
                {"MIMEType", &info->mime_types},
                {"FileExtents", &info->file_extents},
                {"FileOpenName", &info->file_open_name}};
  // The result of a query is not looked at: a string the block lacks does not make the read fail.
  for (const Field& f : fields)
    Plg_QueryVersionValue(block, size, (std::string("\\StringFileInfo\\040904e4\\") + f.name).c_str(),
                          f.value);
  return 1;
}

int Plg_RegisterLibraryPlugin(PluginHost* host, const char16_t* path) {
  PluginLibraryInfo info;
  if (!Plg_ReadLibraryInfo(&info, path)) return 0;
  PluginDescriptor d{};
  d.size = sizeof d;
  d.name = Buf(info.product_name);
  d.description = Buf(info.file_description);
  d.mime_types = Buf(info.mime_types);
  d.suffixes = Buf(info.file_extents);
  d.type_descriptions = Buf(info.file_open_name);
  d.global_init = Plg_LibraryGlobalInit;
  d.global_shutdown = Plg_LibraryGlobalShutdown;
  d.funcs.size = sizeof d.funcs;
  d.library_path = Str_AtomFromBytes(info.path.data(), int32_t(info.path.size()));
  // One failed allocation is enough to give up the registration; whatever was made is released
  // below.
  const bool made = d.name && d.description && d.mime_types && d.suffixes &&
                    d.type_descriptions && d.library_path;
  // On success the host's record owns the texts and the path atom, so they must not be released
  // here. On failure they still belong to this function.
  if (made && Plg_RegisterPlugin(host, &d)) return 1;
  for (StrBuf b : {d.name, d.description, d.mime_types, d.suffixes, d.type_descriptions})
    if (b) Mem_FreeHandle(b);
  if (d.library_path) Str_AtomRelease(d.library_path);
  return 0;
}

int Plg_LibraryGlobalInit(PluginHost* host, PluginRecord*, PluginDescriptor* record) {
  const std::u16string path = Dev_Utf8ToUtf16(Str_AtomText(record->library_path));
  HMODULE module = LoadLibraryW(path.c_str());
  record->module = module;
  auto get_entry_points =
      reinterpret_cast<NP_GetEntryPointsFn>(GetProcAddressW(module, u"NP_GetEntryPoints"));
  auto initialize = reinterpret_cast<NP_InitializeFn>(GetProcAddressW(module, u"NP_Initialize"));
  record->np_shutdown = reinterpret_cast<NP_ShutdownFn>(GetProcAddressW(module, u"NP_Shutdown"));
  bool ok = module && get_entry_points && initialize && record->np_shutdown;
  if (ok) {
    record->funcs = NPPluginFuncs{};
    record->funcs.size = sizeof record->funcs;
    // Only the low 16 bits are the library's error code, so a return of 0x00010000 counts as
    // success. NP_Initialize runs only after the entry points were obtained.
    ok = (uint16_t(get_entry_points(&record->funcs)) == 0) &&
         (uint16_t(initialize(const_cast<NPNetscapeFuncs*>(host->browser))) == 0);
  }
  if (ok) return 1;
  // Nothing of the library is kept: not even NP_Shutdown is called.
  record->funcs = NPPluginFuncs{};
  record->funcs.size = sizeof record->funcs;
  record->np_shutdown = nullptr;
  if (module) FreeLibrary(module);
  record->module = nullptr;
  ReportLoadError(host);
  return 0;
}

void Plg_LibraryGlobalShutdown(PluginHost*, PluginRecord*, PluginDescriptor* record) {
  // NP_Shutdown is code inside the library, so it has to run before FreeLibrary. The table is
  // cleared too, as its pointers lead into the same module.
  if (record->np_shutdown) record->np_shutdown();
  record->np_shutdown = nullptr;
  record->funcs = NPPluginFuncs{};
  record->funcs.size = sizeof record->funcs;
  if (record->module) FreeLibrary(record->module);
  record->module = nullptr;
}
