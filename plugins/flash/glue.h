// The Flash plug-in: its registration as a built-in plug-in of the plug-in
// host, the plug-in functions (instance life, window, streams, events, the
// scripting object) and the instance timer that runs the player in slices.
// One PlatformPlayer per embedded movie; every call into the core goes
// through a protected entry (call_context.h) and allocates from the pools.
//
// Does not: register unless a core is attached (core/core.h and
// core/glue_core.h); nothing in the program attaches one.
//
// Limits: the user-interface thread only. Ticks are 1 ms apart while a
// slice stays under 1201 ms and 1500 ms after a longer one; clocked
// catch-up runs at most 51 list steps a slice.
#pragma once

#include <cstdint>

#include "plugins/npapi.h"
#include "plugins/plugin_host.h"

struct FlashHostHooks;
struct FlashPluginGlobals;
struct PixelSurface;
struct Rect;
class PlatformPlayer;

// What the glue asks of the host beyond the port's calls (host.h): the
// notifying URL requests, the instance timer, the document's base URL,
// the display's pixel format and drawing into the instance's window. The
// production answers go to the plug-in host; tests install their own.
struct FlashGlueHost {
  NPError (*get_url_notify)(NPP npp, const char* url, const char* target, void* notify);
  NPError (*post_url_notify)(NPP npp, const char* url, const char* target, uint32_t length,
                             const char* buffer, uint8_t file, void* notify);
  void (*set_timer)(NPP npp, int32_t ms, void (*callback)(NPP));
  // The interval of the instance's timer; 0 when it has none.
  int32_t (*timer_interval)(NPP npp);
  // A copy of the base URL (free with NPN_MemFree), or null.
  char* (*base_url)(NPP npp);
  // The pixel-format code of the display the instance's frame draws on.
  int32_t (*display_format)(NPP npp);
  void (*blit)(NPP npp, intptr_t target, PixelSurface* surface, const Rect* dest, int32_t sx,
               int32_t sy);
  void (*fill)(NPP npp, intptr_t target, const Rect* rect, uint32_t colour);
  // The engine's plug-in placeholder image of a number (its first frame),
  // or null.
  PixelSurface* (*placeholder)(NPP npp, int32_t number);
};
const FlashGlueHost* Flash_GlueHost();
// Installs a table (copied); null goes back to the plug-in host.
void Flash_SetGlueHost(const FlashGlueHost* host);

// The host hook table this program registers with.
extern const FlashHostHooks kFlashHostHooks;

// Builds the descriptor and registers it: 1 done, 0 when a text could not
// be copied or the host refused.
int Flash_RegisterPlugin(PluginHost* host);

int Flash_GlobalInit(PluginHost* host, PluginRecord* plugin, PluginDescriptor* record);
void Flash_GlobalShutdown(PluginHost* host, PluginRecord* plugin, PluginDescriptor* record);
NPError Flash_New(NPMIMEType type, NPP npp, uint16_t mode, int16_t argc, char* names[],
                  char* values[], NPSavedData* saved);
NPError Flash_SetWindow(NPP npp, NPWindow* window);
NPError Flash_NewStream(NPP npp, NPMIMEType type, NPStream* stream, uint8_t seekable,
                        uint16_t* stream_type);
NPError Flash_DestroyStream(NPP npp, NPStream* stream, NPReason reason);
void Flash_StreamAsFile(NPP npp, NPStream* stream, const char* file_name);
int32_t Flash_WriteReady(NPP npp, NPStream* stream);
int32_t Flash_Write(NPP npp, NPStream* stream, int32_t offset, int32_t length, void* buffer);
int16_t Flash_HandleEvent(NPP npp, void* event);
NPError Flash_GetValue(NPP npp, int32_t variable, void* value);

// The instance timer's callback: one slice of the player.
void Flash_Tick(NPP npp);
// Sets the timer after a slice of `elapsed` ms; answers elapsed.
int32_t Flash_ScheduleNextTick(NPP npp, int32_t elapsed);
void Flash_SetFrameDue(NPP npp, uint32_t tick);
void Flash_SetFrameInterval(NPP npp, uint32_t ms);
void Flash_AdvanceFrameDue(NPP npp);

// "auto" prefix and level ("LOW" 1, "MEDIUM" 2, "HIGH"/"BEST" 3): 1 when a
// level was found.
int Flash_ParseQuality(const char* text, int32_t* automatic, int32_t* level);
// The display's format code to the player's colour-depth code and frame
// format.
void Flash_DepthForDisplay(int32_t display, int32_t* depth_code, int32_t* frame_format);

// ---- Parameters ----
int Flash_ParseBool(const char* text);
int32_t Flash_HexPair(const char* two);
// Applies an element's argument list; *movie_url gets the value of the
// movie entry to request, else stays as it was.
void Flash_ApplyParameters(PlatformPlayer* player, int32_t count, const char* const* names,
                           const char* const* values, FlashPluginGlobals* globals,
                           const char** movie_url);

// ---- Input ----
// The engine's event as the core's key record; the code stays 0 for keys
// the player never gets.
void Flash_KeyToCore(const void* event, struct FlashCoreKey* key);

// ---- Scripting (variable 100) ----
struct PluginScriptTable;
const PluginScriptTable* Flash_ScriptTable();

// ---- URL requests ----
// The POST buffer of a request: the header lines, a blank line, the body.
// Null when the content type holds a line break or NUL (nothing is sent);
// a new pool block otherwise, its length in *length.
char* Flash_BuildPostBuffer(const char* content_type, int amf, const void* data,
                            int32_t data_length, int32_t* length);
