// The offscreen display and load jobs: pages loaded that nobody looks at
// (scheduled fetching, page saving). The display is a drawing table whose
// every slot draws nothing and answers fixed, harmless values, installed as
// display kind 2 and shared by every offscreen view; a load job opens such a
// view, loads a URL into it, answers the prompts the load raises without
// asking anybody, and is stepped by its owner until the page and its
// resources are in. It can then list the URLs of the images the page used.
//
// Does not: draw, open windows (a page's new window is refused), keep its
// own timer (the owner steps the job) or trust a server certificate nobody
// has seen: a certificate prompt is refused and noted on the job.
#pragma once

#include <cstdint>
#include <vector>

#include "base/strings.h"
#include "engine/message.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "port/ui/font_slots.h"
#include "port/ui/ui_table.h"

struct EngineInstance;
struct EngineView;

enum : int32_t {
  ENG_OFFSCREEN_KIND = 2,  // the display kind of offscreen views
  ENG_OFFSCREEN_WIDTH = 640,
  ENG_OFFSCREEN_HEIGHT = 480,
  // Job step answers.
  ENG_JOB_LOADING = -2,
  ENG_JOB_UNFINISHED = -1,  // the load ended without the top frame committing
  ENG_JOB_DONE = 0,
  // Cache-mode arguments of a job that leave the loader's mode alone.
  ENG_JOB_KEEP_CACHE_MODE = 2048,
};

// One per instance while any offscreen view or job holds a reference.
struct OffscreenDisplay {
  int32_t references;
  int32_t metrics[4];  // ascent, descent, their sum, half the ascent
  int16_t widths[256];
  FontSlot slot;
  FontSlotTable slots;
  UiPlatformTable ui;
  PluginPlatformTable plugins;
};

struct OffscreenJob;
// Replaces the built-in service step of a job: the wait in milliseconds.
using OffscreenStepFn = int32_t (*)(OffscreenJob* job);

// Owned by its caller; open fills every field.
struct OffscreenJob {
  EngineInstance* engine = nullptr;
  EngineView* view = nullptr;
  int32_t finished = 0;   // the top frame committed its document
  int32_t loaded = 0;     // the view went idle
  int32_t last_wait = 0;  // what the last step asked to wait, ms (0x7FFFFFFF idle)
  uint32_t saved_cache_mode = 0;           // the loader's default mode before the job
  MessageHandlerRecord* handler = nullptr;  // what the step dispatches through
  MessageHandlerRecord own_handler = {};
  OffscreenStepFn step = nullptr;  // null: the built-in service step
  int32_t collect = 0;             // 1: a finished load gathers its image URLs
  int32_t cert_refused = 0;        // a server certificate prompt was refused since the last load
  std::vector<StrAtom> resources;  // image URLs without fragment, one reference each
};

// The display record (engine start-up and teardown, and its openers).
void Eng_ClearOffscreenDisplay(EngineInstance* engine);
void Eng_FreeOffscreenDisplay(EngineInstance* engine);
int Eng_OpenOffscreenDisplay(EngineInstance* engine);  // 1, or 0 out of memory
void Eng_ReleaseOffscreenDisplay(EngineInstance* engine);
const OffscreenDisplay* Eng_OffscreenDisplayOf(const EngineInstance* engine);

// Views on display kind 2.
EngineView* Eng_CreateOffscreenView(EngineInstance* engine);
void Eng_CloseOffscreenView(EngineInstance* engine, EngineView* view);
// Method LOAD_METHOD_GET or LOAD_METHOD_POST (with body); charset -1: the
// default script group's. 0 started; -1 no view, top frame or request; -6
// out of memory or refused by the frame; other negative codes from the URL
// or the request.
int32_t Eng_OffscreenLoadUrl(EngineInstance* engine, EngineView* view, int32_t method,
                             const char* url, int32_t length, StrAtom referer, int32_t charset,
                             PostBody* body, uint32_t flags);
// One message through the handler, or a network service and a slice of the
// view when the queue is empty: milliseconds until the next step is useful.
int32_t Eng_OffscreenServiceStep(EngineInstance* engine, EngineView* view,
                                 MessageHandlerRecord* handler);

// Jobs. Cache mode 0, 256 or ENG_JOB_KEEP_CACHE_MODE leave the loader's
// default mode; any other is the loader's default for the job's life.
int Eng_OffscreenJobOpen(OffscreenJob* job, EngineInstance* engine, uint32_t cache_mode);
void Eng_OffscreenJobClose(OffscreenJob* job);
void Eng_OffscreenJobSetHandler(OffscreenJob* job, MessageHandlerRecord* handler);
int32_t Eng_OffscreenJobLoad(OffscreenJob* job, int32_t method, const char* url, int32_t length,
                             StrAtom referer, int32_t charset, PostBody* body, uint32_t flags);
// ENG_JOB_LOADING, ENG_JOB_UNFINISHED or ENG_JOB_DONE.
int32_t Eng_OffscreenJobStep(OffscreenJob* job);
EngineView* Eng_OffscreenSessionView(OffscreenJob* job);
// The job's prompt answers, then the engine's default handling: what the
// job's own handler does with a message (for handlers that wrap it).
intptr_t Eng_OffscreenJobHandleMessage(OffscreenJob* job, EngineMessage* message,
                                       MessageAnswer* answer);

// Polls a load with nobody to ask: 0 complete, -3 wait (*out_wait ms), -2
// more at once. Pending messages get the job's prompt answers.
int32_t Eng_PollLoadAnsweringPrompts(EngineInstance* engine, LoadHandle load, int32_t* out_wait);
