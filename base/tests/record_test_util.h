// Helpers shared by the record file tests and its fuzz target: records of
// every value type and raw data, a producer and a consumer of them, and
// memory outputs and inputs that take or give bytes in pieces.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/cs_names.h"
#include "base/record_file.h"

namespace rectest {

// The little-endian word at a byte offset of a file image.
inline uint32_t Get32(const std::string& bytes, size_t at) {
  auto b = [&](size_t i) { return uint32_t(uint8_t(bytes[at + i])); };
  return b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
}

// One record: the four value types, then raw data when there is any.
struct Record {
  int32_t number = 0;
  std::string bytes;  // a byte string
  std::string text;   // text in text_charset
  int32_t text_charset = CS_UTF8;
  std::string raw;  // raw data, none when empty
  bool operator==(const Record& other) const {
    return number == other.number && bytes == other.bytes && text == other.text && raw == other.raw;
  }
};

// Writes records through a sink, a record whole or not at all; raw data is
// carried on across -2.
struct Producer {
  RecordProducer table;
  std::vector<Record> records;
  std::string name = "TestStream";
  size_t next = 0;            // index of the next record
  bool values_done = false;   // the current record's values are in
  size_t raw_done = 0;        // raw bytes of the current record taken
  uint32_t* clock = nullptr;  // advanced by one per record written, when set
  int released = 0;           // cursors given back

  Producer() { table = {this, Describe, Next, Release, Write}; }
  static Producer* Of(RecordProducer* p) { return static_cast<Producer*>(p->context); }
  static void Describe(RecordProducer* p, StreamDescription* out) {
    Pkd_SetDescription(out, Of(p)->name.c_str(), -1, 1, 0, 0);
  }
  static int32_t Next(RecordProducer* p, void** cursor) {
    Producer* self = Of(p);
    if (self->next >= self->records.size()) return REC_END;
    *cursor = &self->records[self->next++];
    self->values_done = false;
    self->raw_done = 0;
    return REC_OK;
  }
  static void Release(RecordProducer* p, void*) { Of(p)->released++; }
  static int32_t Write(RecordProducer* p, void* cursor, RecordSink* sink) {
    Producer* self = Of(p);
    const Record& r = *static_cast<const Record*>(cursor);
    if (self->clock) ++*self->clock;
    if (!self->values_done) {
      sink->mark(sink, REC_MARK_SET);
      RecordValue number = {r.number, nullptr, 0, 0};
      RecordValue has_raw = {r.raw.empty() ? 0 : 7, nullptr, 0, 0};
      RecordValue bytes = {0, reinterpret_cast<const uint8_t*>(r.bytes.data()),
                           int32_t(r.bytes.size()), 0};
      RecordValue text = {0, reinterpret_cast<const uint8_t*>(r.text.data()),
                          int32_t(r.text.size()), r.text_charset};
      int32_t result = sink->writeValue(sink, REC_INT, &number);
      if (!result) result = sink->writeValue(sink, REC_BOOL, &has_raw);
      if (!result) result = sink->writeValue(sink, REC_BYTES, &bytes);
      if (!result) result = sink->writeValue(sink, REC_TEXT, &text);
      if (result) {
        sink->mark(sink, REC_MARK_RESTORE);
        return result;
      }
      sink->mark(sink, REC_MARK_COMMIT);
      self->values_done = true;
    }
    while (self->raw_done < r.raw.size()) {
      int32_t taken = 0;
      int32_t result = sink->writeRaw(sink, r.raw.data() + self->raw_done,
                                      int32_t(r.raw.size() - self->raw_done), 1, &taken);
      self->raw_done += size_t(taken);
      if (result) return result;
    }
    return REC_OK;
  }
};

// Reads records back: values restartable from the record's start, raw data
// carried on across -2.
struct Consumer {
  RecordConsumer table;
  std::vector<Record> records;
  Record current;
  int phase = 0;  // 0 values, 1 raw
  bool has_raw = false;
  int finished = 0;  // finish calls: 1 success, 2 failure (last status)
  StreamDescription description = {};

  Consumer() { table = {this, Begin, Read, Finish}; }
  static Consumer* Of(RecordConsumer* c) { return static_cast<Consumer*>(c->context); }
  static int32_t Begin(RecordConsumer* c, void** out_record) {
    Consumer* self = Of(c);
    self->current = Record();
    self->phase = 0;
    *out_record = &self->current;
    return REC_OK;
  }
  static int32_t Read(RecordConsumer* c, void*, RecordSource* source) {
    Consumer* self = Of(c);
    Record& r = self->current;
    if (self->phase == 0) {
      source->buffer(source, REC_BUFFER_LOCK);
      RecordValue number = {}, has_raw = {}, bytes = {}, text = {};
      int32_t result = source->readValue(source, REC_INT, &number);
      if (!result) result = source->readValue(source, REC_BOOL, &has_raw);
      if (!result) result = source->readValue(source, REC_BYTES, &bytes);
      if (!result) result = source->readValue(source, REC_TEXT, &text);
      if (result == REC_AGAIN) {
        source->buffer(source, REC_BUFFER_RESTORE);
        return REC_AGAIN;
      }
      if (result) {
        source->buffer(source, REC_BUFFER_UNLOCK);
        return result;
      }
      if (has_raw.value != 0 && has_raw.value != 1) return REC_FAILED;
      r.number = number.value;
      r.bytes.assign(reinterpret_cast<const char*>(bytes.bytes), size_t(bytes.length));
      r.text.assign(reinterpret_cast<const char*>(text.bytes), size_t(text.length));
      self->has_raw = has_raw.value == 1;
      source->buffer(source, REC_BUFFER_UNLOCK);
      self->phase = 1;
    }
    while (self->has_raw) {
      char piece[300];
      int32_t got = 0;
      int32_t result = source->readRaw(source, piece, sizeof piece, &got);
      r.raw.append(piece, size_t(got));
      if (result == REC_END) {
        if (r.raw.empty()) return REC_MALFORMED;  // the record said raw data follows
        break;
      }
      if (result) return result;
    }
    self->records.push_back(r);
    return REC_OK;
  }
  static void Finish(RecordConsumer* c, void*, int32_t status) { Of(c)->finished = status; }
};

// An output into a string that takes at most `piece` bytes a call and, with
// refuse_every, answers -2 on every n-th call.
struct Output {
  std::string bytes;
  int32_t piece = 1 << 30;
  int refuse_every = 0;
  int calls = 0;
  static int32_t Write(void* context, const uint8_t* data, int32_t count, int32_t* written) {
    auto* self = static_cast<Output*>(context);
    *written = 0;
    if (self->refuse_every && ++self->calls % self->refuse_every == 0) return REC_AGAIN;
    int32_t n = count < self->piece ? count : self->piece;
    self->bytes.append(reinterpret_cast<const char*>(data), size_t(n));
    *written = n;
    return REC_OK;
  }
};

// An input from a string that gives at most `piece` bytes a call and, with
// starve_every, answers -2 with nothing on every n-th call.
struct Input {
  std::string bytes;
  size_t at = 0;
  int32_t piece = 1 << 30;
  int starve_every = 0;
  int calls = 0;
  static int32_t Read(void* context, uint8_t* to, int32_t count, int32_t* got) {
    auto* self = static_cast<Input*>(context);
    *got = 0;
    if (self->starve_every && ++self->calls % self->starve_every == 0) return REC_AGAIN;
    if (self->at >= self->bytes.size()) return REC_END;
    size_t n = self->bytes.size() - self->at;
    if (n > size_t(count)) n = size_t(count);
    if (n > size_t(self->piece)) n = size_t(self->piece);
    memcpy(to, self->bytes.data() + self->at, n);
    self->at += n;
    *got = int32_t(n);
    return REC_OK;
  }
};

// Saves records with a pump run until it stops for good; answers the pump's
// last result.
inline int32_t Save(Producer& producer, Output& output, int32_t budget = -1) {
  PkdWriter writer;
  if (!Pkd_InitWriter(&writer, Output::Write, &output)) return REC_NO_MEMORY;
  RecordSink sink;
  Pkd_WriterFuncs(&writer, &sink);
  SavePump pump;
  int32_t result = Pkd_InitSavePump(&pump, &producer.table, &sink) ? REC_AGAIN : REC_FAILED;
  for (int rounds = 0; result == REC_AGAIN && rounds < 1000000; ++rounds)
    result = Pkd_RunSavePump(&pump, budget);
  Pkd_TermSavePump(&pump);
  Pkd_TermWriter(&writer);
  return result;
}

// Loads records with a pump run until it stops for good.
inline int32_t Load(Consumer& consumer, Input& input, int32_t budget = -1) {
  PkdReader reader;
  if (!Pkd_InitReader(&reader, Input::Read, &input)) return REC_NO_MEMORY;
  RecordSource source;
  Pkd_ReaderFuncs(&reader, &source);
  LoadPump pump;
  Pkd_InitLoadPump(&pump, &consumer.table, &source);
  int32_t result = REC_AGAIN;
  for (int rounds = 0; (result == REC_AGAIN || result == REC_SUSPENDED) && rounds < 1000000;
       ++rounds)
    result = Pkd_RunLoadPump(&pump, budget);
  source.getDescription(&source, &consumer.description);
  Pkd_TermLoadPump(&pump);
  Pkd_TermReader(&reader);
  return result;
}

}  // namespace rectest
