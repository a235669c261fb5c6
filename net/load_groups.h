// The scheme-handler interface through which jobs are served, and content
// groups: containers (archives, multipart bodies, the in-memory document
// store, the offline page store) that serve jobs from content they hold,
// through the group handler, and whose state the session history keeps.
//
// Does not: speak any protocol (the handlers of each scheme do), or share a
// group job with another request. Results are those of net/load_jobs.h.
#pragma once

#include <cstdint>

#include "base/strings.h"
#include "base/tree_store.h"
#include "net/load_jobs.h"

// Poll status of a scheme handler.
enum : int32_t {
  POLL_PROGRESS = 0,   // call again at once
  POLL_FINISHED = 1,
  POLL_REDIRECT = 2,   // restart at the job's redirect target
  POLL_FAILED = 3,     // the handler has set the job error
  POLL_WAITING = 4,    // call again after the given ms
};

// A protocol served to the loader, registered per scheme id. Kinds may append
// fields of their own after it.
struct SchemeHandler {
  // Per-load state for a job being opened (again after a redirect); 0 is out
  // of memory.
  intptr_t (*open)(SchemeHandler* handler, LoadJob* job, uint32_t job_flags);
  void (*close)(intptr_t state, LoadJob* job, SchemeHandler* handler);
  int32_t (*poll)(intptr_t state, LoadJob* job, int32_t* out_next_ms);  // POLL_*
  void (*abort)(intptr_t state, SchemeHandler* handler);
  void (*commit)(intptr_t state, int on, SchemeHandler* handler);
  void (*per_load)(intptr_t state);  // never called by the loader
  // 0 network, 1 revalidate, 2 cached copy, 3 not available.
  int32_t (*decide_cache_use)(SchemeHandler* handler, StrAtom url, int32_t method, PostBody* body,
                              uint32_t cache_mode, int32_t kind, int32_t* out);
  void (*flush)(SchemeHandler* handler);
  intptr_t context;          // the engine's general context word
  intptr_t scheme_registry;  // the engine's second context word
  intptr_t reserved;         // 0
  // Only the handler of scheme id 0: ms until it next needs service.
  int32_t (*wake_time)(SchemeHandler* handler);
};

// Fills the slots that do nothing (abort, commit, per-load, decide, flush)
// and clears the rest.
void Load_InitHandlerRecord(SchemeHandler* handler, intptr_t context, intptr_t registry);

// Content groups: containers that serve loads from content they hold.
// find_job answers 0 with a job (one reference added), -5 when the group
// does not hold the content, or another error.
struct GroupStateSaver;
struct ContentGroupClass {
  LoaderContext* loader;
  int32_t kind;  // 3: in-memory document store
  int32_t (*find_job)(ContentGroup* group, LoadRequest* request, LoadJob** out);
  void (*destroy)(ContentGroup* group);  // at the last reference
  GroupStateSaver* state_saver;          // or 0: the group's state cannot be kept
  SchemeHandler* handler;                // serves the group's queued jobs (the group handler)
  TreeStore* pool;                       // cells of the job tables, not owned; or 0
  // Called before an entry's job reference goes (payload: the entry's bytes).
  void (*release_entry)(ContentGroup* group, void* payload, int second_list);
  // Fills a group job: 0 done or progressing, -2 not yet, or an error.
  int32_t (*fill_job)(ContentGroup* group, LoadJob* job);
};
// The two entry lists a group keeps of the jobs it holds (cells of its
// class's pool; see net/job_table.h).
struct JobTable {
  CellRef first;         // root node of the first list, 0 before Load_InitJobTable
  int32_t first_count;   // entries in it
  CellRef second;        // root node of the second list
  int32_t second_count;  // entries in it
};
struct ContentGroup {
  const ContentGroupClass* klass;
  int32_t ref_count;  // 1 at creation
  JobTable table;     // zero until Load_InitJobTable
};
// Class and one reference; the job table stays as it is.
void Load_InitGroup(ContentGroup* group, const ContentGroupClass* klass);
void Load_FiniGroupClass(ContentGroupClass* klass);  // does nothing
void Load_RetainGroup(ContentGroup* group);
void Load_ReleaseGroup(ContentGroup* group);
// Kind -1, the loader and handler, every operation empty.
void Load_InitGroupClass(ContentGroupClass* klass, LoaderContext* loader, SchemeHandler* handler);
// The group handler: serves group jobs by their class's fill_job.
void Load_InitGroupHandler(SchemeHandler* handler, intptr_t context, intptr_t registry);
// A job of the group, queued but never shared (the request's extra header
// text is dropped; without request the URL is empty). 0 or -6.
int32_t Load_NewGroupJob(ContentGroup* group, LoadRequest* request, LoadJob** out);
// Whether the handle was served by that group.
int Load_HandleInGroup(LoadHandle handle, const ContentGroup* group);

// A group's state kept by the session history, so that a visit back can
// make the group again. Reference-counted; data of the kind follows.
struct GroupState;
struct GroupStateClass {
  int (*compare)(const GroupState* a, const GroupState* b);  // nonzero when equal, or null
  ContentGroup* (*restore)(GroupState* state, intptr_t argument);  // or null
  void (*destroy)(GroupState* state);  // at the last reference (frees the record)
};
struct GroupState {
  const GroupStateClass* klass;
  int32_t ref_count;  // 1 at creation
};
struct GroupStateSaver {
  intptr_t klass;  // its class word
  // A new state of the group with one reference, or null.
  GroupState* (*save)(GroupStateSaver* saver, ContentGroup* group, intptr_t argument);
};
void Load_InitStateSaver(GroupStateSaver* saver, intptr_t klass);
// 0 with a new state, -8 when the class keeps no state, -6.
int32_t Load_SaveGroupState(ContentGroup* group, intptr_t argument, GroupState** out);
// 0 with the group made again, -8 when the class cannot restore, -6.
int32_t Load_RestoreGroupFromState(GroupState* state, intptr_t argument, ContentGroup** out);
int Load_GroupStateEqual(const GroupState* a, const GroupState* b);
void Load_RetainGroupState(GroupState* state);
void Load_ReleaseGroupState(GroupState* state);
// A handle on a job the group holds: the job of the given job-table entry
// (-5 when the entry has none), else the one the class's find_job gives for
// the request (request 0: the group's current content; -1 without find_job,
// -5 when the group does not hold it). The handle takes the request's flags,
// referer and fragment and holds a reference of the group. 0, -5, -6.
int32_t Load_StartInGroup(ContentGroup* group, LoadRequest* request, CellRef entry,
                          LoadHandle* out);
