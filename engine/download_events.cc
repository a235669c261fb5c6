// The host events of download jobs and the take-over of frames' loads.
#include "engine/download_events.h"

#include <cstring>

#include "base/mem.h"
#include "engine/content_dispatch.h"
#include "engine/instance.h"
#include "engine/message.h"
#include "engine/navigation.h"
#include "engine/posters.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"

namespace {

// Posts the stages of a download job to the host as queued messages and turns a frame's load into
// a job's load. Each event carries a heap DownloadNotice as its target, which ReleaseNotice frees
// with the message. For a start, StartHook moves the load request into that block, and AnswerStart
// passes it on to the loader once the host has answered. The job's DL_FLAG_PROGRESS_SENT is shared
// by PostEvent, which sets it, and ReleaseNotice, which clears it.
bool IsEvent(intptr_t type) {
  return type >= DL_EVENT_START && type <= DL_EVENT_DONE;
}

DownloadNotice* Block(const EngineMessage* m) {
  return reinterpret_cast<DownloadNotice*>(m->target);
}

// The message is done with: its block goes, and a progress event lets the
// next one be posted.
void ReleaseNotice(EngineMessage* message, EngineMessage*) {
  // The job may have gone while the event waited, so its flag is touched only if Dl_IsJob still
  // finds it. A request still marked in the block was never handed to the loader and is freed
  // here. Zeroing the target makes a second release do nothing.
  DownloadNotice* n = Block(message);
  if (n == nullptr) return;
  if (message->type == DL_EVENT_DATA && Dl_IsJob(n->manager, n->job))
    Dl_SetJobFlags(n->manager, n->job, DL_FLAG_PROGRESS_SENT, 0);
  if (n->has_request) Load_FreeRequest(&n->request);
  Mem_Free(n);
  message->target = 0;
}

// The host's answer to 2001: any nonzero answer starts the load with the
// kept request, 0 ends the job.
intptr_t AnswerStart(EngineInstance*, EngineMessage* message, MessageAnswer* answer) {
  DownloadNotice* n = Block(message);
  if (n == nullptr || !Dl_IsJob(n->manager, n->job)) return 1;
  DownloadManager* m = n->manager;
  Dl_SetJobFlags(m, n->job, DL_FLAG_DEFERRED, 0);
  if (answer == nullptr || answer->words[0] == 0) {
    // A missing answer counts as 0. The request stays marked in the block, so ReleaseNotice frees
    // it.
    Dl_FinishJob(m, n->job);
    return 1;
  }
  // Cleared before the call because the request is no longer the block's from here on, whatever
  // the result; otherwise ReleaseNotice would free it as well.
  n->has_request = 0;
  const int32_t r = Dl_StartJobLoad(m, n->job, &n->request);
  if (r != 0) Dl_MarkJobFailed(m, n->job, r == -8);
  return r == 0;
}

DownloadNotice* NewBlock(DownloadManager* m, CellRef job) {
  // Zeroed memory leaves has_request at 0, so releasing the block frees no request until StartHook
  // has put one in.
  auto* n = static_cast<DownloadNotice*>(Mem_AllocZeroed(int32_t(sizeof(DownloadNotice))));
  if (n == nullptr) return nullptr;
  n->manager = m;
  n->job = job;
  return n;
}

// On 1 the block belongs to the message; on 0 it is still the caller's to free.
int Post(DownloadManager* m, intptr_t type, DownloadNotice* n, MessageCallbackFn callback) {
  auto* e = static_cast<EngineInstance*>(m->engine);
  if (Eng_PostCallbackMessage(e, type, 0, nullptr, callback, ReleaseNotice, nullptr,
                              reinterpret_cast<intptr_t>(n)))
    return 1;
  return 0;
}

void PostEvent(DownloadManager* m, CellRef job, intptr_t type) {
  if (m->engine == nullptr) return;
  if (type == DL_EVENT_DATA) {
    // One progress event at a time: the host reads all there is when it
    // handles it.
    if (Dl_GetJobFlags(m, job) & DL_FLAG_PROGRESS_SENT) return;
  }
  DownloadNotice* n = NewBlock(m, job);
  if (n == nullptr) return;
  if (!Post(m, type, n, nullptr)) {
    Mem_Free(n);
    return;
  }
  // Set only after the post succeeded: with no message queued, no release would clear the flag and
  // later progress events would be held back.
  if (type == DL_EVENT_DATA) Dl_SetJobFlags(m, job, DL_FLAG_PROGRESS_SENT, 1);
}

void OnStarted(DownloadManager* m, CellRef job) { PostEvent(m, job, DL_EVENT_STARTED); }
void OnType(DownloadManager* m, CellRef job) { PostEvent(m, job, DL_EVENT_TYPE); }
void OnProgress(DownloadManager* m, CellRef job) { PostEvent(m, job, DL_EVENT_DATA); }
void OnFinished(DownloadManager* m, CellRef job) { PostEvent(m, job, DL_EVENT_DONE); }

// The request moves into the event; the host's answer starts it.
int32_t StartHook(DownloadManager* m, CellRef job, LoadRequest* request) {
  DownloadNotice* n = NewBlock(m, job);
  if (n == nullptr) return -6;
  Load_MoveRequest(&n->request, request);
  n->has_request = 1;
  if (!Post(m, DL_EVENT_START, n, AnswerStart)) {
    // The caller gets its request back as it was, and the block can go with a plain Mem_Free. The
    // results are -6 for no memory, -1 for a failed post and -2 when the event is queued and the
    // answer is pending.
    Load_MoveRequest(request, &n->request);
    Mem_Free(n);
    return -1;
  }
  return -2;
}

void ChangeHook(DownloadManager* m) {
  if (m->engine != nullptr) Eng_WakeHost(static_cast<EngineInstance*>(m->engine));
}

// Type and flag are tested before the target is read as a block, since other messages may keep
// something else there.
int IsManagersEvent(const EngineMessage* message, intptr_t manager) {
  return IsEvent(message->type) && (message->flags & ENG_MSG_CALLER_OWNS) &&
         Block(message) != nullptr &&
         reinterpret_cast<intptr_t>(Block(message)->manager) == manager;
}

}  // namespace

int Dl_InitManager(DownloadManager* m, EngineInstance* e) {
  if (!Dl_InitManagerCore(m, &e->cells, &e->loader_context)) return 0;
  m->engine = e;
  m->start_hook = StartHook;
  m->change_hook = ChangeHook;
  return 1;
}

void Dl_CloseManager(DownloadManager* m) {
  if (auto* e = static_cast<EngineInstance*>(m->engine)) {
    // Queued events point at the manager, and releasing a progress event calls into it, so they
    // must go before Dl_TermManager.
    const MessageFilter filter = {ENG_FILTER_TEST, reinterpret_cast<intptr_t>(m),
                                  reinterpret_cast<intptr_t>(&IsManagersEvent), 0};
    while (EngineMessage* message = Eng_PopMatchingMessage(e, &filter))
      Eng_ReleaseMessage(message);
  }
  m->change_hook = nullptr;
  Dl_TermManager(m);
}

void Dl_InitHandlerRecord(DownloadRule* rule, int32_t handler_id, int32_t type,
                          const char* extensions) {
  *rule = DownloadRule{};
  rule->size = sizeof(DownloadRule);
  rule->handler_id = handler_id;
  rule->type = type;
  rule->extensions = extensions != nullptr ? extensions : "";
  rule->on_started = OnStarted;
  rule->on_type = OnType;
  rule->on_progress = OnProgress;
  rule->on_finished = OnFinished;
}

void Dl_FiniHandlerRecord(DownloadRule*) {}

int Dl_RegisterTypeHandler(DownloadManager* m, CellRef rule) {
  auto* e = static_cast<EngineInstance*>(m->engine);
  const DownloadRule* r = Dl_GetRule(m, rule);
  if (e == nullptr || r == nullptr || r->type < 0) return 0;
  const int32_t type = r->type;
  // The manager travels as the entry's word, which is where Dl_TakeOverLoad finds it again.
  const CellRef entry =
      DocType_GetCallbackEntry(&e->doc_types, Dl_TakeOverLoad, nullptr, reinterpret_cast<intptr_t>(m));
  return entry != 0 && Frm_SetContentHandler(&e->doc_types, type, entry, nullptr);
}

int32_t Dl_TakeOverLoad(DocTypeHandlerTable* table, CellRef entry, LoadHandle load,
                        FrameRecord* frame) {
  ContentHandlerEntry record;
  if (!DocType_ReadEntry(table, entry, &record) || load == nullptr) return CONTENT_REFUSED;
  auto* m = reinterpret_cast<DownloadManager*>(record.word);
  // Tells who lets go of the handle at the end: the frame, if this is its pending load, or else
  // Load_ReleaseHandle.
  const bool pending = frame != nullptr && frame->pending_load == reinterpret_cast<intptr_t>(load);
  const StrAtom url = load->job != nullptr ? load->job->url : nullptr;
  const CellRef rule = Dl_MatchRule(m, DL_RULE_TAKE_OVER, Load_GetContentType(load),
                                    Str_AtomText(url), Str_AtomLength(url));
  int stop = 0;
  const CellRef job = Dl_AdoptLoad(m, load, rule, &stop);
  // Aborted while the handle is still held, both when no job was made and when Dl_AdoptLoad asked
  // for a stop.
  if (job == 0 || stop) Load_Abort(load);
  if (pending)
    Frm_StopPending(frame, job != 0 ? NAV_DROP_HANDED_OVER : NAV_DROP_DISPATCH_FAILED);
  else
    Load_ReleaseHandle(load);
  if (job == 0) return -6;
  // What the load already brought is told at once.
  if (!stop) Dl_ServiceJob(m, job);
  return 0;
}

DownloadManager* Dl_NoticeManager(const EngineMessage* message) {
  if (message == nullptr || !IsEvent(message->type) || !(message->flags & ENG_MSG_CALLER_OWNS))
    return nullptr;
  const DownloadNotice* n = Block(message);
  return n != nullptr ? n->manager : nullptr;
}

CellRef Dl_NoticeJob(const EngineMessage* message) {
  DownloadManager* m = Dl_NoticeManager(message);
  if (m == nullptr) return 0;
  // Block cannot be null here, because Dl_NoticeManager already answered null for a message
  // without one.
  const CellRef job = Block(message)->job;
  return Dl_IsJob(m, job) ? job : 0;
}
