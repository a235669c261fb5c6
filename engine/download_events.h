// The engine's side of the download jobs (net/download_manager.h): the
// host events that ask and tell the host about a job, and the content
// handler that takes a frame's load of a download type over.
//
// Every event is a caller-defined message (flag 4) of type 2001-2005 whose
// target is a DownloadNotice block the message frees when it is released.
// The host handles an event by its type and then hands it to the default
// handling, which for 2001 starts the job's load (any nonzero answer) or
// ends the job (answer 0). An event may arrive after the host removed its
// job: Dl_NoticeJob answers 0 then.
#pragma once

#include <cstdint>

#include "base/tree_store.h"
#include "net/download_manager.h"
#include "net/load_jobs.h"

struct EngineInstance;
struct EngineMessage;
struct DocTypeHandlerTable;
struct FrameRecord;

enum : int32_t {
  DL_EVENT_START = 2001,    // a job's load is about to start: answer 0 cancels it
  DL_EVENT_STARTED = 2002,  // its load received its first response data
  DL_EVENT_TYPE = 2003,     // its MIME type became known or changed
  DL_EVENT_DATA = 2004,     // new body bytes arrived, or unread bytes remain
  DL_EVENT_DONE = 2005,     // its load ended
};

// The argument block of an event.
struct DownloadNotice {
  DownloadManager* manager;
  CellRef job;
  int32_t has_request;  // 2001: the request below is kept for the start
  LoadRequest request;
};

// The manager over the engine's cell store and loader, with the start hook
// that asks the host (event 2001) and the change hook that wakes it. 1 or 0.
int Dl_InitManager(DownloadManager* manager, EngineInstance* engine);
// Drops the manager's events still queued, then clears and frees it.
void Dl_CloseManager(DownloadManager* manager);
// A rule whose four notifications post the events 2002-2005.
void Dl_InitHandlerRecord(DownloadRule* rule, int32_t handler_id, int32_t type,
                          const char* extensions);
void Dl_FiniHandlerRecord(DownloadRule* rule);
// Binds the rule's MIME type to Dl_TakeOverLoad in the engine's content
// handler registry. Nonzero on success.
int Dl_RegisterTypeHandler(DownloadManager* manager, CellRef rule);
// The content handler of download types: the frame's load becomes a job's
// load, the frame drops it without stopping it. 0, or -6.
int32_t Dl_TakeOverLoad(DocTypeHandlerTable* table, CellRef entry, LoadHandle load,
                        FrameRecord* frame);

// An event's manager and job (0 when the job is gone); null / 0 for a
// message that is no download event.
DownloadManager* Dl_NoticeManager(const EngineMessage* message);
CellRef Dl_NoticeJob(const EngineMessage* message);
