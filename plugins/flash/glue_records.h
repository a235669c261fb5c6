// The Flash plug-in's records: its host hook table, its global state in the
// words after the plug-in's registry record, and the data of one instance.
#pragma once

#include <cstdint>

#include "plugins/npapi.h"
#include "plugins/plugin_host.h"

struct FlashPoolSet;
class PlatformPlayer;

// Optional host steps at fixed points of the glue; every entry may be null.
struct FlashHostHooks {
  int (*global_init)(PluginHost* host, PluginRecord* plugin, PluginDescriptor* record);  // 1
  void (*global_term)(PluginHost* host, PluginRecord* plugin, PluginDescriptor* record); // 2
  intptr_t instance_bytes;                                                   // 3: 0 = 24
  int (*new_instance)(NPP npp, const FlashHostHooks* hooks);                 // 4: 0 refuses
  void (*instance_end)(NPP npp, const FlashHostHooks* hooks);                // 5
  int (*event_filter)(NPP npp, PluginEvent* event, int* handled);            // 6: 0 stops it
  int (*event_override)(NPP npp, PluginEvent* event, const FlashHostHooks* hooks);  // 7
  int (*pre_tick)(NPP npp, const FlashHostHooks* hooks);                     // 8: 0 skips
  int (*tick_override)(NPP npp, const FlashHostHooks* hooks);                // 9
  void (*post_tick)(NPP npp, const FlashHostHooks* hooks);                   // 10
  int32_t (*tick_duration)(NPP npp, int32_t elapsed, const FlashHostHooks* hooks);  // 11
  int (*key_translation)(NPP npp, PluginEvent* event, void* key_record);     // 12
};

// The plug-in's global state (the words after its registry record's
// private word), reached from an instance under the record's lock.
struct FlashPluginGlobals {
  const FlashHostHooks* hooks;  // set at registration
  void* core_block;             // kFlashCoreBlockBytes, zero-filled, the core's contents
  FlashPoolSet* pool_set;       // every allocation of the core
  int32_t created;              // instances started since the last global init
  int32_t finished;             // instances ended since then
  uint32_t initialised;         // 1 after a complete global init
  int32_t browser_minor;        // the browser's minor plug-in interface version
  int32_t unused;
  uint32_t live_connect;        // a true "swliveconnect" parameter was seen
  uint32_t failed;              // out of memory or torn down: no new players
  uint32_t frame_due;           // engine tick (31 bits) of the next clocked step; 0 none
  uint32_t frame_interval;      // ms between clocked steps
};

// The registration's whole record: the descriptor, then the globals.
struct FlashPluginDescriptor {
  PluginDescriptor base;
  FlashPluginGlobals globals;
};

// Instance states.
enum : int32_t {
  FLASH_INSTANCE_RUNNING = 1,
  FLASH_INSTANCE_ENDED = 2,
};

// One embedded movie's data (NPP.pdata).
struct FlashInstanceData {
  const FlashHostHooks* hooks;  // copy of the table pointer
  PlatformPlayer* player;       // null until made and after the end
  FlashPoolSet* pool_set;       // the registration's, made current at each entry
  int32_t state;                // FLASH_INSTANCE_*
  uint32_t stream_length;       // total length the last write-ready saw; 0 unknown
  uint32_t last_housekeeping;   // engine tick of the last housekeeping call
};
