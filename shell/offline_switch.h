// Offline browsing: the switch between fetching online and serving pages
// only from what is stored. Going offline makes every load cache-only and
// sets the engine's fetch mode to offline browsing; going online gives the
// loads back the "CacheMode" preference and the fetch mode online. While
// offline, applying the preferences leaves the cache mode alone.
//
// With the Auto-Cruise manager made, going offline also serves the saved
// pages (their index is read) and going online empties that index again.
#pragma once

#include <cstdint>

struct EngineInstance;

// The cache mode of every load while offline browsing is on.
inline constexpr int32_t kShellOfflineCacheMode = 0x600;

// Switches the engine: `offline` nonzero to offline browsing, 0 online.
// 1; nothing but the answer without an engine.
int Shell_SetOfflineBrowsing(EngineInstance* engine, int offline);
// 1 while the engine's fetch mode is offline browsing.
int Shell_IsOfflineBrowsing(const EngineInstance* engine);
