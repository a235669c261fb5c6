// What the script bindings read of the plug-in registry: the registered
// plug-ins in registry order and their MIME types. The plug-in host fills
// one PluginRegistryAccess and hands it to the script host at attach (the
// plug-in host word); without one there are no plug-ins.
//
// Records are the plug-in host's (a plug-in or a MIME-type record), named by
// an opaque word that is 0 for none. Names and types compare exactly.
#pragma once

#include <cstdint>

struct PluginRegistryAccess {
  void* registry;  // the plug-in host's registry, first argument of every call
  // The index-th plug-in, or 0.
  intptr_t (*Plg_PluginAt)(void* registry, int32_t index);
  // The first plug-in whose name is the given text, or 0.
  intptr_t (*Plg_FindPluginByName)(void* registry, const char* name, int32_t length);
  // The index-th MIME type of a plug-in, or 0.
  intptr_t (*Plg_PluginMimeTypeAt)(void* registry, intptr_t plugin, int32_t index);
  // The plug-in's MIME type of that type text, or 0.
  intptr_t (*Plg_FindPluginMimeType)(void* registry, intptr_t plugin, const char* type,
                                     int32_t length);
  // The index-th MIME type over all plug-ins in plug-in order, or 0.
  intptr_t (*Plg_MimeTypeAt)(void* registry, int32_t index);
  // The first plug-in's MIME type of that type text, or 0.
  intptr_t (*Plg_FindMimeType)(void* registry, const char* type, int32_t length);
};
