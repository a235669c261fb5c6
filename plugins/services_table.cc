// The browser's private services table (NPN_GetValue variable 101): the
// document and base URLs, proxy settings, the platform table, stream data,
// the instance timer, the plug-in's private word and fonts.

#include <cstring>

#include "base/mem.h"
#include "plugins/instance_queries.h"
#include "plugins/plugin_host.h"

namespace {

// Applied engine settings the proxy services read.
enum : int32_t {
  kSettingNoProxyHosts = 105,
  kSettingHttpProxyPort = 116,
  kSettingHttpsProxyPort = 117,
  kSettingProxyHost = 118,
  kSettingHttp11OverProxy = 137,
  kSettingUseProxy = 140,
};

// Null when the host knows no such instance; the services below test for it before touching the
// instance.
PluginInstance* Of(NPP npp) {
  return Plg_InstanceOfNpp(npp);
}

// A NUL-terminated copy the caller frees with NPN_MemFree.
char* Copy(const std::string& text) {
  // The extra byte is the terminator, which c_str supplies, so the copy needs no separate write.
  auto* copy = static_cast<char*>(Mem_Alloc(int32_t(text.size() + 1)));
  if (!copy) return nullptr;
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

char* CopyDocumentUrl(NPP npp) {
  PluginInstance* i = Of(npp);
  // An unknown instance, an empty URL and a failed allocation all come back as null.
  return i && !i->document_url.empty() ? Copy(i->document_url) : nullptr;
}

char* CopyBaseUrl(NPP npp) {
  PluginInstance* i = Of(npp);
  if (!i) return nullptr;
  PluginHost* h = i->host;
  // The engine's base URL wins; the document's own URL stands in when the hook is not set or
  // returns nothing.
  const std::string base = h->env.base_url ? h->env.base_url(h->env.context, i) : std::string();
  const std::string& url = base.empty() ? i->document_url : base;
  return url.empty() ? nullptr : Copy(url);
}

std::string Text(NPP npp, int32_t id) {
  PluginInstance* i = Of(npp);
  // The hook is optional, so a host without it reads as having empty settings, just as an unknown
  // instance does.
  if (!i || !i->host->env.applied_text) return std::string();
  return i->host->env.applied_text(i->host->env.context, id);
}

intptr_t Number(NPP npp, int32_t id) {
  PluginInstance* i = Of(npp);
  if (!i || !i->host->env.applied_setting) return 0;
  return i->host->env.applied_setting(i->host->env.context, id);
}

char* CopyProxyHost(NPP npp) {
  // The instance is tested here because Text gives an empty string in both cases: an unknown
  // instance yields null, while an unset host yields an empty copy that the caller still has to
  // free.
  return Of(npp) ? Copy(Text(npp, kSettingProxyHost)) : nullptr;
}
char* CopyNoProxyHosts(NPP npp) {
  return Of(npp) ? Copy(Text(npp, kSettingNoProxyHosts)) : nullptr;
}
int32_t UseProxy(NPP npp) {
  // Only the low byte counts: a stored 0x100 reads as 0.
  return int32_t(Number(npp, kSettingUseProxy) & 0xFF);
}
int32_t HttpProxyPort(NPP npp) {
  return int32_t(Number(npp, kSettingHttpProxyPort));
}
int32_t HttpsProxyPort(NPP npp) {
  return int32_t(Number(npp, kSettingHttpsProxyPort));
}
int32_t Http11OverProxy(NPP npp) {
  return int32_t(Number(npp, kSettingHttp11OverProxy) & 0xFF);
}

void* PlatformTable(NPP npp) {
  PluginInstance* i = Of(npp);
  if (!i || !i->host->env.platform_table) return nullptr;
  return i->host->env.platform_table(i->host->env.context, i);
}

PluginStream* StreamOf(PluginInstance* i, NPStream* np) {
  // The plug-in's pointer is accepted only if it points to itself and its record is one of the
  // host's live streams. The record is compared as an address and not followed until the list has
  // confirmed it.
  if (!i || !np || np->ndata != np) return nullptr;
  for (auto& s : i->host->streams)
    if (s.get() == np->record && s->np.get() == np) return s.get();
  return nullptr;
}

const void* LockStreamData(NPP npp, NPStream* np, int32_t* length) {
  *length = 0;
  PluginStream* s = StreamOf(Of(npp), np);
  // A stream read through a job reference has no load handle: the job's
  // buffer holds only its unread bytes, never all that was received.
  if (!s || !s->source || s->source->ReadsThroughJob()) return nullptr;
  const uint8_t* data = s->source->Lock(0);
  if (data) *length = s->source->Received();
  return data;
}

void UnlockStreamData(NPP npp, NPStream* np) {
  // The stream is looked up again and not remembered from the lock, so an unlock after the stream
  // has gone does nothing.
  PluginStream* s = StreamOf(Of(npp), np);
  if (s && s->source) s->source->Unlock();
}

// An instance has one timer, so a second call replaces the callback and the due time of the first.
// The result is the current tick count, or 0 when the instance or the clock is missing.
uint32_t SetTimer(NPP npp, int32_t interval, void (*callback)(NPP)) {
  PluginInstance* i = Of(npp);
  if (!i || !i->host->env.ticks) return 0;
  const uint32_t now = i->host->env.ticks(i->host->env.context);
  i->timer = callback;
  // A negative interval counts as 0 and is due at once. At tick 5000 an interval of 100 gives
  // 5100; the unsigned sum wraps with the tick counter.
  i->timer_interval = interval < 0 ? 0 : interval;
  i->timer_due = now + uint32_t(i->timer_interval);
  // The engine may have reckoned its sleep before this timer existed.
  if (i->host->env.wake) i->host->env.wake(i->host->env.context);
  return now;
}

void ClearTimer(NPP npp) {
  // Dropping the callback is what disarms the timer; the interval and due time keep their old
  // values.
  if (PluginInstance* i = Of(npp)) i->timer = nullptr;
}

intptr_t PrivateWord(NPP npp) {
  PluginInstance* i = Of(npp);
  // The word belongs to the descriptor, so all instances of one plug-in read the same value.
  return i && i->plugin ? i->plugin->descriptor->private_word : 0;
}

void* PluginFont(NPP npp, const char* families, const void* description, int32_t charset) {
  return Plg_GetPluginFont(npp, families, description, charset);
}

// The first word is the table's size in bytes, 128 with 8-byte words, and the other 15 are
// function addresses. Plug-ins pick a slot by position and cast it back to a function type, so
// reordering slots or changing a signature breaks callers without any compile error.
const intptr_t kServices[16] = {
    intptr_t(sizeof(intptr_t) * 16),
    reinterpret_cast<intptr_t>(CopyDocumentUrl),
    reinterpret_cast<intptr_t>(CopyBaseUrl),
    reinterpret_cast<intptr_t>(CopyProxyHost),
    reinterpret_cast<intptr_t>(CopyNoProxyHosts),
    reinterpret_cast<intptr_t>(UseProxy),
    reinterpret_cast<intptr_t>(HttpProxyPort),
    reinterpret_cast<intptr_t>(HttpsProxyPort),
    reinterpret_cast<intptr_t>(Http11OverProxy),
    reinterpret_cast<intptr_t>(PlatformTable),
    reinterpret_cast<intptr_t>(LockStreamData),
    reinterpret_cast<intptr_t>(UnlockStreamData),
    reinterpret_cast<intptr_t>(SetTimer),
    reinterpret_cast<intptr_t>(ClearTimer),
    reinterpret_cast<intptr_t>(PrivateWord),
    reinterpret_cast<intptr_t>(PluginFont),
};

}  // namespace

const intptr_t* Plg_ServicesTable() {
  return kServices;
}
