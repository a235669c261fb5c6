// The native window a running plug-in instance draws in, as the plug-in
// host answers it. The host installs its answer once it runs instances;
// until then no instance has a window.
#pragma once

using PluginInstanceWindowFn = void* (*)(void* instance);

inline PluginInstanceWindowFn& Plg_InstanceWindowSlot() {
  static PluginInstanceWindowFn fn = nullptr;
  return fn;
}
// Installing null removes the host's answer.
inline void Plg_InstallInstanceWindow(PluginInstanceWindowFn fn) { Plg_InstanceWindowSlot() = fn; }

// The instance's native window; null without a host or an instance.
inline void* Plg_GetInstanceWindow(void* instance) {
  PluginInstanceWindowFn fn = Plg_InstanceWindowSlot();
  return fn != nullptr && instance != nullptr ? fn(instance) : nullptr;
}
