// The event pump and the service pass: how the engine runs in short slices
// from the host's one-shot timers without a thread of its own.
//
// Does not: block, sleep or spin; own more than one armed timer; deliver
// messages and run a service pass in the same timer event; or budget a
// pass itself (each module and frame limits its own work and reports when
// it wants to run again). Times are milliseconds of the engine clock;
// ENG_IDLE (0x7FFFFFFF) means nothing to do until something new happens.
//
// The host embeds an EventPump, gives it a timer provider, registers
// message handlers, and resumes it once its first page request is issued.
// The engine wakes the pump (Eng_PumpWake) whenever it posts a message or
// its visible state changes; a burst of wakes arms one 0 ms timer.
#pragma once

#include <cstdint>

#include "base/tree_store.h"
#include "engine/message.h"

struct EngineInstance;
struct EngineView;
struct FrameRecord;
struct EventPump;

enum : int32_t { ENG_IDLE = 0x7FFFFFFF };

// Pump flag bits.
enum : uint32_t {
  ENG_PUMP_SUSPENDED = 1,
  ENG_PUMP_MODAL = 2,                 // the host shows a modal prompt: image loads only
  ENG_PUMP_NOTICE_MEMORY = 4,         // an input notice of subtype 0 was seen
  ENG_PUMP_NOTICE_MEMORY_IMAGES = 8,  // subtype 1
  ENG_PUMP_NOTICE_CONTENT = 16,       // subtype 2
  ENG_PUMP_NOTICES =
      ENG_PUMP_NOTICE_MEMORY | ENG_PUMP_NOTICE_MEMORY_IMAGES | ENG_PUMP_NOTICE_CONTENT,
  ENG_PUMP_IN_PASS = 32,        // a normal step runs
  ENG_PUMP_IN_MODAL_PASS = 64,  // a modal step runs
  ENG_PUMP_ARMED = 128,         // a timer is armed
  ENG_PUMP_ARMED_AT_ONCE = 256,  // the armed timer is for a pass at once (0 ms)
};

using TimerCallback = void (*)(void* argument);

// The host's one-shot timers.
struct TimerProvider {
  // Arms a timer that calls callback(argument) once after the delay;
  // answers a nonzero timer id, or 0 when it cannot.
  uint32_t (*schedule)(TimerProvider* provider, int32_t milliseconds, TimerCallback callback,
                       void* argument);
  void (*cancel)(TimerProvider* provider, uint32_t timer);
  void* context;
};

// Fills a provider record; 0 (record untouched) when either function or
// the record is missing. The record holds nothing to free.
int Eng_InitTimerProvider(TimerProvider* provider,
                          uint32_t (*schedule)(TimerProvider*, int32_t, TimerCallback, void*),
                          void (*cancel)(TimerProvider*, uint32_t), void* context);
void Eng_TermTimerProvider(TimerProvider* provider);

using PumpNoticeHook = void (*)(EventPump* pump, uint32_t notices);
// 0 to go on with the pass, or a delay that replaces it.
using PumpPreHook = int32_t (*)(EventPump* pump);
// A delay that caps the pass's result.
using PumpPostHook = int32_t (*)(EventPump* pump);

struct EventPump {
  EngineInstance* instance;    // the engine it runs
  TreeStore* cells;            // the instance's cell store: the handler nodes
  TimerProvider* timers;       // the host's timers, not owned
  uint32_t flags;              // ENG_PUMP_* bits
  uint32_t timer;              // the armed timer, 0 none
  CellRef root;                // root handler node: the default handler
  void* context;               // the host's word
  PumpNoticeHook notice_hook;  // null none
  PumpPreHook pre_hook;        // null none
  PumpPostHook post_hook;      // null none
};

int Eng_InitPump(EventPump* pump, EngineInstance* instance, TimerProvider* timers, void* context);
void Eng_TermPump(EventPump* pump);
void Eng_PumpResume(EventPump* pump);
void Eng_PumpSuspend(EventPump* pump);
// Brings the next pass forward to now: a later pass already armed is
// re-armed at 0 ms, so that work a wake announces does not wait for it.
int Eng_PumpKick(EventPump* pump);
intptr_t Eng_PumpWake(void* pump);
void Eng_PumpOnTimer(void* pump);
void Eng_PumpBeginModal(EventPump* pump);
uint32_t Eng_PumpEndModal(EventPump* pump);
int Eng_PumpIsSuspended(const EventPump* pump);
int Eng_PumpInPass(const EventPump* pump);
uint32_t Eng_PumpNotices(const EventPump* pump);
PumpNoticeHook Eng_PumpSetNoticeHook(EventPump* pump, PumpNoticeHook hook);
PumpPreHook Eng_PumpSetPreHook(EventPump* pump, PumpPreHook hook);
PumpPostHook Eng_PumpSetPostHook(EventPump* pump, PumpPostHook hook);

// Handlers: the default handler sits in the root; filtered handlers are
// tried first, the most recently added first.
MessageHandlerRecord* Eng_PumpSetDefaultHandler(EventPump* pump, MessageHandlerRecord* handler);
int Eng_PumpAddHandler(EventPump* pump, MessageHandlerRecord* handler, const MessageFilter* filter,
                       MessageHandlerRecord** out_previous);
int Eng_PumpRemoveHandler(EventPump* pump, MessageHandlerRecord* handler);
int Eng_PumpFindHandler(EventPump* pump, const MessageFilter* filter,
                        MessageHandlerRecord** out_handler);

// The service pass and its parts.
int32_t Eng_RunEngine(EngineInstance* instance);
int32_t Eng_RunModalPass(EngineInstance* instance);
int32_t Eng_ServiceNetwork(EngineInstance* instance, int32_t* out_waiting);
int32_t Eng_RunViewSlice(EngineInstance* instance, EngineView* view);
// The part of a slice of `budget` ms that the running pass has left: the
// slices a pass's modules take one after the other (scripts, the page build)
// would otherwise add up, a full slice each. At least `floor` ms, so that
// each still moves on; the whole budget outside a pass.
int32_t Eng_PassSliceLeft(const EngineInstance* instance, int32_t budget, int32_t floor);
int32_t Eng_CountLoadingViews(EngineInstance* instance);
int32_t Eng_HandleFrameContent(EngineInstance* instance, FrameRecord* frame);
// Frees the memory reserve and reloads the view as an empty page at the
// same URL; once per instance: 1 the first time, 0 ever after.
int Eng_RecoverFromLowMemory(EngineInstance* instance, EngineView* view);
// After memory ran out while the view's page loaded or was built: 1 when the
// page keeps what arrived and was built (its loads and work end there, as
// Stop ends them, and the reserve is given up so that it can be laid out and
// drawn); 0 when nothing of it can be kept, which the recovery above replaces.
int Eng_KeepPageAfterLowMemory(EngineInstance* instance, EngineView* view);
