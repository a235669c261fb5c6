// The local-content group over an archive context, showing an archive in a
// view, and the engine's archive classes.
#include "offline/archive/local_content.h"

#include <cstring>
#include <map>

#include "engine/frame_entries.h"
#include "engine/instance.h"
#include "engine/session_history.h"
#include "engine/views.h"
#include "net/load_groups.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/mime.h"
#include "net/url.h"
#include "offline/archive/page_collector.h"

namespace {

// One table for the whole process, keyed by engine and built on first use.
std::map<EngineInstance*, EngineArchives*>& Installed() {
  static std::map<EngineInstance*, EngineArchives*> installed;
  return installed;
}

LocalArchiveGroup* Self(ContentGroup* group) { return reinterpret_cast<LocalArchiveGroup*>(group); }


// Frees the context only for groups that own it; for a caller's context it just forgets the
// pointer. Safe to call twice, since the pointer is null afterwards.
void DropContext(LocalArchiveGroup* g) {
  if (!g->context) return;
  if (g->mode & ARCH_GROUP_OWNED_CONTEXT) {
    Arch_FreeArchiveContext(g->context);
    Mem_Free(g->context);
  }
  g->context = nullptr;
}

// Turns the finished resources of the attached context into jobs.
int32_t FillJobs(LocalArchiveGroup* g) {
  // A group with no context has nothing left to convert, which counts as success: the jobs made
  // earlier remain usable.
  ArchiveContext* c = g->context;
  if (!c) return 0;
  // A group of mode 4 would ask its provider to feed the context here;
  // none is installed, so it has nothing to turn into jobs.
  const int32_t ready = (g->mode & ARCH_GROUP_OWNED_CONTEXT) ? 0 : c->count;
  // The arrays are sized for all resources at once, though some may be skipped. With three
  // resources of which the second has no URL, both arrays have room for three, next ends at 3 and
  // job_count at 2.
  if (ready > g->next) {
    const int32_t capacity = ready;
    auto* jobs = static_cast<LoadJob**>(Mem_Realloc(g->jobs, int32_t(sizeof(LoadJob*)) * capacity));
    if (!jobs) return LOAD_ERR_NO_MEMORY;
    // Stored at once, because the old block may be gone after the reallocation; if the alias array
    // then fails, the group still points at valid memory.
    g->jobs = jobs;
    auto* aliases =
        static_cast<StrAtom*>(Mem_Realloc(g->aliases, int32_t(sizeof(StrAtom)) * capacity));
    if (!aliases) return LOAD_ERR_NO_MEMORY;
    g->aliases = aliases;
  }
  LoaderContext* loader = g->owner->base.loader;
  // The position is kept in the group, so another call continues with the first resource not yet
  // converted.
  for (; g->next < ready; ++g->next) {
    ArchiveResource* r = &c->resources[g->next];
    if (!r->url) continue;
    // Reading contexts hand their bodies over; a captured page's bodies
    // stay with its loads, so the job gets copies.
    LoadJob* job = nullptr;
    // Arch_ResourceToJob clears pointers in the resource it is given. Working on a copy leaves the
    // captured context unchanged, so its owner can still free it or write it out.
    ArchiveResource copy = *r;
    if (!c->reading) {
      // Neither the body nor a filtered header block of a captured page
      // passes to the copy: the context frees them, the job must not too.
      copy.body = nullptr;
      copy.header_owned = 0;
    }
    if (!c->reading && r->body && r->body_length > 0) {
      copy.body = Mem_NewBuffer(r->body_length);
      if (!copy.body) return LOAD_ERR_NO_MEMORY;
      std::memcpy(Mem_LockBuffer(copy.body), Mem_LockBuffer(r->body), size_t(r->body_length));
      Mem_UnlockBuffer(r->body);
      Mem_UnlockBuffer(copy.body);
    }
    const int32_t result = Arch_NewJobForResource(c->reading ? r : &copy, loader, &job);
    // copy.body is still set only if the job had not taken it yet; once taken, the pointer is null
    // and the job's release deals with the buffer.
    if (result != 0 && !c->reading && copy.body) Mem_FreeBuffer(copy.body);
    if (result != 0) return result;
    // A part named by an identifier or requested under another address is
    // found by that one as well.
    int32_t kind = -1;
    // Asks for any kind and keeps just the first alias, so a job can be found by its URL and by
    // one further name.
    StrAtom alias = Arch_AliasNext(&c->aliases, r->url, nullptr, &kind);
    g->aliases[g->job_count] = alias ? Str_AtomAddRef(alias) : nullptr;
    g->jobs[g->job_count++] = job;
  }
  // Jobs made before the error was noticed are kept; only the context goes, so no further
  // resources will be read from it.
  if (c->error) DropContext(g);
  return 0;
}

// The length test comes first so that the five characters can be read. Setting bit 32 folds upper
// case to lower: 'D' is 68 and becomes 100, which is 'd'.
bool IsDataUrl(StrAtom url) {
  const char* t = Str_AtomText(url);
  return Str_AtomLength(url) >= 5 && (t[0] | 32) == 'd' && (t[1] | 32) == 'a' &&
         (t[2] | 32) == 't' && (t[3] | 32) == 'a' && t[4] == ':';
}

// Unlike a plain comparison, two nulls do not match; entries of g->aliases are null for jobs
// without an alias.
bool Same(StrAtom a, StrAtom b) { return a && b && (a == b || Url_Equal(a, b, 63)); }

// The group's mode serves as the state's kind, so a mode that Arch_NewGroupState refuses ends as a
// null state.
GroupState* SaveState(GroupStateSaver* saver, ContentGroup* group, intptr_t) {
  LocalArchiveGroup* g = Self(group);
  GroupState* state = nullptr;
  return Arch_NewGroupState(saver, g->mode, g->key, &state) == 0 ? state : nullptr;
}

// Nonzero means equal, the opposite of strcmp.
int CompareStates(const GroupState* a, const GroupState* b) { return Arch_GroupStateEqual(a, b); }

ContentGroup* RestoreState(GroupState* state, intptr_t) {
  ContentGroup* group = nullptr;
  return Arch_GroupRestore(state, &group) == 0 ? group : nullptr;
}

// The record holds plain key values and a class pointer but no references, so freeing it is
// enough.
void FreeState(GroupState* state) {
  auto* s = reinterpret_cast<LocalArchiveState*>(state);
  Load_FreeRecord(s);
}

}  // namespace

void Arch_InitLocalContentContext(ArchiveClass* klass, TreeStore* pool, MimeRegistry* registry) {
  *klass = ArchiveClass{};
  klass->registry = registry;
  klass->pool = pool;
}

void Arch_InitLocalContentClass(LocalArchiveClass* klass, ArchiveClass* archives,
                                LoaderContext* loader, TreeStore* pool, SchemeHandler* handler) {
  *klass = LocalArchiveClass{};
  Load_InitGroupClass(&klass->base, loader, handler);
  klass->base.kind = 0;
  klass->base.pool = pool;
  klass->base.find_job = Arch_GroupFindJob;
  klass->base.destroy = Arch_GroupDestroy;
  klass->state_class = GroupStateClass{CompareStates, RestoreState, FreeState};
  // The saver is given the address of state_class inside this same record. Arch_NewGroupState
  // later steps back from that address to find the whole class, so the record must not be moved or
  // copied elsewhere once set up.
  Load_InitStateSaver(&klass->saver, reinterpret_cast<intptr_t>(&klass->state_class));
  klass->saver.save = SaveState;
  klass->base.state_saver = &klass->saver;
  // A group over a caller's context keeps no state: the context is gone by
  // the time the history would want it again.
  klass->stateless = klass->base;
  // The copy has to follow the base's setup, since it takes over the loader, pool and job
  // functions from it; then only the saver is removed.
  klass->stateless.state_saver = nullptr;
  klass->archives = archives;
}

int Arch_InstallLocalContent(EngineInstance* e) {
  if (!e) return 0;
  // Installing twice is harmless: the existing classes stay, along with pointers to them held
  // elsewhere.
  if (Installed().count(e)) return 1;
  auto* archives = new (std::nothrow) EngineArchives;
  if (!archives) return 0;
  Arch_InitLocalContentContext(&archives->archive_class, &e->cells, &e->content_types);
  Arch_InitLocalContentClass(&archives->group_class, &archives->archive_class, &e->loader_context,
                             &e->cells, &e->group_handler);
  Installed()[e] = archives;
  // The page collector reads its archives with the engine's class.
  if (PageCollector* c = Arch_EngineCollector(e)) {
    c->archives = &archives->archive_class;
    // The collector's reading context gets both the class and its pool, matching what
    // Arch_InitArchiveContext would set from the class.
    c->reading.klass = c->archives;
    c->reading.aliases.pool = c->archives->pool;
  }
  return 1;
}

void Arch_RemoveLocalContent(EngineInstance* e) {
  auto it = Installed().find(e);
  if (it == Installed().end()) return;
  if (PageCollector* c = Arch_EngineCollector(e)) {
    // The context is freed while its class still exists, because freeing calls the class's close
    // hook. It is then set up without a class, so nothing in the collector points into the record
    // deleted below.
    Arch_FreeArchiveContext(&c->reading);
    Arch_InitArchiveContext(&c->reading, nullptr);
    c->archives = nullptr;
  }
  delete it->second;
  Installed().erase(it);
}

EngineArchives* Arch_EngineArchives(EngineInstance* e) {
  auto it = Installed().find(e);
  return it == Installed().end() ? nullptr : it->second;
}

// Works before installation too: the context then has no class, and Arch_ShowArchivedPage can
// supply one later.
void Arch_InitEngineArchiveContext(EngineInstance* e, ArchiveContext* context) {
  EngineArchives* a = Arch_EngineArchives(e);
  Arch_InitArchiveContext(context, a ? &a->archive_class : nullptr);
}

void Arch_FreeEngineArchiveContext(EngineInstance*, ArchiveContext* context) {
  Arch_FreeArchiveContext(context);
}

LocalArchiveGroup* Arch_NewArchiveGroup(LocalArchiveClass* klass, int32_t mode,
                                        const intptr_t key[2]) {
  // Exactly one of the two mode bits must be set: 3 & 6 gives 2 and is accepted, while 6 has both
  // bits and is refused.
  const int32_t kind = mode & 6;
  if (kind != ARCH_GROUP_CALLER_CONTEXT && kind != ARCH_GROUP_OWNED_CONTEXT) return nullptr;
  auto* g = Load_NewRecord<LocalArchiveGroup>();
  if (!g) return nullptr;
  Load_InitGroup(&g->base, kind == ARCH_GROUP_CALLER_CONTEXT ? &klass->stateless : &klass->base);
  g->owner = klass;
  g->mode = kind | int32_t(klass->mode_word);
  g->key[0] = key[0];
  g->key[1] = key[1];
  if (kind == ARCH_GROUP_CALLER_CONTEXT) {
    // For this mode key[0] is the context's address itself. The jobs are all made now, since the
    // context is detached straight afterwards.
    g->context = reinterpret_cast<ArchiveContext*>(key[0]);
    const int32_t filled = FillJobs(g);
    // The caller keeps its context and may free it at once.
    g->context = nullptr;
    if (filled != 0) {
      // Also releases the jobs made before the failure.
      Arch_GroupDestroy(&g->base);
      return nullptr;
    }
  } else {
    g->context = static_cast<ArchiveContext*>(Mem_AllocZeroed(sizeof(ArchiveContext)));
    if (!g->context) {
      Arch_GroupDestroy(&g->base);
      return nullptr;
    }
    Arch_InitArchiveContext(g->context, klass->archives);
  }
  return g;
}

// Answers a load from the group's jobs. A null request asks for the first job, which is the
// document when the first resource had a URL. On success the caller owns one reference to the job.
int32_t Arch_GroupFindJob(ContentGroup* group, LoadRequest* request, LoadJob** out) {
  *out = nullptr;
  LocalArchiveGroup* g = Self(group);
  const int32_t filled = FillJobs(g);
  if (filled != 0) return filled;
  LoadJob* found = nullptr;
  if (request) {
    StrAtom url = Load_RequestUrl(request);
    // Data URLs carry their own content, so they are never looked up here.
    if (!url || IsDataUrl(url)) return LOAD_ERR_NOT_FOUND;
    // All URLs are tried before any alias. If job 0 has X as its alias and job 1 has X as its URL,
    // a request for X gets job 1.
    for (int32_t i = 0; i < g->job_count && !found; ++i)
      if (Same(g->jobs[i]->url, url)) found = g->jobs[i];
    for (int32_t i = 0; i < g->job_count && !found; ++i)
      if (Same(g->aliases[i], url)) found = g->jobs[i];
  } else if (g->job_count > 0) {
    found = g->jobs[0];
  }
  if (!found) return LOAD_ERR_NOT_FOUND;
  Load_RetainJob(found);
  if (request) {
    const auto flags = uint32_t(request->words[LREQ_FLAGS]);
    // The job was created as LOAD_KIND_GENERATED; it takes on the kind of the request it now
    // serves, and its other flags stay.
    found->flags = (found->flags & ~LOAD_KIND_MASK) | (flags & LOAD_KIND_MASK);
  }
  *out = found;
  return 0;
}

// Returns 0 when the group holds the job, not a truth value. Otherwise a group that still has its
// own context answers not complete, as more resources could come, and other groups answer not
// found.
int32_t Arch_GroupHasJob(ContentGroup* group, LoadJob* job) {
  LocalArchiveGroup* g = Self(group);
  FillJobs(g);
  for (int32_t i = 0; i < g->job_count; ++i)
    if (g->jobs[i] == job) return 0;
  return g->context && (g->mode & ARCH_GROUP_OWNED_CONTEXT) ? LOAD_ERR_NOT_COMPLETE
                                                            : LOAD_ERR_NOT_FOUND;
}

// Also called on groups whose construction failed halfway, so either array may still be null here.
void Arch_GroupDestroy(ContentGroup* group) {
  LocalArchiveGroup* g = Self(group);
  DropContext(g);
  for (int32_t i = 0; i < g->job_count; ++i) {
    Load_ReleaseJob(g->jobs[i], 0);
    if (g->aliases[i]) Str_AtomRelease(g->aliases[i]);
  }
  if (g->jobs) Mem_Free(g->jobs);
  if (g->aliases) Mem_Free(g->aliases);
  Load_FreeRecord(g);
}

int32_t Arch_NewGroupState(GroupStateSaver* saver, int32_t kind, const intptr_t key[2],
                           GroupState** out) {
  *out = nullptr;
  // Pages shown over a caller's context keep no state: the context is gone
  // by the time the history would want it again.
  if (kind != ARCH_GROUP_STATE_KIND) return LOAD_ERR_REFUSED;
  auto* s = Load_NewRecord<LocalArchiveState>();
  if (!s) return LOAD_ERR_NO_MEMORY;
  s->base.klass = reinterpret_cast<const GroupStateClass*>(saver->klass);
  s->base.ref_count = 1;
  s->kind = kind;
  s->key[0] = key[0];
  s->key[1] = key[1];
  // saver->klass is the address of state_class within a LocalArchiveClass; subtracting the
  // member's offset gives the class itself, which Arch_GroupRestore needs to build a new group.
  const auto* base = reinterpret_cast<const char*>(saver->klass);
  s->klass = reinterpret_cast<const LocalArchiveClass*>(base - offsetof(LocalArchiveClass, state_class));
  *out = &s->base;
  return 0;
}

// States match by kind and both key values; the class is not compared.
int Arch_GroupStateEqual(const GroupState* a, const GroupState* b) {
  const auto* x = reinterpret_cast<const LocalArchiveState*>(a);
  const auto* y = reinterpret_cast<const LocalArchiveState*>(b);
  return x->kind == ARCH_GROUP_STATE_KIND && y->kind == ARCH_GROUP_STATE_KIND &&
         x->key[0] == y->key[0] && x->key[1] == y->key[1];
}

// Builds a new group from the saved key with a fresh, empty context; the jobs of the former group
// do not come back.
int32_t Arch_GroupRestore(GroupState* state, ContentGroup** out) {
  *out = nullptr;
  auto* s = reinterpret_cast<LocalArchiveState*>(state);
  if (s->kind != ARCH_GROUP_STATE_KIND) return LOAD_ERR_REFUSED;
  LocalArchiveGroup* g =
      Arch_NewArchiveGroup(const_cast<LocalArchiveClass*>(s->klass), ARCH_GROUP_OWNED_CONTEXT, s->key);
  if (!g) return LOAD_ERR_NO_MEMORY;
  *out = &g->base;
  return 0;
}

int32_t Arch_ShowInFrame(ArchiveContext* context, EngineView* view) {
  if (!view || !view->root || !context || context->count < 1 || !context->resources) return -1;
  EngineArchives* a = Arch_EngineArchives(view->engine);
  if (!a) return -1;
  const ArchiveResource* first = &context->resources[0];
  const MimeRegistry* registry = context->klass ? context->klass->registry : nullptr;
  // The flag test runs for built-in types or when a registry exists, so a higher type number
  // without a registry skips it. A WML document is refused.
  if (first->type >= 0 && (first->type < MIME_BUILTIN_COUNT || registry) &&
      Mime_TestTypeFlags(registry, first->type, MIME_CLASS_WML))
    return -1;
  const intptr_t key[2] = {reinterpret_cast<intptr_t>(context), 0};
  LocalArchiveGroup* g = Arch_NewArchiveGroup(&a->group_class, ARCH_GROUP_CALLER_CONTEXT, key);
  if (!g) return LOAD_ERR_NO_MEMORY;
  // If every resource lacked a URL there are no jobs, and the view is left as it was.
  const int shown = g->job_count > 0 && Eng_SetLoadGroupStart(view, &g->base);
  Load_ReleaseGroup(&g->base);  // the frame's load keeps it
  return shown ? 0 : -1;
}

int Arch_ShowArchivedPage(EngineInstance* e, EngineView* view, ArchiveContext* context) {
  if (!view || (view->state & VIEW_STATE_HOST_NAVIGATED) || !context) return 0;
  EngineArchives* a = Arch_EngineArchives(e);
  // A context made without a class borrows the engine's, which also supplies the registry for the
  // type test in Arch_ShowInFrame.
  if (!context->klass && a) {
    context->klass = &a->archive_class;
    context->aliases.pool = a->archive_class.pool;
  }
  // Turns the 0-for-success result into the nonzero-for-success one promised here.
  return Arch_ShowInFrame(context, view) == 0 ? 1 : 0;
}

void Hist_RemoveByArchiveKey(SessionHistory* history, const intptr_t key[2]) {
  EngineArchives* a = history ? Arch_EngineArchives(history->engine) : nullptr;
  if (!a) return;
  GroupState* state = nullptr;
  // A temporary state serves as the search pattern: it compares equal to saved states with the
  // same key, and is released once the history has been searched.
  if (Arch_NewGroupState(&a->group_class.saver, ARCH_GROUP_STATE_KIND, key, &state) != 0) return;
  Hist_RemoveByGroupState(history, state);
  Load_ReleaseGroupState(state);
}
