// Plug-in libraries: their registration from the version block (read from
// the file, the library is not run), and loading them for their instances.
//
// Limits: the strings are read from the table "040904e4" only; a library
// that keeps them under another language registers with empty texts and no
// usable type.
#pragma once

#include <cstdint>
#include <string>

struct PluginHost;
struct PluginRecord;
struct PluginDescriptor;

// What a library's version block says of it (UTF-8).
struct PluginLibraryInfo {
  std::string path;  // the device path
  std::string product_name, file_description, mime_types, file_extents, file_open_name;
};

// 1 read, 0 no library file or no version block.
int Plg_ReadLibraryInfo(PluginLibraryInfo* info, const char16_t* path);
// Registers the library at a device path: 1 registered, 0 not.
int Plg_RegisterLibraryPlugin(PluginHost* host, const char16_t* path);
// The global init and shutdown of every library plug-in: load the library,
// NP_GetEntryPoints and NP_Initialize; NP_Shutdown and unload.
int Plg_LibraryGlobalInit(PluginHost* host, PluginRecord* plugin, PluginDescriptor* record);
void Plg_LibraryGlobalShutdown(PluginHost* host, PluginRecord* plugin, PluginDescriptor* record);
