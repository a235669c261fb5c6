// Streams: byte windows over caller memory, growable buffers, the source end
// of a pipe, filter classes and filter objects, sinks and writers, the pump
// that drives a filter from a source to a sink within a time budget, and the
// WAP variable-length integer reader.
//
// Does not: own the bytes a window or a source looks at, copy data (only
// Strm_CompactWindow moves bytes), allocate except where a buffer or a filter
// is made or grown, keep any state in a pump between runs, or take locks.
// Every layer that turns bytes into units (tokenizers, WBXML, multipart,
// sniffers, text detectors) is a filter; the pump feeds it.
//
// A run of the pump cut short by its budget, by the filter or by the sink is
// resumed by running it again over the same source: the progress lives in
// the source's read position and in the filter. A token always ends where
// the input it accounts for ends; the pump consumes through the token's end,
// never past the window's end position and never back before its read
// position.
//
// Results: the Init operations answer 1 done / 0 failed; the pump and the
// filter steps answer the status codes below.
#pragma once

#include <cstdint>

// A view of a byte buffer. 0 <= read <= end <= size.
struct ByteWindow {
  uint8_t* data;  // start of the buffer, may be null
  int32_t size;   // capacity of the buffer, bytes
  int32_t read;   // first unread byte
  int32_t end;    // one past the last valid byte
};

// A buffer resized through two callbacks.
using GrowGetDataFn = void* (*)(void* context, int lock);    // lock 1: address; 0: unlock, null
using GrowResizeFn = int (*)(void* context, int32_t bytes);  // nonzero on success
struct GrowBuffer {
  void* context;          // first argument of both callbacks
  GrowGetDataFn getData;  // current address of the storage
  GrowResizeFn resize;    // changes the storage's size
  int32_t capacity;       // bytes the storage holds
  int32_t granule;        // sizes are multiples of this, itself a multiple of 32
};

// A GrowBuffer with its storage. The record must stay where it is while in
// use: a fixed block's context is the address of its storage word.
enum : int32_t {
  STRM_BUFFER_FIXED = 0,    // a fixed heap block (Mem_Alloc)
  STRM_BUFFER_MOVABLE = 1,  // a movable buffer handle (Mem_NewBuffer), locked by getData
};
struct ByteBuffer {
  int32_t kind;     // STRM_BUFFER_*
  void* storage;    // the block address, or the MemHandle
  GrowBuffer grow;  // callbacks over storage
};

// The input end of a pipe.
struct PipeSource {
  ByteWindow* custom;  // a window owned elsewhere that the pump reads; null = own
  ByteWindow own;      // the source's own window
  uintptr_t spare;     // 0
  int32_t final_flag;  // nonzero when no data will follow the present window
  int32_t mode;        // passed to the filter before every step
};

// What a filter produces.
struct FilterToken {
  int32_t kind;         // the filter's own kinds; -1 when reset
  int32_t mode;         // the mode in force when it was made; -1 when reset
  const uint8_t* data;  // where the unit starts in the source's bytes
  int32_t length;       // bytes from data to the end of the input it accounts for
};

// Filter step results.
enum : int {
  STRM_TOKEN = 0,      // a token is ready: written, then consumed
  STRM_NEED_MORE = 1,  // nothing more can be done with this input
  STRM_USED = 2,       // input used, nothing to deliver: consumed
  STRM_SUSPEND = 3,    // suspend the pump
  STRM_ERROR = 4,      // and every value not listed
  STRM_LIMIT = 5,      // the filter's own time or step limit ran out
};

// Pump results.
enum : int {
  STRM_PUMP_PAUSED = 1,     // budget spent, input used up while more may come, or stopped
  STRM_PUMP_DONE = 2,       // input used up and final
  STRM_PUMP_SUSPENDED = 3,  // the filter or the sink suspended
  STRM_PUMP_ERROR = 4,      // the filter or the sink failed
};

struct Filter;
struct FilterClass;
using FilterOutputFn = FilterToken* (*)(Filter* filter);
using FilterProcessFn = int (*)(Filter* filter, PipeSource* source);
using FilterSetModeFn = void (*)(Filter* filter, int32_t mode);
using FilterInitFn = int (*)(Filter* filter, const FilterClass* filter_class);  // 0 = failure
using FilterTermFn = void (*)(Filter* filter);

// The operations of a filter kind. Any operation may be null. A class may be
// the first member of a larger record that carries words of its own.
struct FilterClass {
  int32_t instance_size;    // bytes of a filter object, Filter included
  FilterOutputFn output;    // the current token, or null
  FilterProcessFn process;  // one step: a STRM_* status
  FilterSetModeFn setMode;  // before every step: reset the token, store the mode in it
  FilterInitFn init;        // sets up a zeroed or fresh object
  FilterTermFn term;        // releases what the filter holds
};

// The first member of every filter object.
struct Filter {
  const FilterClass* filter_class;  // the filter's class
};

struct PipeSink;
// Answers 0 or 1 go on, 2 stop, 3 suspend, anything else error.
using SinkWriteFn = int (*)(PipeSink* sink, const FilterToken* token, void* argument);
struct SinkWriter {
  SinkWriteFn write;  // receives the sink, not the writer
};
// The first member of every sink object.
struct PipeSink {
  const SinkWriter* writer;  // what the sink writes through
};

struct Pump {
  PipeSink* sink;  // where tokens go
  Filter* filter;  // what makes them
  void* argument;  // passed to every write
};

// Windows.
void Strm_InitWindow(ByteWindow* window);
void Strm_TermWindow(ByteWindow* window);
// 0 for null data or a negative size (window unchanged). With reset both
// positions become 0; without, they are lowered to fit the new size.
int Strm_SetWindowData(ByteWindow* window, uint8_t* data, int32_t size, int reset);
enum : int { STRM_SEEK_START = 0, STRM_SEEK_CURRENT = 1, STRM_SEEK_END = 2 };
// The read position from 0, from itself or from the end position (another
// whence keeps it), clipped to 0 .. end; answers it.
int32_t Strm_SeekRead(ByteWindow* window, int64_t offset, int whence);
// The end position from 0, from itself or from the size, clipped to
// 0 .. size; the read position is lowered to it when it lies beyond. Answers
// the end position.
int32_t Strm_SeekEnd(ByteWindow* window, int64_t offset, int whence);
// Moves the unread bytes to the start of the buffer.
void Strm_CompactWindow(ByteWindow* window);

// Growable buffers. The granule is rounded up to a multiple of 32.
int Strm_InitGrowBuffer(GrowBuffer* buffer, void* context, GrowGetDataFn getData,
                        GrowResizeFn resize, int32_t capacity, int32_t granule);
// Grows to the needed bytes rounded up to the granule, or shrinks a buffer
// more than twice that to half as much again (rounded). 1 when the capacity
// fits, 0 when a resize failed (nothing changed then).
int Strm_FitBufferCapacity(GrowBuffer* buffer, int32_t needed);
// A buffer of size bytes (granule = size); 0 for a size below 1, an unknown
// kind or no memory.
int Strm_InitByteBuffer(ByteBuffer* buffer, int32_t size, int32_t kind);
void Strm_TermByteBuffer(ByteBuffer* buffer);

// Sources.
// No custom window; the own window over data (null: none) with positions 0
// and the end at the size.
void Strm_InitSource(PipeSource* source, uint8_t* data, int32_t size, int32_t mode,
                     int32_t final_flag);
void Strm_InitSourceOnWindow(PipeSource* source, ByteWindow* window, int32_t mode,
                             int32_t final_flag);
// Points the own window at data keeping its read position (clipped), with
// the end at the size, and replaces the final flag. 0 with a custom window,
// null data or a negative size.
int Strm_SetSourceData(PipeSource* source, uint8_t* data, int32_t size, int32_t final_flag);
ByteWindow* Strm_SourceWindow(PipeSource* source);

// Filters.
void Strm_ResetToken(FilterToken* token);  // {-1, -1, null, 0}
// Fills the class; the size is raised to hold a Filter.
void Strm_InitFilterClass(FilterClass* filter_class, int32_t instance_size, FilterOutputFn output,
                          FilterProcessFn process, FilterSetModeFn setMode, FilterInitFn init,
                          FilterTermFn term);
void Strm_TermFilterClass(FilterClass* filter_class);
// Stores the class, calls init (0 when it fails), then setMode(-1).
int Strm_InitFilter(Filter* filter, const FilterClass* filter_class);
void Strm_TermFilter(Filter* filter);
// A zeroed object of the class's size, initialised; null on failure.
Filter* Strm_NewFilter(const FilterClass* filter_class);
void Strm_DeleteFilter(Filter* filter);          // terminates and frees; null does nothing
FilterToken* Strm_FilterOutput(Filter* filter);  // null without the slot
int Strm_FilterProcess(Filter* filter, PipeSource* source);  // STRM_ERROR without the slot
void Strm_FilterSetMode(Filter* filter, int32_t mode);

// Sinks, writers and pumps.
void Strm_InitSink(PipeSink* sink, const SinkWriter* writer);
void Strm_TermSink(PipeSink* sink);
void Strm_InitWriter(SinkWriter* writer, SinkWriteFn write);
void Strm_TermWriter(SinkWriter* writer);
// The writer's answer, or STRM_ERROR when there is no write function.
int Strm_SinkWrite(PipeSink* sink, const FilterToken* token, void* argument);
void Strm_InitPump(Pump* pump, Filter* filter, PipeSink* sink, void* argument);
void Strm_TermPump(Pump* pump);
// Runs the filter over the source until the input is used up, the filter or
// the sink stops, or budget milliseconds of the engine clock have passed
// (checked after each step; 0: exactly one step; negative: no limit).
int Strm_RunPump(Pump* pump, PipeSource* source, int32_t budget);

// The WAP variable-length unsigned integer: 7 bits a byte, high bit set on
// all bytes but the last. Answers the bytes used, or -1 when the count is
// below 1, the bytes end before the last byte, or the value overflows 32 bits;
// *value then holds what was read before the failure.
int32_t Num_ReadUintvar(const uint8_t* bytes, int32_t count, uint32_t* value);
