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
class CPluginList;

// Installs the host for the process: instances made from now on get one.
void Plg_InstallEngineHost();
void Plg_RemoveEngineHost();

// The host of an engine instance, or null.
PluginHost* Plg_HostOf(EngineInstance* engine);
// The shell's plug-in list of an engine instance (built by discovery), or
// null.
CPluginList* Plg_PluginListOf(EngineInstance* engine);
