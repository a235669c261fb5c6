// Plug-in instances: creation, the start question, NPP_New and the
// window, events, timers and destruction, every call bracketed so that
// NPP.ndata names the instance only while the plug-in runs. A started
// instance's NPP is also recognised between calls (a plug-in's own window
// procedure calls the browser), by its address among the live instances.

#include <algorithm>
#include <cstring>
#include <new>

#include "base/mem.h"
#include "plugins/plugin_host.h"

namespace {

// Every instance of every host, as made and freed.
std::vector<PluginInstance*>& LiveInstances() {
  // Plain pointers without ownership: host->instances owns the objects. Plg_FreeInstance takes an
  // entry out before the object dies, so a loop over this list may read what it finds.
  static std::vector<PluginInstance*> live;
  return live;
}

// The largest int32_t, so that std::min in Plg_NextInstanceTimer replaces it with any real delay;
// unchanged, it means no timer is set.
constexpr int32_t kIdle = 0x7FFFFFFF;

// Instances with the same origin and plug-in name share one key, hence one open question and one
// remembered answer.
std::pair<std::string, std::string> QuestionKey(const PluginInstance* instance,
                                                const PluginRecord* plugin) {
  return {instance->origin, Plg_PluginName(plugin)};
}

// Safe to repeat, since the second call finds a null plugin: a failed start unbinds here and
// Plg_FreeInstance then does so again. The chosen field is left as it was.
void Unbind(PluginInstance* instance) {
  PluginRecord* p = instance->plugin;
  if (!p) return;
  auto& list = p->instances;
  list.erase(std::remove(list.begin(), list.end(), instance), list.end());
  instance->plugin = nullptr;
}

// Needs a bound instance. Plg_StartInstance sets plugin before NewInstance runs; the other callers
// test it first.
PluginDescriptor* Descriptor(PluginInstance* instance) {
  return instance->plugin->descriptor;
}

// Posts the request that asks the host whether the instance may start:
// true when posted.
bool PostRequest(PluginHost* host, PluginTypeEntry* entry, PluginInstance* instance) {
  if (!host->env.post_request) return false;
  // -2 stays when there is no type entry or no lookup callback, so a question that
  // WithdrawQuestion posts again, with a null entry, carries -2.
  int32_t type_id = -2;
  if (entry && host->env.lookup_type)
    type_id = host->env.lookup_type(host->env.context, Str_AtomText(entry->mime_type));
  return host->env.post_request(host->env.context, host, instance, type_id) != 0;
}

// NPP_New and the window: true started.
bool NewInstance(PluginHost* host, PluginInstance* instance) {
  PluginRecord* plugin = instance->plugin;
  PluginDescriptor* d = Descriptor(instance);
  PluginCallContext call;
  // From here on the plug-in may call the browser with this NPP although STARTED is not set yet,
  // because ndata already names the instance. Each return below ends the call first.
  Plg_BeginInstanceCall(instance, nullptr, &call);
  if (d->flags & 1) instance->flags |= PLUGIN_INSTANCE_JOB_STREAMS;
  // The caller has already added this instance to the list, so 1 means that no other instance of
  // the plug-in exists and its global set-up must run first.
  const bool only = plugin->instances.size() == 1;
  if (only && d->global_init && !d->global_init(host, plugin, d)) {
    instance->flags |= PLUGIN_INSTANCE_REFUSED;
    Plg_EndInstanceCall(&call);
    return false;
  }
  // The arrays last only for the NPP_New call, but the strings they point to belong to the
  // instance. The two lists run in parallel, and the count passed is that of the names.
  std::vector<char*> names, values;
  for (auto& n : instance->names) names.push_back(n.data());
  for (auto& v : instance->values) values.push_back(v.data());
  // The plug-in is told its first type, whichever of its types matched.
  std::string type = plugin->types.empty() ? "" : Str_AtomText(plugin->types[0].mime_type);
  // Starts as an error so that a plug-in without an NPP_New function counts as refused.
  NPError answer = NPERR_GENERIC_ERROR;
  if (d->funcs.newp) {
    answer = d->funcs.newp(type.data(), &instance->npp,
                           instance->full_page ? NP_FULL : NP_EMBED,
                           int16_t(names.size()), names.data(), values.data(), nullptr);
  }
  if (answer != NPERR_NO_ERROR) {
    // Counted afresh, because instances may have come or gone during NPP_New. This instance is
    // still in the list, as the caller unbinds it only after the return, so the last one is
    // recognised by 1 and not by 0.
    if (plugin->instances.size() == 1 && d->global_shutdown) d->global_shutdown(host, plugin, d);
    instance->flags |= PLUGIN_INSTANCE_REFUSED;
    Plg_EndInstanceCall(&call);
    return false;
  }
  instance->flags |= PLUGIN_INSTANCE_STARTED;
  // A window that can't be made doesn't undo the start: port_window stays null, and the size and
  // rectangle functions then leave the instance alone.
  if (!instance->no_box && host->env.create_window) {
    void* native = nullptr;
    instance->port_window = host->env.create_window(host->env.context, instance, &native);
    if (instance->port_window) {
      instance->window = NPWindow{};
      instance->window.window = native;
      // Clamped before the cast, as a width of -1 would otherwise become 4294967295.
      instance->window.width = uint32_t(std::max(0, instance->width));
      instance->window.height = uint32_t(std::max(0, instance->height));
      if (d->funcs.setwindow) d->funcs.setwindow(&instance->npp, &instance->window);
    }
  }
  Plg_EndInstanceCall(&call);
  return true;
}

}  // namespace

std::string Plg_OriginOf(const std::string& url) {
  const size_t scheme_end = url.find("://");
  if (scheme_end == std::string::npos) return "";
  size_t end = url.find_first_of("/?#", scheme_end + 3);
  if (end == std::string::npos) end = url.size();
  std::string origin = url.substr(0, end);
  // Only A to Z are changed, whatever the locale, so that origins differing in letter case give
  // the same question key.
  std::transform(origin.begin(), origin.end(), origin.begin(),
                 [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return origin;
}

// Compares addresses and never reads through the argument, so callers may pass a pointer whose
// instance has gone meanwhile; null is never found.
bool Plg_IsLive(const PluginHost* host, const PluginInstance* instance) {
  for (auto& i : host->instances)
    if (i.get() == instance) return true;
  return false;
}

PluginInstance* Plg_InstanceOfNpp(NPP npp) {
  // Compared by address only, never read: an NPP a plug-in kept past its
  // instance's end names nothing.
  for (PluginInstance* i : LiveInstances()) {
    if (&i->npp != npp) continue;
    // Either test is enough: ndata covers NPP_New, when STARTED is not yet set, and the flag with
    // a bound plug-in covers the time between calls, when ndata is null.
    const bool running = i->npp.ndata == i;
    return running || ((i->flags & PLUGIN_INSTANCE_STARTED) && i->plugin) ? i : nullptr;
  }
  return nullptr;
}

// Calls may nest, so a depth is counted. The context lives with the caller and must reach
// Plg_EndInstanceCall unchanged. The stream's URL is lent to the plug-in as a pointer into
// stream->url, good only until the call ends.
void Plg_BeginInstanceCall(PluginInstance* instance, PluginStream* stream,
                           PluginCallContext* context) {
  context->instance = instance;
  context->stream = stream;
  ++instance->call_depth;
  instance->npp.ndata = instance;
  if (stream && stream->np) stream->np->url = stream->url.c_str();
}

void Plg_EndInstanceCall(PluginCallContext* context) {
  PluginInstance* instance = context->instance;
  // Instance and stream are both written to here, so neither may be freed before the call has
  // ended.
  if (context->stream && context->stream->np) context->stream->np->url = nullptr;
  // Only the outermost end clears ndata: with two nested calls the depth goes 2, 1, 0, and at 1
  // the outer call still needs it.
  if (--instance->call_depth == 0) instance->npp.ndata = nullptr;
}

// Returns 0 with *out set when the instance started, waits for an answer or has no plug-in yet. On
// other results *out is null and no instance remains: -6 for lack of memory while it is made, else
// the code from Plg_StartInstance.
int32_t Plg_CreateObjectInstance(PluginHost* host, const PluginObjectParams& params,
                                 PluginInstance** out) {
  *out = nullptr;
  PluginInstance* instance = nullptr;
  try {
    auto made = std::make_unique<PluginInstance>();
    instance = made.get();
    instance->host = host;
    instance->frame = params.frame;
    instance->page = params.page;
    instance->element = params.element;
    instance->node = params.node;
    instance->document_url = params.document_url;
    instance->origin = Plg_OriginOf(params.document_url);
    instance->names = params.names;
    instance->values = params.values;
    instance->width = params.width;
    instance->height = params.height;
    instance->no_box = params.no_box;
    instance->full_page = params.full_page;
    // Room is made first so that the later push_back can't throw. Otherwise the host could own an
    // instance that the live list doesn't know.
    LiveInstances().reserve(LiveInstances().size() + 1);
    host->instances.push_back(std::move(made));
    LiveInstances().push_back(instance);
  } catch (const std::bad_alloc&) {
    return -6;
  }
  PluginTypeEntry* entry = nullptr;
  PluginRecord* plugin = Plg_FindPlugin(
      host, params.mime_type.data(), int32_t(params.mime_type.size()), params.class_id.data(),
      int32_t(params.class_id.size()), params.data_url.data(), int32_t(params.data_url.size()),
      &entry);
  if (!plugin) {
    // The data stream's type chooses the plug-in once its headers come.
    Plg_BindObjectStream(host, instance);
    *out = instance;
    return 0;
  }
  instance->type_text = entry ? Str_AtomText(entry->mime_type) : params.class_id;
  const int32_t started = Plg_StartInstance(host, plugin, entry, instance);
  // -2 means the question is still open; the instance is kept so that Plg_AnswerStart can start it
  // later.
  if (started != 0 && started != -2) {
    Plg_FreeInstance(host, instance);
    return started;
  }
  // This binds the stream of an instance that still waits; for a started one Plg_StartInstance has
  // already made the same call.
  Plg_BindObjectStream(host, instance);
  *out = instance;
  return 0;
}

// May be called again for the same instance, with the flags telling how far it got. Returns 0
// started, -2 waiting for an answer, -8 refused, and -1 when there is no plug-in, no memory to
// bind it, or NPP_New failed. A null plug-in means the one chosen earlier, which is how
// Plg_AnswerStart comes back.
int32_t Plg_StartInstance(PluginHost* host, PluginRecord* plugin, PluginTypeEntry* entry,
                          PluginInstance* instance) {
  if (!plugin) plugin = instance->chosen;
  if (!plugin) return -1;
  instance->chosen = plugin;
  if (entry && instance->type_text.empty()) instance->type_text = Str_AtomText(entry->mime_type);
  // The question is settled or posted once per instance; later calls go straight to the flag tests
  // below.
  if (!(instance->flags & PLUGIN_INSTANCE_POSTED)) {
    instance->flags |= PLUGIN_INSTANCE_POSTED;
    const auto key = QuestionKey(instance, plugin);
    auto answered = host->site_answers.find(key);
    if (!Plg_IsLibraryPlugin(plugin)) {
      // A built-in belongs to the browser: it starts at once, and the
      // request only tells the host (whose listener allows it unasked).
      // Without a host to tell there is nothing to post.
      const bool posted = !host->env.post_request || PostRequest(host, entry, instance);
      instance->flags |= posted ? PLUGIN_INSTANCE_ALLOWED : PLUGIN_INSTANCE_REFUSED;
    } else if (answered != host->site_answers.end()) {
      instance->flags |= answered->second ? PLUGIN_INSTANCE_ALLOWED : PLUGIN_INSTANCE_REFUSED;
    } else if (std::find(host->open_questions.begin(), host->open_questions.end(), key) ==
               host->open_questions.end()) {
      // One question per site and plug-in: the other instances wait on it.
      bool posted = false;
      try {
        // Recorded before posting: if memory runs out, nothing has been posted, and an answer
        // given from within post_request finds its key to remove. A failed post takes the key back
        // so that another instance can ask.
        host->open_questions.push_back(key);
        posted = PostRequest(host, entry, instance);
        if (!posted) host->open_questions.pop_back();
      } catch (const std::bad_alloc&) {
      }
      if (!posted) instance->flags |= PLUGIN_INSTANCE_REFUSED;
    }
  }
  // Refusal is tested first because a failed NPP_New adds REFUSED to an instance that already has
  // ALLOWED; the next call then returns -8 instead of trying again.
  if (instance->flags & PLUGIN_INSTANCE_REFUSED) return -8;
  if (!(instance->flags & PLUGIN_INSTANCE_ALLOWED)) return -2;
  // Reached when the answer came during the post above and Plg_AnswerStart has already started the
  // instance; without it NPP_New would run twice.
  if (instance->flags & PLUGIN_INSTANCE_STARTED) return 0;
  try {
    // Must come before NewInstance, which takes a list size of 1 as the sign of a first instance.
    plugin->instances.push_back(instance);
  } catch (const std::bad_alloc&) {
    instance->flags |= PLUGIN_INSTANCE_REFUSED;
    return -1;
  }
  instance->plugin = plugin;
  if (!NewInstance(host, instance)) {
    Unbind(instance);
    return -1;
  }
  Plg_BindObjectStream(host, instance);
  return 0;
}

// The liveness test comes first, so chosen is never read from an instance that has gone.
bool Plg_RequestAsksUser(const PluginHost* host, const PluginInstance* instance) {
  return Plg_IsLive(host, instance) && Plg_IsLibraryPlugin(instance->chosen);
}

// Adds bits only; those already set stay set.
void Plg_SetInstanceFlags(PluginHost*, PluginInstance* instance, uint32_t bits) {
  instance->flags |= bits;
}

// Remembers the answer for the site and plug-in, then gives it to the asking instance and to those
// that waited with it. A late answer for an instance that has gone changes nothing.
void Plg_AnswerStart(PluginHost* host, PluginInstance* asking, bool allowed) {
  if (!Plg_IsLive(host, asking) || !asking->chosen) return;
  const auto key = QuestionKey(asking, asking->chosen);
  auto& open = host->open_questions;
  open.erase(std::remove(open.begin(), open.end(), key), open.end());
  try {
    // If this fails for lack of memory, the waiting instances still get the answer, but a later
    // one on the site will ask again.
    host->site_answers[key] = allowed;
  } catch (const std::bad_alloc&) {
  }
  // Every instance that waits on this question takes the answer.
  std::vector<PluginInstance*> waiting;
  // Collected before any is started, because starting runs plug-in code that may add or destroy
  // instances and so upset a loop over host->instances. For the same reason each is checked for
  // life again below.
  for (auto& i : host->instances) {
    PluginInstance* w = i.get();
    if (w->chosen && !(w->flags & (PLUGIN_INSTANCE_ALLOWED | PLUGIN_INSTANCE_REFUSED)) &&
        (w->flags & PLUGIN_INSTANCE_POSTED) && QuestionKey(w, w->chosen) == key)
      waiting.push_back(w);
  }
  for (PluginInstance* w : waiting) {
    if (!Plg_IsLive(host, w)) continue;
    w->flags |= allowed ? PLUGIN_INSTANCE_ALLOWED : PLUGIN_INSTANCE_REFUSED;
    // With the flag set, this gives 0 or -1 after a yes and -8 after a no. On -1 neither callback
    // below is called.
    const int32_t started = Plg_StartInstance(host, w->chosen, nullptr, w);
    if (started == 0 && host->env.invalidate) host->env.invalidate(host->env.context, w);
    if (started == -8 && host->env.refused) host->env.refused(host->env.context, w);
  }
}

namespace {

// An instance that goes while its start question waits in the queue takes
// the question back, so that nobody is asked about it; an instance of the
// same site and plug-in that waited on that question asks it anew, else
// the question is no longer open and the next instance there asks.
void WithdrawQuestion(PluginHost* host, PluginInstance* instance) {
  constexpr uint32_t kDecided = PLUGIN_INSTANCE_ALLOWED | PLUGIN_INSTANCE_REFUSED;
  PluginRecord* plugin = instance->chosen;
  // An instance that merely waits on another's question also passes the flag tests; a zero answer
  // from cancel_request leaves the open question untouched.
  if (!(instance->flags & PLUGIN_INSTANCE_POSTED) || (instance->flags & kDecided) || !plugin ||
      !host->env.cancel_request || !host->env.cancel_request(host->env.context, host, instance))
    return;
  const auto key = QuestionKey(instance, plugin);
  for (auto& i : host->instances) {
    PluginInstance* w = i.get();
    if (w == instance || w->chosen != plugin || (w->flags & kDecided) ||
        !(w->flags & PLUGIN_INSTANCE_POSTED) || QuestionKey(w, plugin) != key)
      continue;
    // The key stays in open_questions, since the new request asks the same question. An instance
    // whose request can't be posted is refused, and the next one is tried.
    if (PostRequest(host, nullptr, w)) return;
    w->flags |= PLUGIN_INSTANCE_REFUSED;
  }
  auto& open = host->open_questions;
  open.erase(std::remove(open.begin(), open.end(), key), open.end());
}

// Closes the auxiliary list's records marked to be closed, or all of them.
void CloseAuxRecords(PluginHost* host, PluginInstance* instance, bool all) {
  std::vector<PluginAuxRecord*> closing;
  auto& list = instance->aux_list;
  for (auto it = list.begin(); it != list.end();) {
    if (all || ((*it)->flags & PLUGIN_AUX_CLOSE)) {
      closing.push_back(*it);
      it = list.erase(it);
    } else {
      ++it;
    }
  }
  // Cleared before the close functions run, so that a mark made by one of them raises the flag
  // again and the next service pass sees it.
  instance->flags &= ~PLUGIN_INSTANCE_AUX_CLOSING;
  // A close function may add or mark records of its own: the list is
  // already in its next state.
  for (PluginAuxRecord* r : closing)
    if (r->close) r->close(host, r);
}

}  // namespace

// The new record is in place before the old one's close function runs. Setting the same record
// again closes nothing; null just drops the old one.
void Plg_SetAuxRecord(PluginHost* host, PluginInstance* instance, PluginAuxRecord* record) {
  PluginAuxRecord* old = instance->aux_record;
  instance->aux_record = record;
  if (old != nullptr && old != record && old->close) old->close(host, old);
}

// Stores the pointer, not a copy, so the record must outlive its stay in the list. On false the
// list doesn't hold it and its close function won't be called from there. A record already marked
// raises the flag at once.
bool Plg_AddAuxRecord(PluginInstance* instance, PluginAuxRecord* record) {
  if (record == nullptr) return false;
  try {
    instance->aux_list.push_back(record);
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (record->flags & PLUGIN_AUX_CLOSE) instance->flags |= PLUGIN_INSTANCE_AUX_CLOSING;
  return true;
}

// Only marks. The record is closed by the next Plg_ServiceInstances pass that finds the instance
// in its plug-in's list, or when the instance is freed.
void Plg_MarkAuxRecordClosed(PluginInstance* instance, PluginAuxRecord* record) {
  record->flags |= PLUGIN_AUX_CLOSE;
  instance->flags |= PLUGIN_INSTANCE_AUX_CLOSING;
}

// Frees without calling NPP_Destroy, which is the task of Plg_DestroyInstance. The question and
// the auxiliary records go first, while the instance is still whole and live for the callbacks.
void Plg_FreeInstance(PluginHost* host, PluginInstance* instance) {
  WithdrawQuestion(host, instance);
  // What was kept for the instance goes with it.
  Plg_SetAuxRecord(host, instance, nullptr);
  CloseAuxRecords(host, instance, true);
  for (auto& s : host->streams) {
    if (s->instance != instance) continue;
    // The stream objects outlive the instance, so they must lose their pointer to it; the page and
    // element functions erase them later.
    s->instance = nullptr;
    s->state = STREAM_CLOSED;
  }
  Unbind(instance);
  auto& live = LiveInstances();
  live.erase(std::remove(live.begin(), live.end(), instance), live.end());
  auto& all = host->instances;
  for (auto it = all.begin(); it != all.end(); ++it) {
    if (it->get() != instance) continue;
    // This deletes the object and invalidates the iterator, hence the immediate return.
    all.erase(it);
    return;
  }
}

// A second call for the same instance does nothing. Streams are closed first, while the instance
// can still be called, then come NPP_Destroy, the window and the memory.
void Plg_DestroyInstance(PluginHost* host, PluginInstance* instance) {
  if (!Plg_IsLive(host, instance)) return;
  // Goes by index, since a stream added while another is closing could move the vector's storage
  // and break an iterator.
  for (size_t i = 0; i < host->streams.size(); ++i) {
    PluginStream* s = host->streams[i].get();
    if (s->instance == instance) Plg_CloseStream(host, s);
  }
  // Kept in a local because the instance is gone by the time the global shutdown is decided.
  PluginRecord* plugin = instance->plugin;
  if (!plugin || !(instance->flags & PLUGIN_INSTANCE_STARTED)) {
    Plg_FreeInstance(host, instance);
    return;
  }
  PluginDescriptor* d = plugin->descriptor;
  NPSavedData* saved = nullptr;
  PluginCallContext call;
  Plg_BeginInstanceCall(instance, nullptr, &call);
  if (d->funcs.destroy) d->funcs.destroy(&instance->npp, &saved);
  if (instance->port_window && host->env.destroy_window)
    host->env.destroy_window(host->env.context, instance);
  instance->port_window = nullptr;
  Plg_EndInstanceCall(&call);
  // Must follow the end of the call, which still writes to the instance.
  Plg_FreeInstance(host, instance);
  // Saved data is not passed on to a later instance: the buffer goes first, then the structure
  // that points to it.
  if (saved) {
    if (saved->buf) Mem_Free(saved->buf);
    Mem_Free(saved);
  }
  // The instance has been unbound by now, so an empty list means it was the last; this is the
  // counterpart of global_init in NewInstance.
  if (plugin->instances.empty() && d->global_shutdown) d->global_shutdown(host, plugin, d);
}

void Plg_DestroyPageInstances(PluginHost* host, void* page) {
  for (size_t i = 0; i < host->streams.size(); ++i) {
    PluginStream* s = host->streams[i].get();
    if (s->page == page) Plg_CloseStream(host, s);
  }
  // Searches from the start after each destruction, because that erases from host->instances and
  // may take other instances along. It ends because each round removes its victim.
  for (;;) {
    PluginInstance* victim = nullptr;
    for (auto& i : host->instances)
      if (i->page == page) victim = i.get();
    if (!victim) break;
    Plg_DestroyInstance(host, victim);
  }
  auto& streams = host->streams;
  // Erased only now, after the instances that could refer to these streams. remove_if tests each
  // stream exactly once, so Plg_StreamLoadDone runs once for each, just before the stream is
  // deleted.
  streams.erase(std::remove_if(streams.begin(), streams.end(),
                               [host, page](const std::unique_ptr<PluginStream>& s) {
                                 if (s->page != page) return false;
                                 Plg_StreamLoadDone(host, s.get(), true);
                                 return true;
                               }),
                streams.end());
  Plg_DeleteKeptFiles(host, page);
}

// Follows the same order as for a page: close the streams, destroy the instances, then erase the
// streams. Page and element must both match.
void Plg_DestroyElementInstances(PluginHost* host, void* page, intptr_t element) {
  const auto mine = [page, element](const PluginStream* s) {
    return s->page == page && s->element == element;
  };
  for (size_t i = 0; i < host->streams.size(); ++i)
    if (mine(host->streams[i].get())) Plg_CloseStream(host, host->streams[i].get());
  while (PluginInstance* victim = Plg_FindElementInstance(host, page, element))
    Plg_DestroyInstance(host, victim);
  auto& streams = host->streams;
  streams.erase(std::remove_if(streams.begin(), streams.end(),
                               [host, &mine](const std::unique_ptr<PluginStream>& s) {
                                 if (!mine(s.get())) return false;
                                 Plg_StreamLoadDone(host, s.get(), true);
                                 return true;
                               }),
                streams.end());
}

void Plg_DestroyPluginInstances(PluginHost* host, PluginRecord* plugin) {
  if (!host || !plugin) return;
  for (;;) {
    PluginInstance* victim = nullptr;
    // chosen is compared too, which catches instances that wait for an answer or were refused and
    // so aren't in the record's own list. Afterwards no instance of this host points to the
    // record.
    for (auto& i : host->instances)
      if (i->plugin == plugin || i->chosen == plugin) victim = i.get();
    if (!victim) break;
    Plg_DestroyInstance(host, victim);
  }
}

PluginInstance* Plg_FindElementInstance(const PluginHost* host, const void* page,
                                        intptr_t element) {
  for (auto& i : host->instances)
    if (i->page == page && i->element == element) return i.get();
  return nullptr;
}

bool Plg_GetInstanceRect(const PluginInstance* instance, int32_t* x, int32_t* y, int32_t* width,
                         int32_t* height) {
  // On false the four outputs are left unwritten.
  if (!instance || !instance->port_window || !(instance->flags & PLUGIN_INSTANCE_SHOWN))
    return false;
  *x = instance->window.x;
  *y = instance->window.y;
  *width = int32_t(instance->window.width);
  *height = int32_t(instance->window.height);
  return true;
}

void Plg_SetInstanceSize(PluginHost* host, PluginInstance* instance, int32_t width,
                         int32_t height) {
  // Stored even without a window, since NewInstance takes the size from here if the instance
  // starts later.
  instance->width = width;
  instance->height = height;
  if (!instance->plugin || !instance->port_window) return;
  // The host's window changes first, so that the plug-in hears of the new size when its window
  // already has it.
  if (host->env.resize_window) host->env.resize_window(host->env.context, instance);
  instance->window.width = uint32_t(std::max(0, width));
  instance->window.height = uint32_t(std::max(0, height));
  PluginCallContext call;
  Plg_BeginInstanceCall(instance, nullptr, &call);
  if (Descriptor(instance)->funcs.setwindow)
    Descriptor(instance)->funcs.setwindow(&instance->npp, &instance->window);
  Plg_EndInstanceCall(&call);
}

int16_t Plg_SendEvent(PluginHost*, PluginInstance* instance, PluginEvent* event) {
  if (!instance || !instance->plugin || !(instance->flags & PLUGIN_INSTANCE_STARTED)) return 0;
  auto handler = Descriptor(instance)->funcs.event;
  if (!handler) return 0;
  // Both fields are overwritten in the caller's event before each delivery, whatever they held.
  event->minus_one = -1;
  event->zero = 0;
  PluginCallContext call;
  Plg_BeginInstanceCall(instance, nullptr, &call);
  const int16_t answer = handler(&instance->npp, event);
  Plg_EndInstanceCall(&call);
  return answer;
}

// Three passes: timers, marked auxiliary records, waits. Each first collects its instances and
// then checks them for life again, because plug-in code may destroy any of them. Without a clock
// no pass runs. The result is the same for every pass; the delay comes from Plg_NextInstanceTimer.
int32_t Plg_ServiceInstances(PluginHost* host) {
  if (!host->env.ticks) return kIdle;
  std::vector<PluginInstance*> due;
  // The signed difference survives the clock's wrap: due at 0x10 with the clock at 0xFFFFFFF0
  // gives 32, so not yet due.
  for (auto& p : host->plugins)
    for (PluginInstance* i : p->instances)
      if (i->timer && int32_t(i->timer_due - host->env.ticks(host->env.context)) < 1)
        due.push_back(i);
  for (PluginInstance* i : due) {
    if (!Plg_IsLive(host, i) || !i->timer) continue;
    // Counted from now, not from the missed time, so late calls don't pile up: due at 100 with
    // interval 50 but served at 170, the next is 220. Set before the call, so the timer function's
    // own changes last.
    i->timer_due = host->env.ticks(host->env.context) + uint32_t(i->timer_interval);
    PluginCallContext call;
    Plg_BeginInstanceCall(i, nullptr, &call);
    i->timer(&i->npp);
    Plg_EndInstanceCall(&call);
  }
  // Auxiliary records marked to be closed.
  due.clear();
  for (auto& p : host->plugins)
    for (PluginInstance* i : p->instances)
      if (i->flags & PLUGIN_INSTANCE_AUX_CLOSING) due.push_back(i);
  for (PluginInstance* i : due)
    if (Plg_IsLive(host, i)) CloseAuxRecords(host, i, false);
  // Waits for loads: asked once a pass, a few words each.
  due.clear();
  for (auto& p : host->plugins)
    for (PluginInstance* i : p->instances)
      if (i->wake_ready) due.push_back(i);
  for (PluginInstance* i : due) {
    if (!Plg_IsLive(host, i) || !i->wake_ready) continue;
    PluginCallContext call;
    Plg_BeginInstanceCall(i, nullptr, &call);
    if (i->wake_ready(&i->npp)) {
      // Both fields are cleared before the wake function runs, so that it can register a new wait
      // through Plg_WakeInstanceWhen without losing it. While the answer is false they stay for
      // the next pass.
      void (*wake)(NPP) = i->wake;
      i->wake_ready = nullptr;
      i->wake = nullptr;
      if (wake) wake(&i->npp);
    }
    Plg_EndInstanceCall(&call);
  }
  return kIdle;
}

// An instance holds one wait, so a new one replaces the old, and a null ready function cancels it.
// An NPP that names no instance is ignored.
void Plg_WakeInstanceWhen(NPP npp, bool (*ready)(NPP npp), void (*wake)(NPP npp)) {
  PluginInstance* i = Plg_InstanceOfNpp(npp);
  if (i == nullptr) return;
  i->wake_ready = ready;
  i->wake = ready ? wake : nullptr;
}

int32_t Plg_NextInstanceTimer(PluginHost* host) {
  if (!host->env.ticks) return kIdle;
  const uint32_t now = host->env.ticks(host->env.context);
  int32_t next = kIdle;
  // An overdue timer counts as 0: at clock 1000, timers due at 1050 and 980 give 50 and 0, so the
  // result is 0.
  for (auto& p : host->plugins)
    for (PluginInstance* i : p->instances)
      if (i->timer) next = std::min(next, std::max(0, int32_t(i->timer_due - now)));
  return next;
}

namespace {

// NPP_GetValue or NPP_SetValue inside a call: 0, -1 any other answer, -5
// no such function or the instance has not started.
using ValueFn = NPError (*)(NPP, int32_t, void*);
// The member pointer picks the function from the table, so getting and setting share the same
// checks and bracketing. The instance itself must not be null.
int32_t CallValueFunction(PluginInstance* instance, ValueFn NPPluginFuncs::*slot, int32_t variable,
                          void* value) {
  if (!instance->plugin || !(instance->flags & PLUGIN_INSTANCE_STARTED)) return -5;
  ValueFn fn = Descriptor(instance)->funcs.*slot;
  if (!fn) return -5;
  PluginCallContext call;
  Plg_BeginInstanceCall(instance, nullptr, &call);
  const NPError answer = fn(&instance->npp, variable, value);
  Plg_EndInstanceCall(&call);
  return answer == 0 ? 0 : -1;
}

}  // namespace

int32_t Plg_GetInstanceValue(PluginHost*, PluginInstance* instance, int32_t variable, void* value) {
  return CallValueFunction(instance, &NPPluginFuncs::getvalue, variable, value);
}

int32_t Plg_SetInstanceValue(PluginHost*, PluginInstance* instance, int32_t variable, void* value) {
  return CallValueFunction(instance, &NPPluginFuncs::setvalue, variable, value);
}

int32_t Plg_InstanceCall(PluginHost*, PluginInstance* instance, int query, int32_t code,
                         intptr_t argument) {
  if (!instance || !instance->plugin || !(instance->flags & PLUGIN_INSTANCE_STARTED)) return -5;
  const NPPluginFuncs& funcs = Descriptor(instance)->funcs;
  auto entry = query ? funcs.query : funcs.command;
  if (!entry) return -5;
  PluginCallContext call;
  Plg_BeginInstanceCall(instance, nullptr, &call);
  const int32_t answer = entry(&instance->npp, code, argument);
  Plg_EndInstanceCall(&call);
  // Only the low 16 bits decide: 0x00010000 counts as success, 0x00010001 as failure.
  return (answer & 0xFFFF) == 0 ? 0 : -1;
}
