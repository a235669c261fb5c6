/*
 * Runs bytes from a source through a filter into a sink. The pump loop lets the filter process the
 * source's window, passes the resulting token to the sink's writer and then moves the read
 * position past the token, until data, time, the filter or the sink stops it. Windows borrow their
 * bytes and keep 0 <= read <= end <= size by clipping. Growable buffers reach their storage
 * through a context and two callbacks, which the byte buffers supply for fixed and movable blocks.
 */
#include "base/stream.h"

#include <cstring>

#include "base/mem.h"
#include "port/clock.h"

namespace {

int32_t Clip(int64_t value, int32_t high) {
  return value < 0 ? 0 : value > high ? high : static_cast<int32_t>(value);
}

// An offset limited so that adding a 32-bit position cannot overflow.
int64_t Clip64(int64_t offset) {
  constexpr int64_t kLimit = int64_t(1) << 40;
  return offset < -kLimit ? -kLimit : offset > kLimit ? kLimit : offset;
}

// Where a seek counts from: 0, the position itself, or the limit that
// whence 2 names; false for any other whence.
bool SeekOrigin(int whence, int32_t self, int32_t limit, int64_t* from) {
  switch (whence) {
    case STRM_SEEK_START:
      *from = 0;
      return true;
    case STRM_SEEK_CURRENT:
      *from = self;
      return true;
    case STRM_SEEK_END:
      *from = limit;
      return true;
    default:
      return false;
  }
}

// Rounds up to a multiple of the granule; -1 beyond the 32-bit range.
int64_t RoundUp(int64_t bytes, int32_t granule) {
  int64_t rounded = (bytes + granule - 1) / granule * granule;
  return rounded > INT32_MAX ? -1 : rounded;
}

// Storage callbacks of the two ByteBuffer kinds.
void* FixedGetData(void* context, int) {
  return *static_cast<void**>(context);
}

// The context is the address of the storage pointer, not of the block, so a block that moves is
// recorded where FixedGetData and Strm_TermByteBuffer look for it.
int FixedResize(void* context, int32_t bytes) {
  void** block = static_cast<void**>(context);
  void* moved = Mem_Realloc(*block, bytes);
  if (moved == nullptr) return 0;
  *block = moved;
  return 1;
}

// A nonzero lock pins the block and answers its address; zero undoes that and answers null, so
// calls come in pairs.
void* MovableGetData(void* context, int lock) {
  MemHandle handle = static_cast<MemHandle>(context);
  if (lock) return Mem_LockBuffer(handle);
  Mem_UnlockBuffer(handle);
  return nullptr;
}

int MovableResize(void* context, int32_t bytes) {
  return Mem_ResizeBuffer(static_cast<MemHandle>(context), bytes);
}

}  // namespace

// ---- Windows ----

void Strm_InitWindow(ByteWindow* window) {
  *window = {nullptr, 0, 0, 0};
}

void Strm_TermWindow(ByteWindow*) {}

// Refused data leaves the window as it was. Without reset the positions are cut to the new size,
// end before read, because end limits read.
int Strm_SetWindowData(ByteWindow* window, uint8_t* data, int32_t size, int reset) {
  if (data == nullptr || size < 0) return 0;
  window->data = data;
  window->size = size;
  if (reset) {
    window->read = window->end = 0;
  } else {
    if (window->end > size) window->end = size;
    if (window->read > window->end) window->read = window->end;
  }
  return 1;
}

// Seeking from the end counts from `end`, not from `size`. With read 40 and end 100, -50 from the
// current position gives 0. An unknown whence leaves the position alone.
int32_t Strm_SeekRead(ByteWindow* window, int64_t offset, int whence) {
  int64_t from;
  if (SeekOrigin(whence, window->read, window->end, &from))
    window->read = Clip(from + Clip64(offset), window->end);
  return window->read;
}

int32_t Strm_SeekEnd(ByteWindow* window, int64_t offset, int whence) {
  int64_t from;
  if (SeekOrigin(whence, window->end, window->size, &from)) {
    window->end = Clip(from + Clip64(offset), window->size);
    // Moving the end below the read position drags that along, or the unread count would turn
    // negative.
    if (window->read > window->end) window->read = window->end;
  }
  return window->end;
}

// Slides the unread bytes to the front to make room behind them: read 30, end 100 becomes read 0,
// end 70. Addresses taken into the window earlier no longer match their bytes.
void Strm_CompactWindow(ByteWindow* window) {
  if (window->read == 0 || window->data == nullptr) return;
  std::memmove(window->data, window->data + window->read, size_t(window->end - window->read));
  window->end -= window->read;
  window->read = 0;
}

// ---- Buffers ----

int Strm_InitGrowBuffer(GrowBuffer* buffer, void* context, GrowGetDataFn getData,
                        GrowResizeFn resize, int32_t capacity, int32_t granule) {
  if (context == nullptr || getData == nullptr || resize == nullptr || granule < 1) return 0;
  int64_t rounded = RoundUp(granule, 32);
  if (rounded < 0) return 0;
  *buffer = {context, getData, resize, capacity, static_cast<int32_t>(rounded)};
  return 1;
}

int Strm_FitBufferCapacity(GrowBuffer* buffer, int32_t needed) {
  int64_t need = RoundUp(needed < 0 ? 0 : needed, buffer->granule);
  if (need < 0) return 0;
  int64_t target;
  // Growing takes just the rounded need. Shrinking waits until the capacity exceeds twice the need
  // and then keeps half as much again, so a shrunk buffer still has room to grow. With granule 32
  // and 100 needed, the need is 128: capacity 64 grows to 128, 256 stays, 512 shrinks to 192.
  if (need > buffer->capacity)
    target = need;
  else if (buffer->capacity <= 2 * need)
    return 1;
  else
    target = RoundUp(need * 3 / 2, buffer->granule);  // below the capacity, so in range
  if (!buffer->resize(buffer->context, static_cast<int32_t>(target))) return 0;
  buffer->capacity = static_cast<int32_t>(target);
  return 1;
}

int Strm_InitByteBuffer(ByteBuffer* buffer, int32_t size, int32_t kind) {
  if (size < 1) return 0;
  if (kind == STRM_BUFFER_FIXED) {
    void* block = Mem_Alloc(size);
    if (block == nullptr) return 0;
    buffer->kind = kind;
    buffer->storage = block;
    // The grow buffer keeps the address of buffer->storage, so a fixed ByteBuffer must stay where
    // it is in memory after this.
    if (Strm_InitGrowBuffer(&buffer->grow, &buffer->storage, FixedGetData, FixedResize, size, size))
      return 1;
    Mem_Free(block);
    return 0;
  }
  if (kind == STRM_BUFFER_MOVABLE) {
    MemHandle handle = Mem_NewBuffer(size);
    if (handle == nullptr) return 0;
    buffer->kind = kind;
    buffer->storage = handle;
    // The handle stays the same when its block is resized, so it can serve as the context itself.
    if (Strm_InitGrowBuffer(&buffer->grow, handle, MovableGetData, MovableResize,
                            Mem_BufferSize(handle), size))
      return 1;
    Mem_FreeBuffer(handle);
    return 0;
  }
  return 0;
}

void Strm_TermByteBuffer(ByteBuffer* buffer) {
  if (buffer->storage == nullptr) return;
  if (buffer->kind == STRM_BUFFER_FIXED)
    Mem_Free(buffer->storage);
  else
    Mem_FreeBuffer(static_cast<MemHandle>(buffer->storage));
  buffer->storage = nullptr;
}

// ---- Sources ----

void Strm_InitSource(PipeSource* source, uint8_t* data, int32_t size, int32_t mode,
                     int32_t final_flag) {
  source->custom = nullptr;
  Strm_InitWindow(&source->own);
  // Setting data with reset leaves end at 0, so it is moved here to make the bytes readable. Null
  // data or a negative size gives an empty source.
  if (data != nullptr && Strm_SetWindowData(&source->own, data, size, 1)) source->own.end = size;
  source->spare = 0;
  source->final_flag = final_flag;
  source->mode = mode;
}

// The window is shared: the pump moves the read position in the caller's window, which must
// outlive the source.
void Strm_InitSourceOnWindow(PipeSource* source, ByteWindow* window, int32_t mode,
                             int32_t final_flag) {
  source->custom = window;
  Strm_InitWindow(&source->own);
  source->spare = 0;
  source->final_flag = final_flag;
  source->mode = mode;
}

// Keeps the read position, so the new data must still have the consumed bytes in front: with 60 of
// 100 read, a size of 150 leaves 90 to read. A source on a caller's window is refused.
int Strm_SetSourceData(PipeSource* source, uint8_t* data, int32_t size, int32_t final_flag) {
  if (source->custom != nullptr) return 0;
  if (!Strm_SetWindowData(&source->own, data, size, 0)) return 0;
  source->own.end = size;
  source->final_flag = final_flag;
  return 1;
}

ByteWindow* Strm_SourceWindow(PipeSource* source) {
  return source->custom != nullptr ? source->custom : &source->own;
}

// ---- Filters ----

void Strm_ResetToken(FilterToken* token) {
  *token = {-1, -1, nullptr, 0};
}

void Strm_InitFilterClass(FilterClass* filter_class, int32_t instance_size, FilterOutputFn output,
                          FilterProcessFn process, FilterSetModeFn setMode, FilterInitFn init,
                          FilterTermFn term) {
  constexpr int32_t kMinimum = sizeof(Filter);
  *filter_class = {
      instance_size < kMinimum ? kMinimum : instance_size, output, process, setMode, init, term};
}

void Strm_TermFilterClass(FilterClass*) {}

int Strm_InitFilter(Filter* filter, const FilterClass* filter_class) {
  filter->filter_class = filter_class;
  // The class is set first so that the init callback can use it. After a failed init, term is not
  // called here or in Strm_NewFilter, so init must undo its own work.
  if (filter_class->init != nullptr && !filter_class->init(filter, filter_class)) return 0;
  Strm_FilterSetMode(filter, -1);
  return 1;
}

void Strm_TermFilter(Filter* filter) {
  if (filter->filter_class->term != nullptr) filter->filter_class->term(filter);
}

Filter* Strm_NewFilter(const FilterClass* filter_class) {
  int32_t size = filter_class->instance_size;
  if (size < int32_t(sizeof(Filter))) size = sizeof(Filter);
  auto* filter = static_cast<Filter*>(Mem_AllocZeroed(size));
  if (filter == nullptr) return nullptr;
  if (Strm_InitFilter(filter, filter_class)) return filter;
  Mem_Free(filter);
  return nullptr;
}

void Strm_DeleteFilter(Filter* filter) {
  if (filter == nullptr) return;
  Strm_TermFilter(filter);
  Mem_Free(filter);
}

FilterToken* Strm_FilterOutput(Filter* filter) {
  FilterOutputFn output = filter->filter_class->output;
  return output != nullptr ? output(filter) : nullptr;
}

int Strm_FilterProcess(Filter* filter, PipeSource* source) {
  FilterProcessFn process = filter->filter_class->process;
  return process != nullptr ? process(filter, source) : STRM_ERROR;
}

void Strm_FilterSetMode(Filter* filter, int32_t mode) {
  FilterSetModeFn set_mode = filter->filter_class->setMode;
  if (set_mode != nullptr) set_mode(filter, mode);
}

// ---- Sinks, writers and pumps ----

void Strm_InitSink(PipeSink* sink, const SinkWriter* writer) {
  sink->writer = writer;
}

void Strm_TermSink(PipeSink*) {}

void Strm_InitWriter(SinkWriter* writer, SinkWriteFn write) {
  writer->write = write;
}

void Strm_TermWriter(SinkWriter*) {}

int Strm_SinkWrite(PipeSink* sink, const FilterToken* token, void* argument) {
  if (sink->writer == nullptr || sink->writer->write == nullptr) return STRM_ERROR;
  return sink->writer->write(sink, token, argument);
}

void Strm_InitPump(Pump* pump, Filter* filter, PipeSink* sink, void* argument) {
  *pump = {sink, filter, argument};
}

void Strm_TermPump(Pump*) {}

int Strm_RunPump(Pump* pump, PipeSource* source, int32_t budget) {
  const uint32_t start = Port_GetEngineTicks();
  for (;;) {
    ByteWindow* window = Strm_SourceWindow(source);
    // An empty window is the end if the source is final; otherwise the caller adds data and runs
    // the pump again.
    if (window->end - window->read < 1)
      return source->final_flag ? STRM_PUMP_DONE : STRM_PUMP_PAUSED;
    Strm_FilterSetMode(pump->filter, source->mode);
    int status = Strm_FilterProcess(pump->filter, source);
    const FilterToken* token = Strm_FilterOutput(pump->filter);
    if (token == nullptr) return STRM_PUMP_ERROR;
    switch (status) {
      case STRM_TOKEN: {
        int answer = Strm_SinkWrite(pump->sink, token, pump->argument);
        // These answers leave before the consume step, so the next run starts where the filter
        // left the read position and can offer the token again.
        if (answer == 2) return STRM_PUMP_PAUSED;
        if (answer == 3) return STRM_PUMP_SUSPENDED;
        if (answer != 0 && answer != 1) return STRM_PUMP_ERROR;
        break;
      }
      case STRM_USED:
        break;
      case STRM_NEED_MORE:
      case STRM_LIMIT:
        return STRM_PUMP_PAUSED;
      case STRM_SUSPEND:
        return STRM_PUMP_SUSPENDED;
      default:
        return STRM_PUMP_ERROR;
    }
    // Consume through the token's end: addresses compared as integers, so a
    // reset token (no data) or a token outside the window is no fault. A
    // token never takes the read position back: what was consumed stays so.
    window = Strm_SourceWindow(source);
    // With data at 1000 and read 10, a token at 1010 of length 5 ends at 1015, so 5 bytes are
    // consumed. The seek stops at the window's end.
    uintptr_t read_at = window->data != nullptr ? uintptr_t(window->data) + window->read : 0;
    uintptr_t token_end = uintptr_t(token->data) + uintptr_t(intptr_t(token->length));
    int64_t consumed = static_cast<int64_t>(token_end - read_at);  // two's complement difference
    if (consumed > 0) Strm_SeekRead(window, consumed, STRM_SEEK_CURRENT);
    // Tested after a token is consumed, so a budget of 0 still gets one round done; a negative one
    // means no limit. The unsigned difference stays right when the tick counter wraps: from
    // 0xFFFFFFF0 to 0x10 is 32.
    if (budget >= 0 && Port_GetEngineTicks() - start >= uint32_t(budget)) return STRM_PUMP_PAUSED;
  }
}

// ---- Uintvar ----

int32_t Num_ReadUintvar(const uint8_t* bytes, int32_t count, uint32_t* value) {
  uint32_t v = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (v > 0x01FFFFFF) break;  // seven more bits would not fit in 32
    v = v << 7 | (bytes[i] & 0x7F);
    if (bytes[i] < 0x80) {
      *value = v;
      return i + 1;
    }
  }
  *value = v;
  return -1;
}
