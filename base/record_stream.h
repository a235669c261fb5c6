// Record streams: the tables through which the engine's stores save and load
// their data as typed records, and the two time-budgeted pumps that move
// records between a store and a stream.
//
// Does not: know any byte format (the packed record file, base/record_file.h,
// is the one sink and source), tag values (a reader reads the same sequence
// of types that the writer wrote), allocate, or block.
//
// A store offers a RecordProducer (save) or a RecordConsumer (load); the
// pump drives it against a RecordSink or RecordSource in slices: any step
// may answer -2 and the pump resumes where it stopped at its next run.
//
// Results: 0 done; -2 call again later; -3 suspended; -6 out of memory;
// -8 malformed data; -9 end; -1 other failure.
#pragma once

#include <cstdint>

enum : int32_t {
  REC_OK = 0,
  REC_FAILED = -1,
  REC_AGAIN = -2,
  REC_SUSPENDED = -3,
  REC_NO_MEMORY = -6,
  REC_MALFORMED = -8,
  REC_END = -9,
};

// Value types. Values are not tagged in the stream.
enum : int32_t {
  REC_INT = 0,    // 32-bit integer
  REC_BOOL = 1,   // boolean, stored as 1 or 0
  REC_BYTES = 2,  // byte string
  REC_TEXT = 3,   // text, stored as UTF-8
};

constexpr int32_t kRecNameMax = 35;  // bytes of a stream name

// What a stream says about itself. Copy it with Pkd_SetDescription, which
// keeps the name pointer on the record's own storage.
struct StreamDescription {
  const char* name;               // the stream name, NUL-terminated (points at storage)
  uint32_t version;               // version of the stream's record layout
  uint32_t second;                // second description word
  uint32_t third;                 // third description word
  char storage[kRecNameMax + 1];  // the name, at most 35 bytes and a NUL
};

// Stores the description: at most 35 bytes of name (length bytes; negative:
// up to its NUL) and the three words.
void Pkd_SetDescription(StreamDescription* description, const char* name, int32_t length,
                        uint32_t version, uint32_t second, uint32_t third);

// One value written or read.
struct RecordValue {
  int32_t value;         // REC_INT, REC_BOOL: the value (read: 0 or 1 for REC_BOOL)
  const uint8_t* bytes;  // REC_BYTES, REC_TEXT: the bytes (read: into the locked buffer)
  int32_t length;        // REC_BYTES, REC_TEXT: byte count
  int32_t charset;       // REC_TEXT: charset id of the bytes (read: 31, UTF-8)
};

// Group operations of RecordSink.group.
enum : int32_t { REC_GROUP_BEGIN = 0, REC_GROUP_END = 1, REC_GROUP_CANCEL = 2 };
// Mark operations of RecordSink.mark.
enum : int32_t { REC_MARK_SET = 0, REC_MARK_COMMIT = 1, REC_MARK_RESTORE = 2 };
// Buffer operations of RecordSource.buffer.
enum : int32_t { REC_BUFFER_LOCK = 0, REC_BUFFER_UNLOCK = 1, REC_BUFFER_RESTORE = 2 };

// Where a producer writes its records. Every operation takes the table.
struct RecordSink {
  void* context;  // the writer
  int32_t (*setDescription)(RecordSink* sink, const StreamDescription* description);
  // REC_GROUP_*: begin, end or cancel one record.
  int32_t (*group)(RecordSink* sink, int32_t op);
  // REC_MARK_SET and REC_MARK_COMMIT remember the write position,
  // REC_MARK_RESTORE goes back to it; -1 for another op.
  int32_t (*mark)(RecordSink* sink, int32_t op);
  int32_t (*writeValue)(RecordSink* sink, int32_t type, const RecordValue* value);
  // Appends raw data; *out_taken counts the bytes taken. last ends the run.
  int32_t (*writeRaw)(RecordSink* sink, const void* bytes, int32_t count, int32_t last,
                      int32_t* out_taken);
  int32_t (*setEnd)(RecordSink* sink);  // no more records follow
  int32_t (*flush)(RecordSink* sink);   // completed records to the output; -9 once ended
};

// Where a consumer reads its records. Every operation takes the table.
struct RecordSource {
  void* context;  // the reader
  int32_t (*getDescription)(RecordSource* source, StreamDescription* out);
  int32_t (*openGroup)(RecordSource* source);  // positions at the next record; -9 none
  // REC_BUFFER_LOCK locks the buffer and remembers the read position,
  // REC_BUFFER_UNLOCK unlocks, REC_BUFFER_RESTORE goes back and unlocks.
  int32_t (*buffer)(RecordSource* source, int32_t op);
  int32_t (*readValue)(RecordSource* source, int32_t type, RecordValue* out);
  int32_t (*readRaw)(RecordSource* source, void* destination, int32_t count, int32_t* out_got);
  int32_t (*fill)(RecordSource* source);  // reads more input
};

// A store's records for saving. A cursor is the producer's own word; the
// pump holds it from next to release (null = none).
struct RecordProducer {
  void* context;  // the store
  void (*describe)(RecordProducer* producer, StreamDescription* out);
  // 0 positioned at the next record, -9 no more records, else an error.
  int32_t (*next)(RecordProducer* producer, void** cursor);
  void (*release)(RecordProducer* producer, void* cursor);
  // Writes the record whole: REC_MARK_SET before its values, REC_MARK_COMMIT
  // after them, REC_MARK_RESTORE before answering -2 (flush and call again)
  // or an error.
  int32_t (*writeRecord)(RecordProducer* producer, void* cursor, RecordSink* sink);
};

// A store's taker of loaded records.
struct RecordConsumer {
  void* context;  // the store
  int32_t (*begin)(RecordConsumer* consumer, void** out_record);
  // Locks the source's buffer, reads its values, unlocks; on -2 restores the
  // buffer and answers -2 (the pump fills and calls again from the start).
  int32_t (*readRecord)(RecordConsumer* consumer, void* record, RecordSource* source);
  // status 1 success, 2 failure; may be null.
  void (*finish)(RecordConsumer* consumer, void* record, int32_t status);
};

struct SavePump {
  uint32_t state;            // low 4 bits the state, bit 4 the producer is exhausted
  RecordProducer* producer;  // not owned
  RecordSink* sink;          // not owned
  void* cursor;              // the producer's cursor while held, else null
};

struct LoadPump {
  uint32_t state;            // low 4 bits the state, bit 4 the input ended
  RecordConsumer* consumer;  // not owned
  RecordSource* source;      // not owned
  void* record;              // the consumer's record while held, else null
};

// Exchanges the description; 1 when the sink accepted it.
int Pkd_InitSavePump(SavePump* pump, RecordProducer* producer, RecordSink* sink);
// Runs for budget ms (negative: no limit): 0 finished, -2 call again later,
// -6 out of memory, -1 failed. After a failure or the end, runs answer 0.
int32_t Pkd_RunSavePump(SavePump* pump, int32_t budget);
void Pkd_TermSavePump(SavePump* pump);

int Pkd_InitLoadPump(LoadPump* pump, RecordConsumer* consumer, RecordSource* source);  // 1
// 0 finished; -2 or -3 call again later; -6 out of memory; -1 failed.
int32_t Pkd_RunLoadPump(LoadPump* pump, int32_t budget);
void Pkd_TermLoadPump(LoadPump* pump);
