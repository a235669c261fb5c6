// The save and load pumps.
#include "base/record_stream.h"

#include <cstring>

#include "port/clock.h"

namespace {

constexpr uint32_t PUMP_STATE = 0xF;         // the state bits
constexpr uint32_t PUMP_EXHAUSTED = 0x10;    // save: the producer has no more records
constexpr uint32_t PUMP_INPUT_ENDED = 0x10;  // load: the input has ended

// Save states.
enum : uint32_t {
  SAVE_DONE = 1,
  SAVE_NEXT = 2,
  SAVE_BEGIN = 3,
  SAVE_WRITE = 4,
  SAVE_END = 5,
  // Each flush state names the step to repeat once the flush succeeds: 6 goes back to SAVE_WRITE,
  // 7 to SAVE_BEGIN and 8 to SAVE_END. Merging them would begin or write a record twice.
  SAVE_FLUSH_WRITE = 6,
  SAVE_FLUSH_BEGIN = 7,
  SAVE_FLUSH_END = 8,
};

// Load states.
enum : uint32_t {
  LOAD_DONE = 1,
  LOAD_OPEN = 2,
  LOAD_READ = 3,
  // A fill state remembers which step ran short of input, so the retry goes back to LOAD_OPEN or
  // to LOAD_READ.
  LOAD_FILL_OPEN = 4,
  LOAD_FILL_READ = 5,
};

// Replaces the low four bits only, so the flag in bit 4 survives: 0x16 set to SAVE_DONE becomes
// 0x11.
void SetState(uint32_t* word, uint32_t state) {
  *word = (*word & ~PUMP_STATE) | state;
}

// Ends the save for good. The group is cancelled while the cursor is still held, then the cursor
// goes back to the producer; clearing the pointer keeps it from being released twice.
int32_t FailSave(SavePump* pump, int32_t result) {
  if (pump->cursor) {
    pump->sink->group(pump->sink, REC_GROUP_CANCEL);
    pump->producer->release(pump->producer, pump->cursor);
    pump->cursor = nullptr;
  }
  SetState(&pump->state, SAVE_DONE);
  // Other codes collapse into REC_FAILED. A REC_AGAIN passed through here would ask the caller to
  // go on with a pump that has ended.
  return result == REC_NO_MEMORY ? REC_NO_MEMORY : REC_FAILED;
}

// The consumer hears of the failure, as status 2, only when a record is held; a failure before
// that is seen only in the result.
int32_t FailLoad(LoadPump* pump, int32_t result) {
  if (pump->record && pump->consumer->finish)
    pump->consumer->finish(pump->consumer, pump->record, 2);
  pump->record = nullptr;
  SetState(&pump->state, LOAD_DONE);
  return result == REC_NO_MEMORY ? REC_NO_MEMORY : REC_FAILED;
}

// The unsigned subtraction stays right when the tick counter wraps: start 0xFFFFFFF0 and now 0x10
// give 0x20, 32 ticks. The test is strict, so a budget of 0 lasts until the tick changes.
bool OverBudget(uint32_t start, int32_t budget) {
  return budget >= 0 && Port_GetEngineTicks() - start > uint32_t(budget);
}

}  // namespace

void Pkd_SetDescription(StreamDescription* description, const char* name, int32_t length,
                        uint32_t version, uint32_t second, uint32_t third) {
  if (!name) name = "";
  if (length < 0) length = int32_t(strnlen(name, kRecNameMax));
  if (length > kRecNameMax) length = kRecNameMax;
  // memmove, because name may already point into this description's own storage.
  memmove(description->storage, name, size_t(length));
  description->storage[length] = 0;
  // A plain struct copy would leave this pointer on the other description's storage, so it is set
  // anew.
  description->name = description->storage;
  description->version = version;
  description->second = second;
  description->third = third;
}

int Pkd_InitSavePump(SavePump* pump, RecordProducer* producer, RecordSink* sink) {
  pump->state = SAVE_NEXT;
  pump->producer = producer;
  pump->sink = sink;
  pump->cursor = nullptr;
  StreamDescription description;
  // Fills every field first, so a producer that sets only some of them still hands the sink a
  // complete description.
  Pkd_SetDescription(&description, "", 0, 1, 0, 0);
  producer->describe(producer, &description);
  return sink->setDescription(sink, &description) == 1 ? 1 : 0;
}

// Takes one state per turn: next, begin, write, end, then next again, with a flush in between when
// the sink has no room. The budget is tested after a step, so each run makes at least one step and
// a long step can overrun the limit.
int32_t Pkd_RunSavePump(SavePump* pump, int32_t budget) {
  uint32_t start = Port_GetEngineTicks();
  RecordProducer* producer = pump->producer;
  RecordSink* sink = pump->sink;
  for (;;) {
    uint32_t state = pump->state & PUMP_STATE;
    int32_t result;
    switch (state) {
      case SAVE_NEXT:
        result = producer->next(producer, &pump->cursor);
        if (result == REC_OK) {
          SetState(&pump->state, SAVE_BEGIN);
        } else if (result == REC_END) {
          sink->setEnd(sink);
          // The flag makes the last flush lead to SAVE_DONE; without it the pump would go back to
          // SAVE_WRITE with no record to write.
          pump->state = SAVE_FLUSH_WRITE | PUMP_EXHAUSTED;
        } else {
          return FailSave(pump, result);
        }
        break;
      case SAVE_BEGIN:
        result = sink->group(sink, REC_GROUP_BEGIN);
        if (result == REC_OK)
          SetState(&pump->state, SAVE_WRITE);
        else if (result == REC_AGAIN || result == REC_SUSPENDED)
          SetState(&pump->state, SAVE_FLUSH_BEGIN);
        else
          return FailSave(pump, result);
        break;
      case SAVE_WRITE:
        result = producer->writeRecord(producer, pump->cursor, sink);
        if (result == REC_OK)
          SetState(&pump->state, SAVE_END);
        else if (result == REC_AGAIN)
          SetState(&pump->state, SAVE_FLUSH_WRITE);
        else
          return FailSave(pump, result);
        break;
      case SAVE_END:
        result = sink->group(sink, REC_GROUP_END);
        if (result == REC_OK)
          SetState(&pump->state, SAVE_NEXT);
        else if (result == REC_AGAIN || result == REC_SUSPENDED)
          SetState(&pump->state, SAVE_FLUSH_END);
        else
          return FailSave(pump, result);
        break;
      case SAVE_FLUSH_WRITE:
      case SAVE_FLUSH_BEGIN:
      case SAVE_FLUSH_END:
        result = sink->flush(sink);
        if (result == REC_END) {
          SetState(&pump->state, SAVE_DONE);
          return REC_OK;
        }
        // The state is left alone, so the next run flushes again before it repeats the waiting
        // step.
        if (result == REC_AGAIN || result == REC_SUSPENDED) return result;
        if (result != REC_OK) return FailSave(pump, result);
        if (pump->state & PUMP_EXHAUSTED)
          SetState(&pump->state, SAVE_DONE);
        else
          SetState(&pump->state, state == SAVE_FLUSH_WRITE   ? SAVE_WRITE
                                 : state == SAVE_FLUSH_BEGIN ? SAVE_BEGIN
                                                             : SAVE_END);
        break;
      default:  // done, or a state never set
        return REC_OK;
    }
    if (OverBudget(start, budget)) return REC_AGAIN;
  }
}

void Pkd_TermSavePump(SavePump*) {}

int Pkd_InitLoadPump(LoadPump* pump, RecordConsumer* consumer, RecordSource* source) {
  // Nothing has been read yet, so the first step is a fill and the first open follows it.
  pump->state = LOAD_FILL_OPEN;
  pump->consumer = consumer;
  pump->source = source;
  pump->record = nullptr;
  return 1;
}

int32_t Pkd_RunLoadPump(LoadPump* pump, int32_t budget) {
  uint32_t start = Port_GetEngineTicks();
  RecordConsumer* consumer = pump->consumer;
  RecordSource* source = pump->source;
  for (;;) {
    uint32_t state = pump->state & PUMP_STATE;
    bool ended = (pump->state & PUMP_INPUT_ENDED) != 0;
    int32_t result;
    switch (state) {
      case LOAD_OPEN:
        result = source->openGroup(source);
        if (result == REC_END) {
          // Called once at the end of the stream, not per record, with whatever the latest begin
          // stored; that is null when the stream held no records.
          if (consumer->finish) consumer->finish(consumer, pump->record, 1);
          pump->record = nullptr;
          SetState(&pump->state, LOAD_DONE);
          return REC_OK;
        }
        if (result == REC_AGAIN) {
          // No more input can come, so a step that still wants some has met a cut-off record.
          // Filling again would loop forever.
          if (ended) return FailLoad(pump, result);
          SetState(&pump->state, LOAD_FILL_OPEN);
        } else if (result == REC_OK) {
          result = consumer->begin(consumer, &pump->record);
          if (result != REC_OK) return FailLoad(pump, result);
          SetState(&pump->state, LOAD_READ);
        } else {
          return FailLoad(pump, result);
        }
        break;
      case LOAD_READ:
        result = consumer->readRecord(consumer, pump->record, source);
        if (result == REC_OK) {
          SetState(&pump->state, LOAD_OPEN);
        } else if (result == REC_AGAIN) {
          if (ended) return FailLoad(pump, result);
          SetState(&pump->state, LOAD_FILL_READ);
        } else {
          return FailLoad(pump, result);
        }
        break;
      case LOAD_FILL_OPEN:
      case LOAD_FILL_READ:
        result = source->fill(source);
        if (result == REC_AGAIN || result == REC_SUSPENDED) return result;
        // The end of input is no failure yet: the buffer may still hold whole records, so the
        // waiting step is tried again with the flag set.
        if (result == REC_END)
          pump->state |= PUMP_INPUT_ENDED;
        else if (result != REC_OK)
          return FailLoad(pump, result);
        SetState(&pump->state, state == LOAD_FILL_OPEN ? LOAD_OPEN : LOAD_READ);
        break;
      default:
        return REC_OK;
    }
    if (OverBudget(start, budget)) return REC_AGAIN;
  }
}

void Pkd_TermLoadPump(LoadPump*) {}
