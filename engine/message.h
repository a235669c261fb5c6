// Engine messages and the message queue: how the engine asks its host for
// decisions and tells it what happened.
//
// Does not: own a thread or lock anything (a peek only defers front inserts
// and purges until the last peek ends), answer messages (the host does, by
// handling them), or know the payload of the engine's own message types
// beyond the words the filters read.
//
// A message is a fixed record of 41 words copied by value: into a queue
// cell by an insert, into a spare buffer by a pop. Words are pointer-sized
// on this build so that a word can hold an address; their order and
// meaning are unchanged. The queue's cells are records of the instance's
// cell store; queued cells are the children of a list head whose one word
// counts them. Three inline spare buffers hold popped messages until they
// are released; a fourth and later buffer comes from the heap and stays
// until the queue ends, so a steady stream of messages allocates nothing.
//
// Results: 1 done, 0 refused or out of memory; messages and cells 0 when
// there is none.
#pragma once

#include <cstdint>

#include "base/tree_store.h"

struct EngineInstance;
struct EngineMessage;
struct MessageFilter;

enum : int32_t {
  ENG_MESSAGE_WORDS = 41,
  ENG_MESSAGE_NONE = -1,  // type of an empty or released record
  ENG_ANSWER_WORDS = 8,
};

// Message flag bits (word 2).
enum : intptr_t {
  ENG_MSG_CANCELLED = 1,    // drop handler already run; the message is only released
  ENG_MSG_DATA_COPY = 2,    // caller-defined; the target is a heap copy of the caller's data
  ENG_MSG_CALLER_OWNS = 4,  // caller-defined; the target is the caller's own object
  ENG_MSG_CALLER_DEFINED = ENG_MSG_DATA_COPY | ENG_MSG_CALLER_OWNS,
};

// Word numbers the queue and the filters read.
enum : int32_t {
  ENG_WORD_TYPE = 0,
  ENG_WORD_AUX = 1,
  ENG_WORD_FLAGS = 2,
  ENG_WORD_DROP = 3,
  ENG_WORD_TARGET = 4,
  ENG_WORD_CALLBACK = 5,   // caller-defined messages: the handling callback
  ENG_WORD_RELEASE = 6,    // caller-defined messages: the release callback
  ENG_WORD_PREDICATE = 7,  // caller-defined messages: the filter predicate
};

using MessageDropFn = void (*)(EngineMessage* message);
// Caller-defined messages: release of a data copy (flag 2) takes the
// message; release of a caller's object (flag 4) takes it twice.
using MessageReleaseFn = void (*)(EngineMessage* message);
using MessageReleaseOwnFn = void (*)(EngineMessage* message, EngineMessage* same);
using MessagePredicateFn = int (*)(const EngineMessage* message, const MessageFilter* filter);
// Filter kind 6: (message, the filter's argument word).
using MessageTestFn = int (*)(const EngineMessage* message, intptr_t argument);

struct EngineMessage {
  intptr_t type;       // 0-37 the engine's types, another value caller-defined, -1 none
  intptr_t aux;        // small value per type
  intptr_t flags;      // ENG_MSG_* bits
  MessageDropFn drop;  // run once when the message leaves unhandled; may be null
  intptr_t target;     // the frame, view, request, connection ... the message is about
  intptr_t payload[ENG_MESSAGE_WORDS - 5];  // words 5-40, per type
};
static_assert(sizeof(EngineMessage) == ENG_MESSAGE_WORDS * sizeof(intptr_t));

// Word n (0-40) of a message, by number, as the filters name them.
inline intptr_t Eng_MessageWord(const EngineMessage* message, int32_t n) {
  return reinterpret_cast<const intptr_t*>(message)[n];
}
inline void Eng_SetMessageWord(EngineMessage* message, int32_t n, intptr_t value) {
  reinterpret_cast<intptr_t*>(message)[n] = value;
}

// Filter kinds.
enum : int32_t {
  ENG_FILTER_ALL = 0,
  ENG_FILTER_FRAME = 1,       // a: frame
  ENG_FILTER_VIEW = 2,        // a: view
  ENG_FILTER_OBJECT = 3,      // a: frame; marked loads and a few script messages
  ENG_FILTER_REQUEST = 4,     // a: request (types 4-7)
  ENG_FILTER_CONNECTION = 5,  // a: connection (types 8 and 9)
  ENG_FILTER_TEST = 6,        // a: argument, b: MessageTestFn
  ENG_FILTER_FRAME_MODE = 7,  // a: frame, b: mode
  ENG_FILTER_VIEW_ALL = 8,    // a: view
  ENG_FILTER_FRAME_LOAD = 9,  // a: view, b: frame or 0, c: request key
  ENG_FILTER_DOWNLOAD = 10,   // a: download id (types 17-19)
  ENG_FILTER_KINDS = 11,
};

struct MessageFilter {
  intptr_t kind;  // ENG_FILTER_*
  intptr_t a, b, c;
};

// What the frame rules of the filters need of the frame layer: the view a
// frame belongs to, and giving back a cache-entry use held by a history
// navigation's frame list. Installed by the frame layer; while none is
// installed, a rule that needs a frame's view never matches and a stripped
// frame-list entry gives nothing back.
struct MessageFrameHooks {
  void* (*view_of_frame)(const void* frame);
  void (*release_cache_use)(EngineInstance* instance, intptr_t cache_entry);
};

// A history navigation's frame list (type 2, words 11 count and 12 handle):
// entries of three words.
struct HistoryFrameEntry {
  intptr_t frame;        // FrameRecord
  intptr_t cache_entry;  // one use held, 0 none
  intptr_t value;
};

// Word 2 of a load request and of the requests the types 0 and 1 carry.
enum : intptr_t { ENG_REQUEST_MARKED = 0x40000 };

// The answer the host fills before it hands a message back.
struct MessageAnswer {
  intptr_t words[ENG_ANSWER_WORDS];  // word 0 the decision, 1-4 per type
};

struct MessageHandlerRecord;
using MessageHandlerFn = intptr_t (*)(MessageHandlerRecord* handler, EngineMessage* message,
                                      MessageAnswer* answer);
// Caller-defined messages: the handling callback (word 5).
using MessageCallbackFn = intptr_t (*)(EngineInstance* instance, EngineMessage* message,
                                       MessageAnswer* answer);
// Presets an answer before a handler sees it; installed with the default
// handling, which knows each type's preset. Null: the answer is cleared.
using MessageAnswerPresetFn = void (*)(const EngineMessage* message, MessageAnswer* answer);

struct MessageHandlerRecord {
  EngineInstance* instance;
  MessageHandlerFn callback;
  void* context;
};

// A popped message waits in a spare buffer until it is released.
struct SpareBuffer {
  SpareBuffer* link;  // next buffer, null after the last
  EngineMessage message;
};

// Queue flag bits.
enum : uint16_t {
  ENG_QUEUE_PURGE_PENDING = 1,
  ENG_QUEUE_DEFERRED = 2,
};

enum : int32_t { ENG_INLINE_SPARES = 3 };

struct EngineQueue {
  EngineInstance* instance;  // owner
  TreeStore* cells;          // the instance's cell store; every cell below lives there
  uint16_t flags;            // ENG_QUEUE_* bits
  int16_t lock_count;        // outstanding peeks
  CellRef main;              // list head: queued messages, in queue order
  CellRef deferred;          // list head: front inserts made while peeked
  CellRef free;              // list head: recycled cells
  CellRef reserved[2];       // cells held back for notices that must get through; 0 taken
  SpareBuffer* first;        // spare buffer list, most recently popped first
  SpareBuffer* last;         // its last buffer
  SpareBuffer spares[ENG_INLINE_SPARES];  // the three inline buffers
  const MessageFrameHooks* frame_hooks;   // null until the frame layer installs its own
  MessageAnswerPresetFn preset;           // null until the default handling installs its own
};

// Insert modes.
enum : int32_t {
  ENG_INSERT_FRONT = 1,
  ENG_INSERT_RESERVED_1 = 2,
  ENG_INSERT_RESERVED_2 = 4,
};

// Records.
void Eng_InitMessage(EngineMessage* message);
void Eng_ReleaseMessage(EngineMessage* message);
void Eng_RunMessageDropHandler(EngineMessage* message);

// Queue life.
int Eng_InitQueue(EngineQueue* queue, EngineInstance* instance, TreeStore* cells);
void Eng_TermQueue(EngineQueue* queue);
CellRef Eng_QueueInsert(EngineQueue* queue, const EngineMessage* message, int32_t mode);

// Posting and taking, on the instance's queue.
int Eng_PostMessage(EngineInstance* instance, const EngineMessage* message);
int Eng_PostMessageFront(EngineInstance* instance, EngineMessage* message);
int32_t Eng_GetMessageCount(EngineInstance* instance);
EngineMessage* Eng_PopMessage(EngineInstance* instance, int32_t index);
EngineMessage* Eng_PopMatchingMessage(EngineInstance* instance, const MessageFilter* filter);
EngineMessage* Eng_PeekMessage(EngineInstance* instance, int32_t index);
void Eng_UnpeekMessage(EngineInstance* instance, int32_t index);
int Eng_CopyMessage(EngineInstance* instance, int32_t index, EngineMessage* buffer);
int Eng_TakeMessage(EngineInstance* instance, int32_t index, EngineMessage* buffer);

// Filters and cancellation.
int Eng_MessageMatches(EngineQueue* queue, EngineMessage* message, const MessageFilter* filter);
int Eng_FiltersEqual(const MessageFilter* f, const MessageFilter* g);
void Eng_CancelMessages(EngineQueue* queue, const MessageFilter* filter);
void Eng_CancelMatching(EngineInstance* instance, const MessageFilter* filter);
void Eng_CancelFrameMessages(EngineInstance* instance, const void* frame, intptr_t mode);
void Eng_CancelObjectMessages(EngineInstance* instance, const void* object);
void Eng_CancelViewMessages(EngineInstance* instance, const void* view);
// The view's loads asked for and not yet started (their messages queued).
void Eng_CancelViewLoadMessages(EngineInstance* instance, const void* view);
void Eng_CancelRequestMessages(EngineInstance* instance, const void* request);
void Eng_CancelConnectionMessages(EngineInstance* instance, const void* connection);
void Eng_CancelFrameLoadMessages(EngineInstance* instance, const void* view, const void* frame,
                                 intptr_t key);
void Eng_CancelDownloadMessages(EngineInstance* instance, intptr_t download);
// Drops the queued loads of the view's frames that a history entry asked
// for (their value word names the entry): the entry is going away.
void Eng_DropHistoryMessages(EngineInstance* instance, const void* view, intptr_t reserved,
                             const void* entry);

// Handler records.
int Eng_InitMessageHandler(MessageHandlerRecord* record, EngineInstance* instance,
                           MessageHandlerFn callback, void* context);
void Eng_TermMessageHandler(MessageHandlerRecord* record);
intptr_t Eng_CallMessageHandler(MessageHandlerRecord* record, EngineMessage* message);
