// Download jobs: the table, starting and resuming, serving a job's load into
// its file, and taking a frame's load over.
#include "net/download_manager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/mem.h"
#include "net/http_headers.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"

namespace {

// A job flag of this file only: the run's first response data was seen.
constexpr uint32_t kHeard = 512;
// A job whose host has bytes to write but did not: looked at again after
// this long rather than in a tight loop.
constexpr int32_t kUnreadPollMs = 100;
// The request of a job's load.
constexpr uint32_t kJobLoadFlags =
    LOAD_FLAG_NO_CACHE_WRITE | LOAD_FLAG_IDENTITY | LOAD_KIND_DOCUMENT | LOAD_CACHE_NETWORK;
constexpr int32_t kUtf8 = 31;  // fragment charset of the request: the URL has none

// The pointer holds only until the store next allocates, so code below looks a job up again after
// hooks, notices and loader calls instead of keeping the old pointer.
DownloadJob* Job(const DownloadManager* m, CellRef job) {
  return static_cast<DownloadJob*>(Coll_TreePayload(m->pool, job));
}

CellRef FirstChild(const DownloadManager* m, CellRef node) {
  return Coll_TreeLinks(m->pool, node)->first_child;
}

CellRef Next(const DownloadManager* m, CellRef node) {
  return Coll_TreeLinks(m->pool, node)->next;
}

uint32_t State(const DownloadJob* j) {
  return j->flags & DL_FLAG_STATE_MASK;
}

void Changed(DownloadManager* m) {
  if (m->change_hook != nullptr) m->change_hook(m);
}

// Moves a job to a state, keeping the running and waiting counts.
void SetState(DownloadManager* m, CellRef job, uint32_t state) {
  DownloadJob* j = Job(m, job);
  const uint32_t old = State(j);
  // Leaving early on the same state keeps the counts from moving twice. From waiting to running,
  // flags 0x42 become 0x43: waiting_count drops by one, running_count grows by one, and the failed
  // bit (0x40) stays.
  if (old == state) return;
  if (old == DL_STATE_RUNNING) m->running_count = std::max(0, m->running_count - 1);
  if (old == DL_STATE_WAITING) m->waiting_count = std::max(0, m->waiting_count - 1);
  if (state == DL_STATE_RUNNING) m->running_count++;
  if (state == DL_STATE_WAITING) m->waiting_count++;
  j->flags = (j->flags & ~DL_FLAG_STATE_MASK) | state;
}

// The slot is a pointer to a member of DownloadRule, so one function serves all four notices. A
// job without a rule, or a rule with a null slot, is passed over silently.
void Notify(DownloadManager* m, CellRef job, DlNotifyFn DownloadRule::*slot) {
  const CellRef rule = Job(m, job)->rule;
  if (rule == 0) return;
  // The function pointer is copied out before the call, so the rule's cell may move while the
  // host's code runs.
  const DlNotifyFn fn = static_cast<const DownloadRule*>(Coll_TreePayload(m->pool, rule))->*slot;
  if (fn != nullptr) fn(m, job);
}

void ReleaseAtom(StrAtom* atom) {
  if (*atom != nullptr) Str_AtomRelease(*atom);
  *atom = nullptr;
}

void ReleaseBuf(StrBuf* buf) {
  if (*buf != nullptr) Mem_FreeBuffer(*buf);
  *buf = nullptr;
}

void CloseFile(DownloadJob* j) {
  if (j->file != PORT_INVALID_FILE) Port_FileClose(j->file);
  j->file = PORT_INVALID_FILE;
}

// The URL text without its fragment.
int32_t UrlLength(StrAtom url) {
  const char* text = Str_AtomText(url);
  const int32_t length = Str_AtomLength(url);
  const void* hash = std::memchr(text, '#', size_t(length));
  return hash != nullptr ? int32_t(static_cast<const char*>(hash) - text) : length;
}

bool SameUrl(StrAtom a, StrAtom b) {
  // A null URL matches nothing, not even another null.
  if (a == nullptr || b == nullptr) return false;
  const int32_t length = UrlLength(a);
  // Equal lengths are checked first, so memcmp stays inside both texts.
  return length == UrlLength(b) && std::memcmp(Str_AtomText(a), Str_AtomText(b), size_t(length)) == 0;
}

// Walks the list in creation order and takes the first match. The jobs root must exist; both
// callers check that before they call.
CellRef FindJob(const DownloadManager* m, StrAtom url) {
  for (CellRef c = FirstChild(m, m->jobs); c != 0; c = Next(m, c)) {
    if (SameUrl(Job(m, c)->url, url)) return c;
  }
  return 0;
}

LoadJob* LoadOf(const DownloadJob* j) {
  return j->load != nullptr ? j->load->job : nullptr;
}

int32_t Unread(const DownloadJob* j) {
  const LoadJob* job = LoadOf(j);
  // Bytes the load received but nobody consumed: 5000 received and 1200 consumed give 3800.
  // Without a load, or before its response exists, the answer is 0.
  return job != nullptr && job->response != nullptr ? job->response->received - job->consumed : 0;
}

// Opens the job's file: fresh when nothing was written, else to append at
// its end, which must be where the written bytes end.
int32_t OpenFile(DownloadJob* j) {
  const char* path = Str_AtomText(j->path);
  // With nothing written the file is opened to be replaced, so whatever stood at the path does not
  // survive.
  if (j->written <= 0) {
    j->file = Port_FileOpen(path, PORT_FILE_WRITE | PORT_FILE_REPLACE);
    return j->file != PORT_INVALID_FILE ? 0 : -1;
  }
  j->file = Port_FileOpen(path, PORT_FILE_WRITE | PORT_FILE_OPEN_ALWAYS);
  if (j->file == PORT_INVALID_FILE) return -1;
  // The seek does two things: it leaves the position at the end for appending, and its result is
  // the file's length. With 4096 bytes counted and a file of 5000, the answer is -8, and
  // Dl_ServiceJobs then marks the job to fetch from the beginning.
  if (Port_FileSeek(j->file, 0, PORT_SEEK_END) != uint32_t(j->written)) {
    CloseFile(j);
    return -8;
  }
  return 0;
}

// Drops what the run received and stops its load: the bytes cannot be used.
void DropRun(DownloadJob* j) {
  LoadJob* job = LoadOf(j);
  if (job == nullptr) return;
  LoadHandleRecord view;
  // Consuming the rest brings Unread to 0 without adding to `written`. Dl_ServiceJob needs that 0
  // before it can end the run.
  Load_ConsumeData(Load_ViewRef(j->load, &view), Unread(j));
  Load_CancelJob(job);
}

// A partial answer is the rest of the file begun: its validators are the
// ones the earlier run kept and its range starts where the file ends. A
// server that ignores If-Range would otherwise splice the end of a changed
// file onto the start of the old one.
bool SameFile(const DownloadJob* j, const ResponseInfo* r) {
  // Without headers nothing shows that the part belongs to the same file, so it is refused.
  if (r == nullptr || r->header_block == nullptr) return false;
  const HttpSpan block{static_cast<const char*>(*r->header_block), Str_BufLength(r->header_block)};
  HttpSpan etag{}, modified{};
  if (j->etag != nullptr) etag = {static_cast<const char*>(*j->etag), Str_BufLength(j->etag)};
  if (j->last_modified != nullptr)
    modified = {static_cast<const char*>(*j->last_modified), Str_BufLength(j->last_modified)};
  // A validator the job does not hold is passed as null. `written` is where the part must begin,
  // and `length` is the total learned from an earlier run.
  return Http_CheckPartialResponse(block, j->etag != nullptr ? &etag : nullptr,
                                   j->last_modified != nullptr ? &modified : nullptr, j->written,
                                   -1, j->length, -1) == 0;
}

// The first response data of a run: its status, length and validators.
// A resumed run keeps the file only when the server sends exactly the rest;
// a whole body starts the file over; any other part is of no use.
void FirstData(DownloadJob* j) {
  LoadJob* job = LoadOf(j);
  ResponseInfo* r = job->response;
  j->status = job->status_code;
  // Only the failed flag is set here. `written` and the validators stay, so a forced queueing can
  // still ask for the rest later.
  if (j->status >= 300) {
    // An error page is not the file.
    j->flags |= DL_FLAG_FAILED;
    DropRun(j);
    return;
  }
  int32_t offset = 0, part = 0, total = -1;
  // Both must hold: a range that could be read from the headers and status 206.
  const bool ranged = r != nullptr &&
                      Http_GetResponseRange(r->header_block, j->status, r->content_length, &offset,
                                            &part, &total) == 0 &&
                      j->status == 206;
  // With 1000 bytes written, "bytes 1000-4999/5000" gives offset 1000 and passes on to SameFile,
  // while a part starting at 0 is refused. The no-resume flag makes the next start ask for the
  // whole body.
  if (j->status == 206 && (!ranged || offset != j->written || !SameFile(j, r))) {
    j->flags |= DL_FLAG_FAILED | DL_FLAG_NO_RESUME;
    DropRun(j);
    return;
  }
  // This is the answer of a server that ignored "Range:". `written` must be 0 before OpenFile
  // runs, since that is what makes it replace the file instead of appending. With no file open the
  // zero is enough, as a later open replaces too.
  if (!ranged && j->written > 0) {
    // The whole body came: the file starts again.
    j->written = 0;
    if (j->file != PORT_INVALID_FILE) {
      CloseFile(j);
      if (OpenFile(j) != 0) {
        j->flags |= DL_FLAG_FAILED;
        DropRun(j);
        return;
      }
    }
  }
  // A ranged answer's content length covers only the part. Resuming at 1000 of 5000, the part is
  // 4000 long but the total is 5000, and EndRun compares `written` with the total.
  j->length = ranged && total >= 0 ? total : r != nullptr ? r->content_length : -1;
  if (j->length < 0) j->length = -1;
  if (r != nullptr) {
    // Both old validators go even when the new response has none, so a later resume does not send
    // one from an older answer. The job keeps its own copies because they must outlast this load.
    ReleaseBuf(&j->etag);
    ReleaseBuf(&j->last_modified);
    if (r->etag != nullptr) j->etag = Str_BufDuplicate(r->etag);
    if (r->last_modified != nullptr) j->last_modified = Str_BufDuplicate(r->last_modified);
  }
}

// The load ended and every byte of it was taken (the writes counted them
// into `written` as they went): the run's accounts.
void EndRun(DownloadManager* m, CellRef job) {
  DownloadJob* j = Job(m, job);
  LoadJob* load = LoadOf(j);
  // A reference that has lost its job counts as a failed run.
  const bool failed = load == nullptr || (load->flags & (JOB_FAILED | JOB_STOPPED)) != 0;
  if (failed) j->flags |= DL_FLAG_FAILED;
  if (!(j->flags & DL_FLAG_FAILED)) {
    // When the server gave no length, a load that ended without failure defines it, and the test
    // below then holds. A short body, say 3000 of 5000, gets neither flag, so Dl_QueueJob accepts
    // the job again without force.
    if (j->length == -1) j->length = j->written;
    if (j->written == j->length) j->flags |= DL_FLAG_COMPLETE;
  }
  Load_ReleaseRef(j->load);
  j->load = nullptr;
  j->received = 0;
  j->flags &= ~kHeard;
  // The load is released and the state is new before on_finished, so the host sees a settled job.
  // The file is still open during the notice and is closed after it, through a fresh lookup.
  SetState(m, job, DL_STATE_NEW);
  Notify(m, job, &DownloadRule::on_finished);
  CloseFile(Job(m, job));
}

}  // namespace

int Dl_InitManagerCore(DownloadManager* m, TreeStore* pool, LoaderContext* loader) {
  *m = DownloadManager{};
  m->pool = pool;
  m->loader = loader;
  m->rules = Coll_TreeNewNodeZeroed(pool, 0);
  m->jobs = Coll_TreeNewNodeZeroed(pool, 0);
  // Both roots exist or neither does. After a failure the manager is blank, and its null pool
  // makes Dl_TermManager return at once.
  if (m->rules != 0 && m->jobs != 0) return 1;
  if (m->rules != 0) Coll_TreeFreeSubtree(pool, m->rules);
  if (m->jobs != 0) Coll_TreeFreeSubtree(pool, m->jobs);
  *m = DownloadManager{};
  return 0;
}

void Dl_TermManager(DownloadManager* m) {
  if (m->pool == nullptr) return;
  // Jobs are cleared while both roots still stand, because the rules' destroy callbacks are called
  // from there with their cells.
  Dl_ClearJobs(m);
  if (m->jobs != 0) Coll_TreeFreeSubtree(m->pool, m->jobs);
  if (m->rules != 0) Coll_TreeFreeSubtree(m->pool, m->rules);
  *m = DownloadManager{};
}

CellRef Dl_AddRule(DownloadManager* m, const DownloadRule* rule) {
  // A record longer than this one is accepted, but only the fields known here are copied, and the
  // stored size is set to match them.
  if (rule == nullptr || rule->size < sizeof(DownloadRule) || m->rules == 0) return 0;
  const CellRef cell = Coll_TreeNewNodeZeroed(m->pool, int32_t(sizeof(DownloadRule)));
  if (cell == 0) return 0;
  *static_cast<DownloadRule*>(Coll_TreePayload(m->pool, cell)) = *rule;
  static_cast<DownloadRule*>(Coll_TreePayload(m->pool, cell))->size = sizeof(DownloadRule);
  // Inserting before 0 puts the cell last. The order of adding matters, since Dl_MatchRule takes
  // the first rule that fits.
  if (!Coll_TreeInsertBefore(m->pool, m->rules, 0, cell)) {
    Coll_TreeFreeSubtree(m->pool, cell);
    return 0;
  }
  return cell;
}

const DownloadRule* Dl_GetRule(const DownloadManager* m, CellRef rule) {
  return rule != 0 ? static_cast<const DownloadRule*>(Coll_TreePayload(m->pool, rule)) : nullptr;
}

// Two passes over the rules: an exact type in a late rule beats an extension match in an early
// one.
CellRef Dl_MatchRule(const DownloadManager* m, int32_t handler_id, int32_t type, const char* name,
                     int32_t name_length) {
  if (m->rules == 0) return 0;
  auto handles = [&](const DownloadRule* r) { return handler_id == -1 || r->handler_id == handler_id; };
  for (CellRef c = FirstChild(m, m->rules); c != 0; c = Next(m, c)) {
    const DownloadRule* r = Dl_GetRule(m, c);
    // Rules with DL_NO_TYPE are left out even when the wanted type is DL_NO_TYPE too. Dl_NewJob
    // asks with that type and so is decided by the name alone.
    if (handles(r) && r->type != DL_NO_TYPE && r->type == type) return c;
  }
  if (name == nullptr) return 0;
  // The name's last path segment, without query or fragment.
  int32_t end = 0;
  while (end < name_length && name[end] != '?' && name[end] != '#') ++end;
  int32_t start = end;
  while (start > 0 && name[start - 1] != '/') --start;
  for (CellRef c = FirstChild(m, m->rules); c != 0; c = Next(m, c)) {
    const DownloadRule* r = Dl_GetRule(m, c);
    if (!handles(r)) continue;
    if (Mime_MatchExtensionList(name + start, end - start, r->extensions ? r->extensions : "") != 0)
      return c;
  }
  return 0;
}

CellRef Dl_NewJob(DownloadManager* m, StrAtom url, StrAtom referer) {
  if (url == nullptr || m->jobs == 0) return 0;
  // The job found is returned as it is, whatever its state, and the new referer is not used.
  if (const CellRef found = FindJob(m, url)) return found;
  const CellRef cell = Coll_TreeNewNodeZeroed(m->pool, int32_t(sizeof(DownloadJob)));
  if (cell == 0) return 0;
  // The cell joins the list before any text reference is taken, so a failure has only the cell to
  // free.
  if (!Coll_TreeInsertBefore(m->pool, m->jobs, 0, cell)) {
    Coll_TreeFreeSubtree(m->pool, cell);
    return 0;
  }
  // A job the host asks for follows the rule of explicit downloads.
  const CellRef rule = Dl_MatchRule(m, DL_RULE_EXPLICIT, DL_NO_TYPE, Str_AtomText(url),
                                    Str_AtomLength(url));
  DownloadJob* j = Job(m, cell);
  j->rule = rule;
  j->flags = DL_STATE_NEW;
  j->url = Str_AtomAddRef(url);
  j->referer = referer != nullptr ? Str_AtomAddRef(referer) : nullptr;
  // The cell came zeroed. These fields are set because their "none" is not zero.
  j->type = DL_NO_TYPE;
  j->length = -1;
  j->file = PORT_INVALID_FILE;
  j->status = -1;
  Changed(m);
  return cell;
}

// Only ids are compared and the given job's cell is not read, so an id whose job was removed can
// be asked about.
int Dl_IsJob(const DownloadManager* m, CellRef job) {
  if (job == 0 || m->jobs == 0) return 0;
  for (CellRef c = FirstChild(m, m->jobs); c != 0; c = Next(m, c)) {
    if (c == job) return 1;
  }
  return 0;
}

int32_t Dl_QueueJob(DownloadManager* m, CellRef job, int force) {
  DownloadJob* j = Job(m, job);
  int32_t result = -8;
  // Only an idle job can be queued. Force overrides an earlier failure but not completeness: a
  // complete job answers -8 either way.
  if (State(j) == DL_STATE_NEW && !(j->flags & DL_FLAG_COMPLETE) &&
      (force || !(j->flags & DL_FLAG_FAILED))) {
    j->flags &= ~DL_FLAG_FAILED;
    SetState(m, job, DL_STATE_WAITING);
    result = 0;
  }
  Changed(m);
  return result;
}

int32_t Dl_StartJob(DownloadManager* m, CellRef job) {
  DownloadJob* j = Job(m, job);
  // The host was already asked. The flag stays until Dl_StartJobLoad runs with the answer or the
  // job is marked failed.
  if (j->flags & DL_FLAG_DEFERRED) return -2;
  if ((j->flags & DL_FLAG_NO_RESUME) && j->written > 0) {
    // The file starts again from its first byte.
    j->written = 0;
    // The order to start over has now been carried out, so the bytes of the coming run may be
    // resumed.
    j->flags &= ~DL_FLAG_NO_RESUME;
  }
  LoadRequest request;
  std::memset(&request, 0, sizeof request);
  if (Load_InitRequest(&request, m->loader, kJobLoadFlags, 1, j->referer, j->url, kUtf8, nullptr) !=
      0)
    return -6;
  j = Job(m, job);
  if (j->written >= 1 && !(j->flags & DL_FLAG_NO_RESUME)) {
    // "If-Range:" carries one validator, and the ETag is preferred. With neither saved, "Range:"
    // goes out alone.
    const StrBuf validator = j->etag != nullptr ? j->etag : j->last_modified;
    char range[32];
    // 1000 bytes written give "bytes=1000-", everything from offset 1000 on. The largest count has
    // ten digits, making 17 characters, well within the buffer.
    const int length = std::snprintf(range, sizeof range, "bytes=%d-", int(j->written));
    const bool ok =
        (validator == nullptr ||
         Load_AddRequestHeader(&request, "If-Range", 8, static_cast<const char*>(*validator),
                               Str_BufLength(validator))) &&
        Load_AddRequestHeader(&request, "Range", 5, range, length);
    if (!ok) {
      Load_FreeRequest(&request);
      return -6;
    }
  }
  if (m->start_hook == nullptr) {
    Load_FreeRequest(&request);
    return -1;
  }
  // The answer decides who owns the request. On 0 it goes to Dl_StartJobLoad, which frees it; on
  // -2 the hook keeps it, so it must not be freed here; on other values it is freed below.
  const int32_t r = m->start_hook(m, job, &request);
  if (r == -2) {
    // The job stays in the waiting state. This flag is what keeps Dl_ServiceJobs from asking the
    // host again on each pass.
    Job(m, job)->flags |= DL_FLAG_DEFERRED;
    return -2;
  }
  if (r != 0) {
    Load_FreeRequest(&request);
    return r;
  }
  return Dl_StartJobLoad(m, job, &request);
}

int32_t Dl_StartJobLoad(DownloadManager* m, CellRef job, LoadRequest* request) {
  LoadHandle handle = nullptr;
  const int32_t started = Load_StartRequest(m->loader, request, &handle);
  // Freed whether or not the start worked, so callers must not touch the request afterwards.
  Load_FreeRequest(request);
  if (started != 0 || handle == nullptr) return started != 0 ? started : -1;
  DownloadJob* j = Job(m, job);
  j->flags &= ~DL_FLAG_DEFERRED;
  if (j->type != DL_NO_TYPE) Load_SetContentType(handle, j->type, 0);
  LoadRef* ref = nullptr;
  // The job holds the load through this reference, not the handle, so the handle is released on
  // success too. If no reference can be made, the load is aborted first, as nobody would be left
  // to serve it.
  const int32_t made = Load_NewRef(handle, &ref);
  if (made != 0) {
    Load_Abort(handle);
    Load_ReleaseHandle(handle);
    return made;
  }
  Load_ReleaseHandle(handle);
  j = Job(m, job);
  if (j->load != nullptr) Load_ReleaseRef(j->load);
  j->load = ref;
  j->received = 0;
  j->status = -1;
  // Clearing kHeard makes Dl_ServiceJob examine the first data of this run as well.
  j->flags &= ~(kHeard | DL_FLAG_COMPLETE);
  int32_t result = 0;
  // A failed open does not stop the load here: the job still becomes running and the error is
  // returned. Dl_ServiceJobs answers it with Dl_MarkJobFailed. Without a path, the file is opened
  // later by Dl_SetJobFilePath.
  if (j->path != nullptr && j->file == PORT_INVALID_FILE) result = OpenFile(j);
  SetState(m, job, DL_STATE_RUNNING);
  Changed(m);
  return result;
}

int32_t Dl_ServiceJob(DownloadManager* m, CellRef job) {
  DownloadJob* j = Job(m, job);
  LoadJob* load = LoadOf(j);
  if (load == nullptr) return DL_IDLE_MS;
  bool news = false;
  // A completed load counts as well as one with data, so an answer with an empty body still has
  // its status checked and on_started sent.
  if (!(j->flags & kHeard) && (load->flags & (JOB_HAS_DATA | JOB_COMPLETE))) {
    j->flags |= kHeard;
    FirstData(j);
    Notify(m, job, &DownloadRule::on_started);
    news = true;
  }
  j = Job(m, job);
  // A stopped job's bytes go nowhere.
  if (State(j) == DL_STATE_STOPPING) DropRun(j);
  // The type before the data: the host names the file when it hears the
  // type, and so has one for the first data.
  const int32_t type = Load_GetRefContentType(j->load);
  if (type != DL_NO_TYPE && type != j->type) {
    j->type = type;
    Notify(m, job, &DownloadRule::on_type);
    news = true;
  }
  j = Job(m, job);
  const int32_t received = load->response != nullptr ? load->response->received : 0;
  // The notice is repeated while bytes lie unread, so a host that took only part of them is asked
  // again. Only a changed count is news; leftovers alone lead to the slower poll below.
  if (received != j->received || Unread(j) > 0) {
    news = news || received != j->received;
    j->received = received;
    Notify(m, job, &DownloadRule::on_progress);
  }
  j = Job(m, job);
  // Both are needed: a completed load whose bytes the host has not taken keeps its job running.
  if (Unread(j) == 0 && (load->flags & JOB_COMPLETE)) {
    EndRun(m, job);
    Changed(m);
    return 0;
  }
  if (news) return 0;
  return Unread(j) > 0 ? kUnreadPollMs : DL_IDLE_MS;
}

int32_t Dl_CancelJob(DownloadManager* m, CellRef job) {
  DownloadJob* j = Job(m, job);
  const uint32_t state = State(j);
  int32_t result = -8;
  if (state == DL_STATE_WAITING || state == DL_STATE_RUNNING) {
    result = 0;
    if (LoadJob* load = LoadOf(j)) {
      Load_CancelJob(load);
      // The job does not become idle here. Dl_ServiceJob drops the remaining bytes and EndRun
      // moves it back to new.
      SetState(m, job, DL_STATE_STOPPING);
    }
  }
  Changed(m);
  return result;
}

void Dl_FinishJob(DownloadManager* m, CellRef job) {
  Dl_CancelJob(m, job);
  // Set whatever the cancelling answered. The cell lives on until the next Dl_ServiceJobs pass
  // removes it.
  SetState(m, job, DL_STATE_FINISHED);
  Changed(m);
}

int32_t Dl_SetJobFilePath(DownloadManager* m, CellRef job, const char* path) {
  if (path == nullptr) return -5;
  if (Job(m, job)->file != PORT_INVALID_FILE) return -8;
  // The new text is made before the old one is released, so running out of memory leaves the
  // earlier path in place.
  const StrAtom atom = Str_AtomFromCStr(path);
  if (atom == nullptr) return -6;
  DownloadJob* j = Job(m, job);
  ReleaseAtom(&j->path);
  j->path = atom;
  // With a load attached its bytes may already be waiting, so the file opens now. Otherwise
  // Dl_StartJobLoad opens it.
  return j->load != nullptr ? OpenFile(j) : 0;
}

int32_t Dl_WriteJobData(DownloadManager* m, CellRef job, int32_t most) {
  DownloadJob* j = Job(m, job);
  if (LoadOf(j) == nullptr) return 0;
  if (j->file == PORT_INVALID_FILE) {
    // Bytes taken without a file would be lost while the job reports them
    // written.
    j->flags |= DL_FLAG_FAILED;
    return -1;
  }
  const int32_t n = std::min(Unread(j), most);
  if (n <= 0) return 0;
  // `written` is 32 bits wide. 2147483000 bytes plus 1000 would pass 2147483647, so the job fails
  // before anything is written.
  if (int64_t(j->written) + n > 0x7FFFFFFF) {
    j->flags |= DL_FLAG_FAILED;
    return -1;
  }
  LoadHandleRecord view;
  LoadHandle h = Load_ViewRef(j->load, &view);
  // Remembered so that a write that stops halfway can be undone by moving back; the next try then
  // overwrites the partial bytes.
  const uint32_t at = Port_FileSeek(j->file, 0, PORT_SEEK_CUR);
  const char* bytes = static_cast<const char*>(Load_LockData(h));
  int32_t done = 0;
  // A write may take fewer bytes than offered, so the loop goes on from where it stopped. Data
  // that cannot be locked leaves `done` at 0 and counts as a failure.
  while (bytes != nullptr && done < n) {
    const int32_t w = Port_FileWrite(j->file, bytes + done, n - done);
    if (w <= 0) break;
    done += w;
  }
  Load_UnlockData(h);
  if (done < n) {
    // Nothing counts as written: the bytes stay for a later try.
    Port_FileSeek(j->file, int32_t(at), PORT_SEEK_SET);
    j->flags |= DL_FLAG_FAILED;
    return -1;
  }
  // Consumed only after every byte is in the file. `written` grows by the same number, so the
  // count of file bytes and the load's unread bytes stay in step.
  const int32_t consumed = Load_ConsumeData(h, n);
  Job(m, job)->written += consumed;
  return consumed;
}

int32_t Dl_ReleaseJobResources(DownloadManager* m, CellRef job, int keep) {
  DownloadJob* j = Job(m, job);
  if (!keep) {
    // The load is reached through the reference, so it must be stopped before the reference is
    // released.
    if (LoadJob* load = LoadOf(j)) Load_CancelJob(load);
    if (j->load != nullptr) Load_ReleaseRef(j->load);
    j->load = nullptr;
    ReleaseAtom(&j->url);
    ReleaseAtom(&j->referer);
    ReleaseBuf(&j->etag);
    ReleaseBuf(&j->last_modified);
    ReleaseAtom(&j->path);
  }
  // An open file is never left without its handle.
  CloseFile(j);
  j->type = DL_NO_TYPE;
  j->length = -1;
  return -2;
}

void Dl_MarkJobFailed(DownloadManager* m, CellRef job, int no_resume) {
  DownloadJob* j = Job(m, job);
  if (j->load != nullptr) {
    if (j->load->job != nullptr) Load_CancelJob(j->load->job);
    Load_ReleaseRef(j->load);
    j->load = nullptr;
  }
  CloseFile(j);
  // `written` is kept, so without no_resume a later start can go on from the bytes already in the
  // file.
  j->flags |= DL_FLAG_FAILED | (no_resume ? uint32_t{DL_FLAG_NO_RESUME} : 0u);
  j->flags &= ~(DL_FLAG_DEFERRED | kHeard);
  SetState(m, job, DL_STATE_NEW);
  Changed(m);
}

void Dl_RemoveJob(DownloadManager* m, CellRef job) {
  Dl_ReleaseJobResources(m, job, 0);
  // Leaving the running or waiting state takes the job out of the counts. It must happen before
  // the cell is freed.
  SetState(m, job, DL_STATE_FINISHED);
  Coll_TreeDetach(m->pool, job);
  Coll_TreeFreeSubtree(m->pool, job);
  Changed(m);
}

void Dl_ClearJobs(DownloadManager* m) {
  if (m->jobs != 0) {
    CellRef c = FirstChild(m, m->jobs);
    while (c != 0) {
      // Read first, since the links go with the cell.
      const CellRef next = Next(m, c);
      Dl_ReleaseJobResources(m, c, 0);
      Coll_TreeDetach(m->pool, c);
      Coll_TreeFreeSubtree(m->pool, c);
      c = next;
    }
  }
  if (m->rules != 0) {
    for (CellRef c = FirstChild(m, m->rules); c != 0; c = Next(m, c)) {
      DownloadRule* r = static_cast<DownloadRule*>(Coll_TreePayload(m->pool, c));
      if (r->destroy != nullptr) r->destroy(m, r);
    }
  }
  // The jobs above were freed without passing through SetState, so the counts are reset here.
  m->running_count = 0;
  m->waiting_count = 0;
}

int32_t Dl_ServiceJobs(DownloadManager* m, DlFinishedFn finished, void* context) {
  int32_t next = DL_IDLE_MS;
  if (m->jobs == 0) return next;
  for (CellRef c = FirstChild(m, m->jobs); c != 0;) {
    const CellRef following = Next(m, c);
    const uint32_t state = State(Job(m, c));
    if (state == DL_STATE_RUNNING || state == DL_STATE_STOPPING) {
      next = std::min(next, Dl_ServiceJob(m, c));
    } else if (state == DL_STATE_FINISHED) {
      // The host moves or deletes the file: it is closed first (an open
      // file can be neither).
      CloseFile(Job(m, c));
      // Called before the removal, so the host can still read the job's path, URL and flags.
      if (finished != nullptr) finished(context, m, c);
      Dl_RemoveJob(m, c);
    }
    c = following;
  }
  // A start that waits for the host's answer holds its place under the
  // limit: counting only the running jobs, one pass would ask for them all.
  int32_t asked = 0;
  for (CellRef c = FirstChild(m, m->jobs); c != 0; c = Next(m, c)) {
    const DownloadJob* j = Job(m, c);
    if (State(j) == DL_STATE_WAITING && (j->flags & DL_FLAG_DEFERRED)) ++asked;
  }
  for (CellRef c = FirstChild(m, m->jobs); c != 0;) {
    const CellRef following = Next(m, c);
    DownloadJob* j = Job(m, c);
    // With a limit of 3, one running and one asked, 2 < 3 lets another start. If the host defers
    // that one, `asked` becomes 2 and the next job waits. running_count is read afresh, so starts
    // made in this loop count too.
    if (State(j) == DL_STATE_WAITING && !(j->flags & DL_FLAG_DEFERRED) &&
        (m->running_limit <= 0 || m->running_count + asked < m->running_limit)) {
      const int32_t r = Dl_StartJob(m, c);
      if (r == 0) {
        next = std::min(next, Dl_ServiceJob(m, c));
      } else if (r == -2) {
        if (Job(m, c)->flags & DL_FLAG_DEFERRED) ++asked;
      } else {
        // -8 means the file's length does not match the bytes counted, so it cannot be continued;
        // other errors leave resuming possible.
        Dl_MarkJobFailed(m, c, r == -8);
      }
    }
    c = following;
  }
  return next;
}

CellRef Dl_AdoptLoad(DownloadManager* m, LoadHandle load, CellRef rule, int* stop_handle) {
  *stop_handle = 0;
  if (load == nullptr || load->job == nullptr || m->jobs == 0) return 0;
  LoadJob* lj = load->job;
  const StrAtom first = lj->first_url != nullptr ? lj->first_url : lj->url;
  CellRef job = FindJob(m, first);
  if (job == 0 && lj->first_url != nullptr) job = FindJob(m, lj->url);
  // One job has at most one load. The running one is kept, and the caller is told to stop the
  // newcomer.
  if (job != 0 && Job(m, job)->load != nullptr) {
    *stop_handle = 1;
    return job;
  }
  if (job == 0) {
    job = Dl_NewJob(m, first, load->referer != nullptr ? load->referer : lj->referer);
    if (job == 0) return 0;
  }
  LoadRef* ref = nullptr;
  // The job takes its own reference, and the caller's handle stays the caller's.
  if (Load_NewRef(load, &ref) != 0) return 0;
  DownloadJob* j = Job(m, job);
  j->load = ref;
  j->rule = rule;
  j->received = 0;
  j->status = -1;
  j->type = DL_NO_TYPE;
  j->flags &= ~(kHeard | DL_FLAG_COMPLETE | DL_FLAG_FAILED | DL_FLAG_DEFERRED);
  // The load's body starts at its first byte.
  j->flags |= DL_FLAG_NO_RESUME;
  j->written = 0;
  if (j->path != nullptr && j->file == PORT_INVALID_FILE) OpenFile(j);
  // The running limit is not asked, as the load already runs, but the job counts against it for
  // later starts.
  SetState(m, job, DL_STATE_RUNNING);
  Changed(m);
  return job;
}

uint32_t Dl_GetJobState(const DownloadManager* m, CellRef job) {
  return State(Job(m, job));
}
uint32_t Dl_GetJobFlags(const DownloadManager* m, CellRef job) {
  return Job(m, job)->flags;
}
void Dl_SetJobFlags(DownloadManager* m, CellRef job, uint32_t bits, int set) {
  // State bits are masked off: changing them here would bypass SetState and leave the counts
  // wrong.
  bits &= ~DL_FLAG_STATE_MASK;
  DownloadJob* j = Job(m, job);
  j->flags = set ? j->flags | bits : j->flags & ~bits;
}
LoadRef* Dl_GetJobLoad(const DownloadManager* m, CellRef job) {
  return Job(m, job)->load;
}
StrAtom Dl_GetJobUrl(const DownloadManager* m, CellRef job) {
  return Job(m, job)->url;
}
StrAtom Dl_GetJobReferer(const DownloadManager* m, CellRef job) {
  return Job(m, job)->referer;
}
int32_t Dl_GetJobType(const DownloadManager* m, CellRef job) {
  return Job(m, job)->type;
}
int32_t Dl_GetJobLength(const DownloadManager* m, CellRef job) {
  return Job(m, job)->length;
}
StrAtom Dl_GetJobFilePath(const DownloadManager* m, CellRef job) {
  return Job(m, job)->path;
}
CellRef Dl_GetJobRule(const DownloadManager* m, CellRef job) {
  return Job(m, job)->rule;
}
int32_t Dl_GetJobBytes(const DownloadManager* m, CellRef job) {
  const DownloadJob* j = Job(m, job);
  // Summed in 64 bits and capped, so 2147483000 written plus 1000 unread reads as 2147483647
  // instead of a negative number.
  const int64_t bytes = int64_t(j->written) + Unread(j);
  return bytes > 0x7FFFFFFF ? 0x7FFFFFFF : int32_t(bytes);
}
int Dl_HasUnreadData(const DownloadManager* m, CellRef job) {
  return Unread(Job(m, job)) > 0;
}
int Dl_CanResume(const DownloadManager* m, CellRef job) {
  return !(Job(m, job)->flags & DL_FLAG_NO_RESUME);
}
int Dl_IsJobActive(const DownloadManager* m, CellRef job) {
  const uint32_t state = State(Job(m, job));
  // A stopping job is not active, though its load may still be attached.
  return state == DL_STATE_WAITING || state == DL_STATE_RUNNING;
}
CellRef Dl_FirstJob(const DownloadManager* m) {
  return m->jobs != 0 ? FirstChild(m, m->jobs) : 0;
}
// Reads the job's own links, so a caller that removes jobs while walking must ask for the next one
// first.
CellRef Dl_NextJob(const DownloadManager* m, CellRef job) {
  return Next(m, job);
}
