// The three exports of appletplug.dll.
#include "appletplug/applet_plugin.h"

// Gives the entries C linkage and default visibility, so a loader can find them by their plain,
// unmangled names.
#define APPLET_EXPORT extern "C" __attribute__((visibility("default")))

APPLET_EXPORT NPError NP_GetEntryPoints(NPPluginFuncs* funcs) {
  return Applet_GetEntryPoints(funcs);
}

APPLET_EXPORT NPError NP_Initialize(NPNetscapeFuncs* browser) {
  return Applet_Initialize(browser);
}

APPLET_EXPORT NPError NP_Shutdown() {
  return Applet_Shutdown();
}
