// What the built-in plug-ins ask the host about their instance, by NPP:
// its frame, engine, window, document and base URLs, applied settings,
// document character set, its plug-in's registry record, a stream's load,
// and the instance view's platform operations for fonts, text, fills,
// blits and window updates.
//
// Does not: keep anything. Every answer is the host's own (no reference
// added); a query for an NPP that is no live instance answers null, 0 or
// -1 and the platform operations then do nothing.
//
// One user-interface thread, inside calls into the plug-in or its timer.
#pragma once

#include <cstdint>

#include "base/region.h"
#include "base/strings.h"
#include "device/ui/gdi.h"
#include "net/load_jobs.h"
#include "plugins/npapi.h"

struct CPluginHostWnd;
struct CQZ3Font;
struct EngineInstance;
struct FrameRecord;
struct PixelSurface;
struct PluginDescriptor;

FrameRecord* Plg_GetInstanceFrame(NPP npp);
// The engine of the instance's frame (of its host before it has a frame).
EngineInstance* Plg_GetEngineInstance(NPP npp);
// The instance's port window; null none.
CPluginHostWnd* Plg_GetInstanceNativeWindow(NPP npp);
StrAtom Plg_GetDocumentUrlAtom(NPP npp);
// The document's explicit base, else the URL it was loaded from.
StrAtom Plg_GetBaseUrlAtom(NPP npp);
// The engine's applied setting values (indexed by setting id); null none.
const intptr_t* Plg_GetAppliedSettings(NPP npp);
// The document's character set id; -1 without a document.
int32_t Plg_GetDocumentCharset(NPP npp);
// The registry record of the instance's plug-in (its private words
// included), held until the unlock.
PluginDescriptor* Plg_LockPluginRecord(NPP npp);
void Plg_UnlockPluginRecord(NPP npp);
// The load a stream of the instance reads; null when it has none.
LoadHandle Plg_GetStreamLoadHandle(NPP npp, NPStream* stream);

// The URL of the object element's data stream (up to a '#') and its
// fragment (the text after it, null without one): 0, -5 when the element
// has no data stream, -6 out of memory.
int32_t Plg_GetObjectDataUrl(NPP npp, StrAtom* url, StrAtom* fragment);

// The object box's computed "width" and "height": for each, the kind (1
// automatic, also without a value; 2 pixels; 3 percent), the number (pixels
// and percent only, else 0) and the code of its declaration's level (0-3,
// 3 without a value). 0, or -5 when the instance has no laid-out box.
struct PluginSizeStyle {
  int32_t kind, value, code;
};
int32_t Plg_GetObjectSizeStyle(NPP npp, PluginSizeStyle* width, PluginSizeStyle* height);

// Declares the object element's "width" and "height" in its style
// attribute: kind 0 leaves that side alone, 1 "auto", 2 the number in
// pixels, 3 the number in percent. The result of the last declaration
// made (0 when none): -5 when the instance has no element in a page.
int32_t Plg_SetObjectSizeStyle(NPP npp, int32_t width_kind, int32_t width_value,
                               int32_t height_kind, int32_t height_value);

// The platform operations of the instance's view, arguments unchanged
// (the drawing operations' first word is one the port ignores).
void Plg_ReleaseFont(NPP npp, CQZ3Font* font);
void Plg_DrawText(NPP npp, intptr_t ignored, HDC dc, CQZ3Font* font, const uint8_t* text,
                  int32_t length, int32_t charset, int32_t x, int32_t y, int32_t width,
                  int32_t height, uint32_t colour);
void Plg_FillRect(NPP npp, intptr_t ignored, HDC dc, const Rect* rect, uint32_t colour);
void Plg_BlitSurface(NPP npp, intptr_t ignored, HDC dc, PixelSurface* surface, const Rect* dest,
                     int32_t sx, int32_t sy);
void Plg_InvalidateRect(NPP npp, CPluginHostWnd* window, const Rect* rect);
void Plg_UpdateWindow(NPP npp, CPluginHostWnd* window);

// A native font for the instance's window (service 14): the first family
// of the comma-separated list the view's font table serves (else its
// default) at the description's size; null without a window. The font
// the view's table already keeps for that entry when it has one (the
// same font on every call), else a new one. The caller may release either
// with Plg_ReleaseFont: a kept font stays.
CQZ3Font* Plg_GetPluginFont(NPP npp, const char* families, const void* description,
                            int32_t charset);
