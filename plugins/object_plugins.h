// What the HTML handling asks of the plug-in host about embedded objects:
// which enabled plug-in shows an object, and the loads that become a
// plug-in's data stream. The plug-in host installs one PluginObjectHost;
// until it does, no object has a plug-in (OBJECT and APPLET show their
// content, EMBED an empty box) and no data stream is started.
#pragma once

#include <cstdint>

#include "net/loader.h"

struct PageObject;

struct PluginObjectHost {
  void* context;  // handed back to every slot
  // The enabled plug-in for an object, looked up by class id first (type
  // entry 0), then by MIME type (type entry set), then by the URL's suffix;
  // each span may be null. 0 none.
  intptr_t (*find_plugin)(void* context, const char* type, int32_t type_length,
                          const char* class_id, int32_t class_id_length, const char* url,
                          int32_t url_length, intptr_t* type_entry);
  // Starts the load of the data URL (resolved against the base) as the
  // plug-in's stream of the embed record: 0, -6 out of memory, -8 other
  // failure.
  int32_t (*load_object_data)(void* context, PageObject* page, StrAtom base, const char* url,
                              int32_t length, int32_t type, intptr_t embed_record,
                              LoadHandle* load);
  // Makes an existing load the plug-in's stream.
  int32_t (*stream_frame_load)(void* context, PageObject* page, StrAtom url, LoadHandle load,
                               intptr_t embed_record);
};

// The installed host (null: none); installing null removes it.
inline const PluginObjectHost*& Plg_ObjectHostSlot() {
  static const PluginObjectHost* host = nullptr;
  return host;
}
inline void Plg_InstallObjectHost(const PluginObjectHost* host) { Plg_ObjectHostSlot() = host; }

inline intptr_t Plg_FindPlugin(const char* type, int32_t type_length, const char* class_id,
                               int32_t class_id_length, const char* url, int32_t url_length,
                               intptr_t* type_entry) {
  *type_entry = 0;
  const PluginObjectHost* h = Plg_ObjectHostSlot();
  return h && h->find_plugin ? h->find_plugin(h->context, type, type_length, class_id,
                                              class_id_length, url, url_length, type_entry)
                             : 0;
}

inline int32_t Plg_LoadObjectData(PageObject* page, StrAtom base, const char* url, int32_t length,
                                  int32_t type, intptr_t embed_record, LoadHandle* load) {
  *load = nullptr;
  const PluginObjectHost* h = Plg_ObjectHostSlot();
  return h && h->load_object_data
             ? h->load_object_data(h->context, page, base, url, length, type, embed_record, load)
             : -8;
}

inline int32_t Plg_StreamFrameLoad(PageObject* page, StrAtom url, LoadHandle load,
                                   intptr_t embed_record) {
  const PluginObjectHost* h = Plg_ObjectHostSlot();
  return h && h->stream_frame_load ? h->stream_frame_load(h->context, page, url, load, embed_record)
                                   : -8;
}
