// Local content: a page read back from an archive shown in a frame without
// any network. Its resources become load jobs of a content group over the
// archive context, which answers the frame's loads (the document, then its
// images, style sheets and frames by URL or by an alias). Also the engine's
// archive class and the group states the session history keeps of such
// groups.
//
// Does not: read archive files (the shell feeds mht.h), fetch a resource
// the archive lacks (the loader goes on to its handlers), or provide
// resources for groups of mode 4: nothing here installs a page-store
// provider, so such a group holds nothing and answers -5.
//
// Results: 0 done, -1 nothing to show, -5 not held, -6 out of memory, -8 a
// group kind that keeps no state.
#pragma once

#include <cstdint>

#include "net/load_groups.h"
#include "net/load_jobs.h"
#include "offline/archive/archive.h"

struct EngineInstance;
struct EngineView;
struct SessionHistory;

enum : int32_t {
  ARCH_GROUP_CALLER_CONTEXT = 2,  // over a caller's context, filled at once
  ARCH_GROUP_OWNED_CONTEXT = 4,   // over a context a provider fills
  ARCH_GROUP_STATE_KIND = 4,
};

struct LocalArchiveClass {
  ContentGroupClass base;       // groups of mode 4, whose state the history keeps
  ContentGroupClass stateless;  // groups of mode 2: the same, without a state saver
  ArchiveClass* archives;
  GroupStateSaver saver;
  GroupStateClass state_class;
  uint32_t mode_word;  // bits added to every group's mode (0)
};

struct LocalArchiveGroup {
  ContentGroup base;
  LocalArchiveClass* owner;
  int32_t mode;
  ArchiveContext* context;  // attached while filling (mode 4: owned)
  int32_t next;             // the next resource to turn into a job
  intptr_t key[2];          // mode 2: the context; mode 4: page identifier and provider
  LoadJob** jobs;           // made from the resources (one reference each)
  int32_t job_count;
  StrAtom* aliases;         // per job: its Content-Alias or identifier, or 0
  MemHandle self;
};

struct LocalArchiveState {
  GroupState base;
  int32_t kind;
  intptr_t key[2];
  const LocalArchiveClass* klass;
  MemHandle self;
};

// What an engine has of archives: the archive class and the group class.
struct EngineArchives {
  ArchiveClass archive_class;
  LocalArchiveClass group_class;
};

void Arch_InitLocalContentContext(ArchiveClass* klass, TreeStore* pool, MimeRegistry* registry);
void Arch_InitLocalContentClass(LocalArchiveClass* klass, ArchiveClass* archives,
                                LoaderContext* loader, TreeStore* pool, SchemeHandler* handler);
// Made once per engine by the program that runs it, and removed before the
// engine ends; Arch_EngineArchives answers null before.
int Arch_InstallLocalContent(EngineInstance* engine);
void Arch_RemoveLocalContent(EngineInstance* engine);
EngineArchives* Arch_EngineArchives(EngineInstance* engine);

void Arch_InitEngineArchiveContext(EngineInstance* engine, ArchiveContext* context);
void Arch_FreeEngineArchiveContext(EngineInstance* engine, ArchiveContext* context);
// Nonzero when the archive's page went into the view's top frame. The
// caller may free its context as soon as this returns.
int Arch_ShowArchivedPage(EngineInstance* engine, EngineView* view, ArchiveContext* context);
int32_t Arch_ShowInFrame(ArchiveContext* context, EngineView* view);

LocalArchiveGroup* Arch_NewArchiveGroup(LocalArchiveClass* klass, int32_t mode,
                                        const intptr_t key[2]);
int32_t Arch_GroupFindJob(ContentGroup* group, LoadRequest* request, LoadJob** out);
int32_t Arch_GroupHasJob(ContentGroup* group, LoadJob* job);
void Arch_GroupDestroy(ContentGroup* group);

int32_t Arch_NewGroupState(GroupStateSaver* saver, int32_t kind, const intptr_t key[2],
                           GroupState** out);
int Arch_GroupStateEqual(const GroupState* a, const GroupState* b);
int32_t Arch_GroupRestore(GroupState* state, ContentGroup** out);

// Removes the history entries whose top document came from the archive
// group of that key (a saved page deleted).
void Hist_RemoveByArchiveKey(SessionHistory* history, const intptr_t key[2]);
