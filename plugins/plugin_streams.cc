// Plug-in data streams: each stream runs NPP_NewStream, WriteReady/Write
// pairs (or a temporary file), NPP_StreamAsFile and NPP_DestroyStream, one
// step per service pass, paced by what the plug-in says it can take.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <new>

#include "plugins/plugin_host.h"

namespace {

constexpr int32_t kIdle = 0x7FFFFFFF;
// While the headers are not in, or the plug-in takes no bytes, the stream
// asks again after this long instead of spinning the engine.
constexpr int32_t kPollMs = 10;
constexpr const char* kUnknownType = "application/x-unknown-content-type";

NPPluginFuncs& Funcs(PluginStream* s) {
  return s->instance->plugin->descriptor->funcs;
}

bool OpenTempFile(PluginHost* host, PluginStream* s) {
  if (!host->env.make_temp_file ||
      !host->env.make_temp_file(host->env.context, &s->temp_device_name, &s->temp_host_path))
    return false;
  s->temp_fd = ::open(s->temp_host_path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
  if (s->temp_fd < 0) {
    ::unlink(s->temp_host_path.c_str());
    s->temp_host_path.clear();
    return false;
  }
  return true;
}

bool WriteTemp(PluginStream* s, const uint8_t* data, int32_t n) {
  if (s->temp_fd < 0) return false;
  int32_t done = 0;
  while (done < n) {
    const ssize_t w = ::write(s->temp_fd, data + done, size_t(n - done));
    if (w <= 0) return false;
    done += int32_t(w);
  }
  return true;
}

void CloseTempFile(PluginStream* s) {
  if (s->temp_fd >= 0) ::close(s->temp_fd);
  s->temp_fd = -1;
}

// The file of a stream that did not finish goes with it.
void DeleteTempFile(PluginStream* s) {
  CloseTempFile(s);
  if (!s->temp_host_path.empty()) ::unlink(s->temp_host_path.c_str());
  s->temp_host_path.clear();
}

// A finished stream's file stays while its page lasts: the plug-in may
// read it after NPP_DestroyStream.
void KeepTempFile(PluginHost* host, PluginStream* s) {
  CloseTempFile(s);
  if (s->temp_host_path.empty()) return;
  try {
    host->kept_files.emplace_back(s->page, s->temp_host_path);
  } catch (const std::bad_alloc&) {
    ::unlink(s->temp_host_path.c_str());  // not kept: not left behind either
  }
  s->temp_host_path.clear();
}

NPReason ReasonOf(PluginStream* s) {
  if (s->stopped) return NPRES_USER_BREAK;
  switch (s->source ? s->source->EndState() : 2) {
    case 3:
      return NPRES_USER_BREAK;
    case 1:
      return NPRES_DONE;
    default:
      return NPRES_NETWORK_ERR;
  }
}

// State 0: the instance, the headers and the start answer.
int32_t Waiting(PluginHost* host, PluginStream* s) {
  PluginInstance* instance = s->instance;
  if (!instance) return kIdle;
  if (instance->flags & PLUGIN_INSTANCE_REFUSED) {
    s->state = STREAM_FAILED;
    return 0;
  }
  const int ready = s->source->HeadersReady();
  if (ready < 0) {
    s->state = STREAM_CLOSED;
    return kIdle;
  }
  if (ready == 0) return kPollMs;
  const char* type = s->source->TypeText();
  s->mime = type ? type : kUnknownType;
  if (!instance->plugin) {
    PluginTypeEntry* entry = nullptr;
    PluginRecord* plugin = instance->chosen;
    if (!plugin) plugin = Plg_FindPlugin(host, s->mime.data(), int32_t(s->mime.size()), nullptr, 0,
                                         nullptr, 0, &entry);
    if (!plugin) {
      s->state = STREAM_FAILED;
      return 0;
    }
    const int32_t started = Plg_StartInstance(host, plugin, entry, instance);
    if (started == -2) return kIdle;
    if (started != 0) {
      s->state = STREAM_FAILED;
      return 0;
    }
    if (host->env.invalidate) host->env.invalidate(host->env.context, instance);
  }
  if (!(instance->flags & PLUGIN_INSTANCE_STARTED)) return kIdle;
  try {
    s->np = std::make_unique<NPStream>();
  } catch (const std::bad_alloc&) {
    s->state = STREAM_FAILED;
    return 0;
  }
  s->url = s->source->Url();
  s->state = STREAM_NEW;
  *s->np = NPStream{};
  s->np->ndata = s->np.get();
  const int32_t total = s->source->TotalLength();
  s->np->end = total > 0 ? uint32_t(total) : 0;
  s->np->notifyData = s->notify_data;
  s->np->host = host;
  s->np->record = s;
  NPError answer = NPERR_GENERIC_ERROR;
  uint16_t type_out = NP_NORMAL;
  if (Funcs(s).newstream) {
    PluginCallContext call;
    Plg_BeginInstanceCall(instance, s, &call);
    answer = Funcs(s).newstream(&instance->npp, s->mime.data(), s->np.get(), 0, &type_out);
    Plg_EndInstanceCall(&call);
  }
  if (answer != NPERR_NO_ERROR) {
    s->state = STREAM_FAILED;
    return 0;
  }
  s->type = type_out >= NP_NORMAL && type_out <= NP_ASFILEONLY ? type_out : uint16_t(NP_NORMAL);
  // A plug-in that reads through shared job references takes the bytes
  // from the job itself; a full page's own document keeps its load.
  if ((instance->flags & PLUGIN_INSTANCE_JOB_STREAMS) && !(s->object_data && instance->full_page) &&
      !s->source->ShareJob())
    s->state = STREAM_FINISHING;
  return 0;
}

// State 2: one write.
int32_t Deliver(PluginStream* s) {
  PluginInstance* instance = s->instance;
  const int32_t available = s->source->Received() - s->delivered;
  const bool complete = s->source->EndState() != 0;
  if (available <= 0) {
    if (complete) {
      s->state = STREAM_RECEIVED;
      return 0;
    }
    // Every engine pass services the streams, and the network wakes one
    // when bytes come or the load ends: until then there is nothing to ask.
    return kIdle;
  }
  if (s->type == NP_SEEK) {
    // A seekable stream receives no data. Its bytes are passed over so
    // that the stream still reaches its end: counting none would leave it
    // waiting for ever with bytes available.
    s->delivered += available;
    s->source->Consume(available);
    return 0;
  }
  PluginCallContext call;
  Plg_BeginInstanceCall(instance, s, &call);
  int32_t n = available;
  const bool to_plugin = s->type != NP_ASFILEONLY;
  if (to_plugin && Funcs(s).writeready)
    n = std::min(available, Funcs(s).writeready(&instance->npp, s->np.get()));
  if (n <= 0) {
    Plg_EndInstanceCall(&call);
    return kPollMs;  // the plug-in takes nothing now
  }
  const uint8_t* data = s->source->Lock(s->delivered);
  int32_t written = -1;
  if (data) {
    if (to_plugin) {
      written = Funcs(s).write ? Funcs(s).write(&instance->npp, s->np.get(), s->delivered, n,
                                                const_cast<uint8_t*>(data))
                               : n;
      if (written > n) written = n;
      if (s->type == NP_ASFILE && written >= 0 && !WriteTemp(s, data, written)) written = -1;
    } else {
      written = WriteTemp(s, data, n) ? n : -1;
    }
  }
  s->source->Unlock();
  Plg_EndInstanceCall(&call);
  if (written < 0) {
    if (s->state == STREAM_DELIVERING) s->state = STREAM_FINISHING;
    return 0;
  }
  s->delivered += written;
  s->source->Consume(written);
  return 0;
}

}  // namespace

PluginStream* Plg_AddStream(PluginHost* host, void* page, intptr_t element, bool object_data,
                            std::unique_ptr<PluginStreamSource> source,
                            PluginInstance* instance, void* notify_data) {
  try {
    auto s = std::make_unique<PluginStream>();
    s->page = page;
    s->element = element;
    s->object_data = object_data;
    s->source = std::move(source);
    s->instance = instance;
    s->notify_data = notify_data;
    host->streams.push_back(std::move(s));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return host->streams.back().get();
}

void Plg_BindObjectStream(PluginHost* host, PluginInstance* instance) {
  for (auto& s : host->streams)
    if (s->object_data && !s->instance && s->page == instance->page &&
        s->element == instance->element && s->state == STREAM_WAITING)
      s->instance = instance;
}

int32_t Plg_ServiceStream(PluginHost* host, PluginStream* s) {
  for (;;) {
    if (!s->source || s->state == STREAM_DESTROYED || s->state == STREAM_CLOSED) return kIdle;
    switch (s->state) {
      case STREAM_WAITING: {
        const int32_t answer = Waiting(host, s);
        if (answer != 0 || s->state == STREAM_WAITING) return answer;
        continue;
      }
      case STREAM_NEW:
        s->state = STREAM_DELIVERING;
        if ((s->type == NP_ASFILE || s->type == NP_ASFILEONLY) && !OpenTempFile(host, s))
          s->state = STREAM_FINISHING;
        continue;
      case STREAM_DELIVERING:
        return Deliver(s);
      case STREAM_RECEIVED: {
        s->state = STREAM_FINISHING;
        if (s->type == NP_ASFILE || s->type == NP_ASFILEONLY) {
          CloseTempFile(s);
          if (Funcs(s).asfile) {
            PluginCallContext call;
            Plg_BeginInstanceCall(s->instance, s, &call);
            Funcs(s).asfile(&s->instance->npp, s->np.get(), s->temp_host_path.c_str());
            Plg_EndInstanceCall(&call);
          }
        }
        return 0;
      }
      case STREAM_FINISHING: {
        s->state = STREAM_DESTROYED;
        const NPReason reason = ReasonOf(s);
        if (reason == NPRES_NETWORK_ERR && s->source->EndState() == 0) s->source->Abort();
        if (Funcs(s).destroystream) {
          PluginCallContext call;
          Plg_BeginInstanceCall(s->instance, s, &call);
          Funcs(s).destroystream(&s->instance->npp, s->np.get(), reason);
          Plg_EndInstanceCall(&call);
        }
        Plg_StreamLoadDone(host, s, true);
        KeepTempFile(host, s);
        return kIdle;
      }
      case STREAM_FAILED:
        s->state = STREAM_CLOSED;
        s->np.reset();
        DeleteTempFile(s);
        if (s->source->EndState() == 0) s->source->Abort();
        Plg_StreamLoadDone(host, s, true);
        return kIdle;
      default:
        return kIdle;
    }
  }
}

void Plg_CountStreamLoad(PluginHost* host, PluginStream* s) {
  if (s->counted || !s->source || !host->env.count_load) return;
  s->counted = true;
  host->env.count_load(host->env.context, s->page, +1);
}

void Plg_StreamLoadDone(PluginHost* host, PluginStream* s, bool ending) {
  if (!s->counted) return;
  if (!ending && s->source && s->source->EndState() == 0) return;
  s->counted = false;
  if (host->env.count_load) host->env.count_load(host->env.context, s->page, -1);
}

int32_t Plg_ServiceStreams(PluginHost* host) {
  int32_t next = kIdle;
  for (size_t i = 0; i < host->streams.size(); ++i) {
    PluginStream* s = host->streams[i].get();
    next = std::min(next, Plg_ServiceStream(host, s));
    // A load that has ended no longer keeps the view busy, whatever the
    // plug-in still has to read of it (or while its instance waits).
    Plg_StreamLoadDone(host, s, false);
  }
  // Finished streams go; their NPStream blocks are no longer the plug-in's.
  auto& streams = host->streams;
  streams.erase(std::remove_if(streams.begin(), streams.end(),
                               [host](const std::unique_ptr<PluginStream>& s) {
                                 const bool done = s->state == STREAM_DESTROYED ||
                                                   s->state == STREAM_CLOSED;
                                 if (done) {
                                   DeleteTempFile(s.get());
                                   Plg_StreamLoadDone(host, s.get(), true);
                                 }
                                 return done;
                               }),
                streams.end());
  return next;
}

void Plg_CloseStream(PluginHost* host, PluginStream* s) {
  if (s->state == STREAM_CLOSED) return;
  if (s->state >= STREAM_NEW && s->state <= STREAM_FINISHING && s->instance) {
    s->state = STREAM_FINISHING;
    Plg_ServiceStream(host, s);
  }
  s->state = STREAM_FAILED;
  Plg_ServiceStream(host, s);
  s->state = STREAM_CLOSED;
  DeleteTempFile(s);
}

void Plg_DeleteKeptFiles(PluginHost* host, void* page) {
  auto& kept = host->kept_files;
  kept.erase(std::remove_if(kept.begin(), kept.end(),
                            [page](const std::pair<void*, std::string>& file) {
                              if (page && file.first != page) return false;
                              ::unlink(file.second.c_str());
                              return true;
                            }),
             kept.end());
}

void Plg_StopPageStreams(PluginHost* host, void* page) {
  // By index: a plug-in may ask for new streams while its stream ends.
  for (size_t i = 0; i < host->streams.size(); ++i) {
    PluginStream* s = host->streams[i].get();
    if (s->page != page || !s->source || s->source->EndState() != 0 ||
        s->state >= STREAM_DESTROYED)
      continue;
    s->stopped = true;
    s->source->Abort();
    s->state = s->state >= STREAM_NEW && s->instance ? STREAM_FINISHING : STREAM_FAILED;
    Plg_ServiceStream(host, s);
  }
}

NPError Plg_DestroyStreamByPlugin(PluginHost* host, PluginStream* s) {
  if (s->state == STREAM_WAITING) {
    s->state = STREAM_CLOSED;
  } else if (s->state >= STREAM_NEW && s->state <= STREAM_DESTROYED) {
    s->state = STREAM_FAILED;  // no NPP_DestroyStream follows
  }
  if (s->source && s->source->EndState() == 0) s->source->Abort();
  // A single-object page's data is its frame's own document load, which
  // stops with it.
  if (s->object_data && s->instance && s->instance->full_page && host->env.abort_document_load)
    host->env.abort_document_load(host->env.context, s->page);
  Plg_StreamLoadDone(host, s, true);
  return NPERR_NO_ERROR;
}
