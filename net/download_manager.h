// Download jobs: loads whose body goes to a file the host chose instead of
// being shown.
//
// Does not: decide anything for the user (the host answers the start, names
// the file and writes the data when it hears of it), pick file names, move
// finished files into place (the host's temporary-file business), or keep
// jobs across runs.
//
// A job comes into being when the host asks for one (saving a link's
// target) or when a document load of a download type is taken over from its
// frame without being restarted. A stopped job can start again: it then asks
// for the rest of the body with "Range:" (and "If-Range:" with the saved
// validator), and keeps the file only when the server sends exactly that
// rest; anything else starts the file over.
//
// Jobs and rules are cells of the engine's cell store, named by CellRef:
// their addresses move with any allocation, so none is kept across one. The
// layers above install the hooks: the start question and the change
// notice (the engine's download events, engine/download_events.h).
//
// Results: 0 done, -1 failed, -2 deferred (the host has not answered yet),
// -6 out of memory, -8 not in a state for that; job ids 0 when none.
#pragma once

#include <cstdint>

#include "base/strings.h"
#include "base/tree_store.h"
#include "net/load_jobs.h"
#include "port/files.h"

struct DownloadManager;

// Job states (the low four bits of a job's flags).
enum DlJobState : uint32_t {
  DL_STATE_NEW = 1,       // idle: never started, or its load ended
  DL_STATE_WAITING = 2,   // queued to start
  DL_STATE_RUNNING = 3,   // its load runs
  DL_STATE_STOPPING = 4,  // its load was told to stop
  DL_STATE_FINISHED = 5,  // the host removes it
};

// Job flag bits above the state.
enum : uint32_t {
  DL_FLAG_STATE_MASK = 0xF,
  DL_FLAG_DEFERRED = 16,       // the host has not answered the start question
  DL_FLAG_COMPLETE = 32,       // every expected byte is in the file
  DL_FLAG_FAILED = 64,         // the last run failed
  DL_FLAG_NO_RESUME = 128,     // the next start fetches from the beginning
  DL_FLAG_PROGRESS_SENT = 256, // a progress notice waits in the host's queue
};

enum : int32_t {
  DL_NO_TYPE = -2,       // a job whose type is not known; a rule that matches by extension only
  DL_ANY_TYPE = -1,      // the catch-all rule's type
  DL_RULE_EXPLICIT = 0,  // handler id of the rule explicit downloads follow
  DL_RULE_TAKE_OVER = 1, // handler id of rules that take document loads over
  DL_IDLE_MS = 0x7FFFFFFF,
};

// Notification of a job's news (manager, job id).
using DlNotifyFn = void (*)(DownloadManager* manager, CellRef job);
struct DownloadRule;
using DlRuleDestroyFn = void (*)(DownloadManager* manager, DownloadRule* rule);

// A rule as the host hands it in; copied into the manager.
struct DownloadRule {
  uint32_t size;           // bytes of the record
  int32_t handler_id;      // DL_RULE_EXPLICIT or DL_RULE_TAKE_OVER
  int32_t type;            // MIME type id matched exactly; DL_NO_TYPE: by extension only
  const char* extensions;  // space-separated extensions, "" any name; static text, not owned
  DlRuleDestroyFn destroy; // called when the manager clears its jobs; may be null
  DlNotifyFn on_started;   // the load's first response data
  DlNotifyFn on_type;      // the job's type became known or changed
  DlNotifyFn on_progress;  // new body bytes, or unread bytes remain
  DlNotifyFn on_finished;  // the load ended
};

// (manager, job id, the prepared request): 0 start now (the request is left
// to the caller), -2 deferred (the hook took the request over), another
// value an error.
using DlStartHookFn = int32_t (*)(DownloadManager* manager, CellRef job, LoadRequest* request);
using DlChangeHookFn = void (*)(DownloadManager* manager);

struct DownloadJob {
  CellRef rule;          // the rule it follows, 0 none
  uint32_t flags;        // state and DL_FLAG_* bits
  LoadRef* load;         // its running load, 0 while none
  StrAtom url;           // one reference
  StrAtom referer;       // one reference, or 0
  int32_t type;          // MIME type id, DL_NO_TYPE none yet; forced on a new load when set
  int32_t length;        // expected total bytes, -1 unknown
  int32_t written;       // bytes in the file, counted as they are written: where a resume starts
  int32_t received;      // the load's received count at the last service
  StrBuf etag;           // the last response's ETag, or 0
  StrBuf last_modified;  // the last response's Last-Modified, or 0
  StrAtom path;          // target file (engine path), 0 none
  PortFile file;         // open target, PORT_INVALID_FILE none
  int32_t status;        // the load's HTTP status at its first data, -1 none
};

struct DownloadManager {
  TreeStore* pool;          // the engine's cell store; jobs and rules live there
  LoaderContext* loader;    // starts the jobs' loads
  CellRef rules;            // root: rules in the order added
  CellRef jobs;             // root: jobs in the order created
  int32_t running_count;    // jobs in state 3, never below 0
  int32_t waiting_count;    // jobs in state 2, never below 0
  int32_t running_limit;    // most jobs the host starts at once; 0 no limit
  DlStartHookFn start_hook; // null: a start fails with -1
  DlChangeHookFn change_hook;  // after every change of the job table; may be null
  void* engine;             // the engine instance the hooks serve
};

// Empty lists over the pool and loader, no hooks. 1, or 0 out of memory.
int Dl_InitManagerCore(DownloadManager* manager, TreeStore* pool, LoaderContext* loader);
// Clears the jobs and frees both lists.
void Dl_TermManager(DownloadManager* manager);

// The rule id, or 0 (a record whose size word is too small, or no memory).
CellRef Dl_AddRule(DownloadManager* manager, const DownloadRule* rule);
const DownloadRule* Dl_GetRule(const DownloadManager* manager, CellRef rule);
// First a rule of the handler id (any with -1) whose type equals the type,
// else one whose extension list matches the name's extension; 0 none.
CellRef Dl_MatchRule(const DownloadManager* manager, int32_t handler_id, int32_t type,
                     const char* name, int32_t name_length);

// The job of the same URL (fragment ignored), or a new one in state 1
// following the first explicit-download rule that takes its name; 0 out of
// memory.
CellRef Dl_NewJob(DownloadManager* manager, StrAtom url, StrAtom referer);
// Whether the id names a job of the manager (an answer may come after the
// host removed it).
int Dl_IsJob(const DownloadManager* manager, CellRef job);
int32_t Dl_QueueJob(DownloadManager* manager, CellRef job, int force);
int32_t Dl_StartJob(DownloadManager* manager, CellRef job);
// Starts the request (which the call frees) as the job's load. 0, -8 when a
// resumed file is not as long as the bytes it should hold (the load runs
// without a file), or the loader's error.
int32_t Dl_StartJobLoad(DownloadManager* manager, CellRef job, LoadRequest* request);
int32_t Dl_ServiceJob(DownloadManager* manager, CellRef job);
int32_t Dl_CancelJob(DownloadManager* manager, CellRef job);
void Dl_FinishJob(DownloadManager* manager, CellRef job);
// Only while no file is open. 0, -6, -8 with a file open, or the open's -1.
int32_t Dl_SetJobFilePath(DownloadManager* manager, CellRef job, const char* path);
// Bytes consumed; -1 after a failed write or without an open file (nothing
// consumed; the job is marked failed); 0 without a load.
int32_t Dl_WriteJobData(DownloadManager* manager, CellRef job, int32_t most);
// Resets the job's fields; with keep 0 also stops and releases its load and
// releases its texts and file. Answers -2.
int32_t Dl_ReleaseJobResources(DownloadManager* manager, CellRef job, int keep);
void Dl_ClearJobs(DownloadManager* manager);
// A job that could not start, or started against a file that is not what
// it was: its load stops, it becomes new and failed; with no_resume a later
// start fetches from the beginning.
void Dl_MarkJobFailed(DownloadManager* manager, CellRef job, int no_resume);
// Releases and removes a job (state 5 jobs, by the host's loop).
void Dl_RemoveJob(DownloadManager* manager, CellRef job);

// The host's service loop: serves running and stopping jobs, removes
// finished ones (closing their files, then calling `finished`, when given),
// then starts waiting ones within the running limit. The next wake-up in ms.
using DlFinishedFn = void (*)(void* context, DownloadManager* manager, CellRef job);
int32_t Dl_ServiceJobs(DownloadManager* manager, DlFinishedFn finished, void* context);

// A load taken over from a frame: the existing job of its first (or
// current) URL, or a new running one; 0 out of memory. The handle is
// neither released nor stopped here; *stop_handle says whether the caller
// should stop it (another load already serves the job).
CellRef Dl_AdoptLoad(DownloadManager* manager, LoadHandle load, CellRef rule, int* stop_handle);

// Readers.
uint32_t Dl_GetJobState(const DownloadManager* manager, CellRef job);
uint32_t Dl_GetJobFlags(const DownloadManager* manager, CellRef job);
void Dl_SetJobFlags(DownloadManager* manager, CellRef job, uint32_t bits, int set);
LoadRef* Dl_GetJobLoad(const DownloadManager* manager, CellRef job);
StrAtom Dl_GetJobUrl(const DownloadManager* manager, CellRef job);
StrAtom Dl_GetJobReferer(const DownloadManager* manager, CellRef job);
int32_t Dl_GetJobType(const DownloadManager* manager, CellRef job);
int32_t Dl_GetJobLength(const DownloadManager* manager, CellRef job);
StrAtom Dl_GetJobFilePath(const DownloadManager* manager, CellRef job);
CellRef Dl_GetJobRule(const DownloadManager* manager, CellRef job);
// Bytes in the file plus the bytes of the load not written yet.
int32_t Dl_GetJobBytes(const DownloadManager* manager, CellRef job);
int Dl_HasUnreadData(const DownloadManager* manager, CellRef job);
int Dl_CanResume(const DownloadManager* manager, CellRef job);
int Dl_IsJobActive(const DownloadManager* manager, CellRef job);
CellRef Dl_FirstJob(const DownloadManager* manager);
CellRef Dl_NextJob(const DownloadManager* manager, CellRef job);
