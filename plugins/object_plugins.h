// What the HTML handling asks of the plug-in host about embedded objects:
// which enabled plug-in shows an object, and the loads that become a
// plug-in's data stream. The plug-in host installs one PluginObjectHost;
// until it does, no object has a plug-in (OBJECT and APPLET show their
// content, EMBED an empty box), no data stream is started and no instance
// is made.
#pragma once

#include <cstdint>

#include "net/load_jobs.h"
#include "style/layout/box_services.h"
#include "style/layout/replaced_boxes.h"

struct PageObject;
struct ObjectParamList;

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
  // Creates the instance of the embed record at width x height with the
  // element's arguments: 1 made (*window its native window, or 0), 0 out
  // of memory, -1 no instance.
  int (*create_instance)(void* context, PageObject* page, intptr_t embed_record,
                         const ObjectParamList* arguments, int32_t width, int32_t height,
                         intptr_t* window);
  // The element's boxes went: its instance's window is hidden until its
  // box is drawn again.
  void (*hide_window)(void* context, PageObject* page, intptr_t embed_record);
  // The element went (or shows something else now): its instance ends with
  // its streams; a later build makes a new one.
  void (*destroy_instance)(void* context, PageObject* page, intptr_t embed_record);
  // A command (query 0) or query (query 1) to the element's instance
  // (Plg_InstanceCall's answers; -5 without an instance).
  int32_t (*instance_call)(void* context, PageObject* page, intptr_t embed_record, int query,
                           int32_t code, intptr_t argument);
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

inline void Plg_HideObjectWindow(PageObject* page, intptr_t embed_record) {
  const PluginObjectHost* h = Plg_ObjectHostSlot();
  if (h && h->hide_window) h->hide_window(h->context, page, embed_record);
}

inline void Plg_DestroyObjectInstance(PageObject* page, intptr_t embed_record) {
  const PluginObjectHost* h = Plg_ObjectHostSlot();
  if (h && h->destroy_instance) h->destroy_instance(h->context, page, embed_record);
}

inline int32_t Plg_CallObjectInstance(PageObject* page, intptr_t embed_record, int query,
                                      int32_t code, intptr_t argument) {
  const PluginObjectHost* h = Plg_ObjectHostSlot();
  return h && h->instance_call
             ? h->instance_call(h->context, page, embed_record, query, code, argument)
             : -5;
}

// The layout's plug-in instance service over the installed host: without
// a host (or its slot) an object gets no instance (-1) and shows an empty
// box.
inline int Plg_CreateBoxInstance(RenderTree* tree, CellRef embed_record, BoxWord* parameters) {
  const PluginObjectHost* h = Plg_ObjectHostSlot();
  if (!h || !h->create_instance) return -1;
  intptr_t window = 0;
  const int made = h->create_instance(
      h->context, static_cast<PageObject*>(tree->page), static_cast<intptr_t>(embed_record),
      reinterpret_cast<const ObjectParamList*>(parameters[PLUGIN_ARGUMENTS]),
      int32_t(parameters[PLUGIN_WIDTH]), int32_t(parameters[PLUGIN_HEIGHT]), &window);
  if (made == 1) parameters[PLUGIN_WINDOW] = window;
  return made;
}
inline void Plg_FillObjectBoxServices(LayoutServices* services) {
  services->createPluginInstance = Plg_CreateBoxInstance;
}
