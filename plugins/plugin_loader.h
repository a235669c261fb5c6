// What the browser core's plug-in discovery needs of the plug-in host: the
// built-in plug-ins' registration, loading a plug-in library by its path,
// and building the list of the registered plug-ins. The plug-in host
// installs one PluginLoader; without one, discovery finds nothing.
#pragma once

#include <cstdint>

struct EngineInstance;

struct PluginLoader {
  void* context;
  // The built-in MNG, Flash and SVG plug-ins (the SVG one takes the font
  // service); 1 when they took.
  int (*register_builtins)(void* context, EngineInstance* engine, const void* font_service);
  // Loads the library at a device path as a plug-in; 1 when it took.
  int (*load_library)(void* context, EngineInstance* engine, const char16_t* path);
  // Builds the list of the registered plug-ins.
  void (*build_list)(void* context, EngineInstance* engine);
  // Plg_SetTypeHandling: the handling mode of a MIME type id (0: the
  // documents go to the handler the type had before a plug-in took it).
  void (*set_type_handling)(void* context, EngineInstance* engine, int32_t type_id, int32_t mode);
};

// The installed loader, null for none (one per process).
inline const PluginLoader*& Plg_LoaderSlot() {
  static const PluginLoader* loader = nullptr;
  return loader;
}
inline void Plg_SetLoader(const PluginLoader* loader) { Plg_LoaderSlot() = loader; }
inline const PluginLoader* Plg_GetLoader() { return Plg_LoaderSlot(); }

// The Flash plug-in's registration, called at discovery after the other
// built-ins; null while no player core is attached (the Flash module sets
// it as a core attaches).
struct PluginHost;
using PluginBuiltinRegistrar = int (*)(PluginHost* host);
inline PluginBuiltinRegistrar& Plg_FlashRegistrarSlot() {
  static PluginBuiltinRegistrar registrar = nullptr;
  return registrar;
}
