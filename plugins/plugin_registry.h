// What the script bindings read of the plug-in registry: the registered
// plug-ins in registry order and their MIME types. The plug-in host fills
// one PluginRegistryAccess and hands it to the script host at attach (the
// plug-in host word); without one there are no plug-ins.
//
// Records are the plug-in host's (a plug-in or a MIME-type record), named by
// an opaque word that is 0 for none. Names and types compare exactly.
#pragma once

#include <cstdint>

#include "plugins/npapi.h"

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

  // Script members of the plug-in an "object" or "embed" element shows
  // (the page and the element's node). Answers: 0 done; -5 no such member
  // or no plug-in; -2 the plug-in is still starting (the script waits and
  // asks again); -3 the script ends quietly; -6 it fails; any other code
  // the plug-in gave ends it.
  // A member: *is_method 1 for a method; a property's value is read into
  // *value (release it with Plg_FreeScriptValue).
  int32_t (*Plg_GetScriptMember)(void* registry, void* page, intptr_t node, const char* name,
                                 int32_t* is_method, PluginScriptValue* value);
  int32_t (*Plg_CallScriptMethod)(void* registry, void* page, intptr_t node, const char* name,
                                  int32_t argc, const char* const* argv,
                                  PluginScriptValue* result);
  // Sets a property from a text (-5 when the name is no property).
  int32_t (*Plg_PutScriptMember)(void* registry, void* page, intptr_t node, const char* name,
                                 const char* value);
  void (*Plg_FreeScriptValue)(void* registry, PluginScriptValue* value);

  // Texts of a record, "" for none; valid until the registry changes.
  // A plug-in's PLUGIN_TEXT_* (its file name is the library's, "" for a
  // built-in one) and a MIME type's MIME_TYPE_TEXT_*.
  const char* (*Plg_PluginText)(void* registry, intptr_t plugin, int32_t which);
  const char* (*Plg_MimeTypeText)(void* registry, intptr_t type, int32_t which);
  // The plug-in that handles a MIME type, 0 while the type is disabled.
  intptr_t (*Plg_PluginOfType)(void* registry, intptr_t type);
  // Looks for plug-ins again when reload is nonzero: the records are read
  // again (enabled types and the shell's list); 0 returns at once.
  void (*Plg_Rescan)(void* registry, int32_t reload);

  // What a script member of an element's plug-in is, without reading it
  // (an attribute query comes before every write): 1 a method, 0 a
  // property; -5 and -2 as for Plg_GetScriptMember, -6 when the members
  // could not be asked for.
  int32_t (*Plg_ScriptMemberKind)(void* registry, void* page, intptr_t node, const char* name);
};

enum : int32_t { PLUGIN_TEXT_NAME = 0, PLUGIN_TEXT_DESCRIPTION = 1, PLUGIN_TEXT_FILENAME = 2 };
enum : int32_t {
  MIME_TYPE_TEXT_TYPE = 0,
  MIME_TYPE_TEXT_SUFFIXES = 1,
  MIME_TYPE_TEXT_DESCRIPTION = 2
};
