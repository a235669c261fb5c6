// The plug-in host in a running engine: one host per engine instance, made
// by a set-up step of the instance, with its environment over the engine's
// loader, frames, platform tables and message queue; the object host the
// HTML handling asks; the loader the browser core's discovery uses.
//
// Limits: a library plug-in's window is a host window that passes paint,
// pen and key input to the plug-in's event function (no bare native window
// is handed out). Requests and object data are loads of their own, not
// page load records: they do not count in the page's progress.
#pragma once

#include <cstdint>

struct EngineInstance;
struct PluginHost;
struct PluginInstance;
class CPluginList;

// Installs the host for the process: instances made from now on get one.
void Plg_InstallEngineHost();
void Plg_RemoveEngineHost();

// The shell's message box, owned by its main frame (null: a box of no
// owner): a library plug-in that cannot be loaded is reported in it.
using PluginMessageBoxFn = int (*)(const char16_t* text, const char16_t* caption, uint32_t style);
void Plg_SetMessageBoxHook(PluginMessageBoxFn hook);

// The shell's side of an engine instance's host, once the instance is made:
// the loading callbacks discovery runs (the built-in plug-ins, the
// libraries of the plug-ins folder, the list, the type handling). 1, or 0
// when the instance has no host (discovery then finds nothing).
int Plg_InitShellHost(EngineInstance* engine);
// Before the instance ends: its plug-in instances end and the list lets
// its libraries go; the callbacks go with the last shell host.
void Plg_TermShellHost(EngineInstance* engine);

// navigator.plugins.refresh(reload): with reload nonzero every view in
// which an instance lives is loaded again, so that its objects start anew
// with the plug-ins as they are now; with 0 nothing happens.
void Plg_ReloadPluginViews(PluginHost* host, int reload);

// The host of an engine instance, or null.
PluginHost* Plg_HostOf(EngineInstance* engine);
// The shell's plug-in list of an engine instance (built by discovery), or
// null.
CPluginList* Plg_PluginListOf(EngineInstance* engine);

// The instance's window (when it has one) takes the keyboard focus: 1, or
// 0 for an instance without a window.
int Plg_FocusInstanceWindow(PluginInstance* instance);

struct FrameRecord;
struct Rect;
// Whether the instance shows in its frame's view: 1 when its rectangle (view
// coordinates) meets rect, or the whole view when rect is null, with the
// common part in out; 0 for an instance whose window is hidden, unplaced or
// wholly outside.
int Plg_VisibleInstanceRect(FrameRecord* frame, const PluginInstance* instance, const Rect* rect,
                            Rect* out);
