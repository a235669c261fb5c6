/*
 * Checks the byte pipeline from the bottom up: windows, growable buffers, then filters, sources,
 * sinks and the pump that joins them. In a pump run the filter looks at the source's window,
 * answers a status and leaves a token that points into that window; the sink receives the token,
 * and the read position then moves past it. ScriptFilter and RecordingSink sit at the two ends so
 * that a test can dictate both sets of answers, while a manual clock supplies the elapsed time. A
 * small line splitter then takes the same path with real text, and the last test reads
 * variable-length integers.
 */
#include "base/stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/mem.h"
#include "port/tests/manual_clock.h"

namespace {

// ---- Windows and buffers ----

TEST(Window, SetDataAndSeek) {
  uint8_t bytes[16] = {};
  ByteWindow w;
  Strm_InitWindow(&w);
  // Refused data leaves the window as Strm_InitWindow made it, which the null data pointer below
  // confirms.
  EXPECT_EQ(Strm_SetWindowData(&w, nullptr, 4, 1), 0);
  EXPECT_EQ(Strm_SetWindowData(&w, bytes, -1, 1), 0);
  EXPECT_EQ(w.data, nullptr);
  ASSERT_EQ(Strm_SetWindowData(&w, bytes, 16, 1), 1);
  EXPECT_EQ(Strm_SeekEnd(&w, 10, STRM_SEEK_START), 10);
  struct Case {
    int64_t offset;
    int whence;
    int32_t read;
  };
  // The rows share one window whose end is 10, so their order matters: a seek from the current
  // position starts where the row before left off. 2 plus 3 gives 5, then 5 minus 9 is clipped to
  // 0. An unknown whence, here 7, answers the position unchanged, and the two huge offsets must
  // clip to 10 and 0 rather than overflow.
  const Case reads[] = {
      {-3, STRM_SEEK_END, 7},
      {5, STRM_SEEK_END, 10},
      {2, STRM_SEEK_START, 2},
      {3, STRM_SEEK_CURRENT, 5},
      {-9, STRM_SEEK_CURRENT, 0},
      {4, 7, 0},
      {int64_t(1) << 62, STRM_SEEK_CURRENT, 10},
      {INT64_MIN, STRM_SEEK_END, 0},
  };
  for (const Case& c : reads)
    EXPECT_EQ(Strm_SeekRead(&w, c.offset, c.whence), c.read) << c.offset << " " << c.whence;
  Strm_SeekRead(&w, 8, STRM_SEEK_START);
  // For the end position, "current" means the end itself: 10 + 2 gives 12, although the read
  // position is 8. STRM_SEEK_END counts from the capacity, so -1 gives 15 and 100 is clipped to
  // 16.
  EXPECT_EQ(Strm_SeekEnd(&w, 2, STRM_SEEK_CURRENT), 12);
  EXPECT_EQ(Strm_SeekEnd(&w, -1, STRM_SEEK_END), 15);
  EXPECT_EQ(Strm_SeekEnd(&w, 100, STRM_SEEK_END), 16);
  EXPECT_EQ(Strm_SeekEnd(&w, 3, 9), 16);
  EXPECT_EQ(Strm_SeekEnd(&w, 5, STRM_SEEK_START), 5);
  EXPECT_EQ(w.read, 5);  // lowered with the end
  Strm_SeekEnd(&w, 12, STRM_SEEK_START);
  Strm_SeekRead(&w, 9, STRM_SEEK_START);
  // A last argument of 0 keeps both positions and clips them to the new size, so end 12 and read 9
  // become 8. An argument of 1, as in the next call, sets both back to 0.
  ASSERT_EQ(Strm_SetWindowData(&w, bytes, 8, 0), 1);  // a smaller buffer lowers both
  EXPECT_EQ(w.end, 8);
  EXPECT_EQ(w.read, 8);
  ASSERT_EQ(Strm_SetWindowData(&w, bytes, 16, 1), 1);
  EXPECT_EQ(w.end, 0);
  EXPECT_EQ(w.read, 0);
}

TEST(Window, CompactMovesTheUnreadBytes) {
  uint8_t bytes[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
  ByteWindow w;
  Strm_InitWindow(&w);
  Strm_SetWindowData(&w, bytes, 8, 1);
  Strm_SeekEnd(&w, 6, STRM_SEEK_START);
  Strm_SeekRead(&w, 2, STRM_SEEK_START);
  Strm_CompactWindow(&w);
  EXPECT_EQ(w.read, 0);
  EXPECT_EQ(w.end, 4);
  // The four unread bytes "cdef" move to the front, and "efgh" behind them is what the buffer held
  // there before.
  EXPECT_EQ(std::memcmp(bytes, "cdefefgh", 8), 0);  // the bytes past the end are left
  Strm_CompactWindow(&w);                           // nothing to do at read position 0
  EXPECT_EQ(w.end, 4);
  // With everything read there is nothing to keep, so compacting takes both positions back to 0.
  Strm_SeekRead(&w, 4, STRM_SEEK_START);
  Strm_CompactWindow(&w);
  EXPECT_EQ(w.end, 0);
}

// Stands in for real memory behind a GrowBuffer. No bytes are held: the tests look at the capacity
// arithmetic, and setting fail makes the next resize answer 0.
struct FakeStorage {
  int32_t size = 0;
  int resizes = 0;
  bool fail = false;
};
// The buffer needs some pointer here and its bytes are not touched, so the context itself will do.
void* FakeGetData(void* context, int) {
  return context;
}
int FakeResize(void* context, int32_t bytes) {
  auto* s = static_cast<FakeStorage*>(context);
  if (s->fail) return 0;
  s->size = bytes;
  ++s->resizes;
  return 1;
}

TEST(GrowBuffer, FitsByGranule) {
  FakeStorage storage;
  GrowBuffer b;
  // A null context, either missing callback or a zero granule is refused. A granule of 20 is
  // accepted but rounded up to 32.
  EXPECT_EQ(Strm_InitGrowBuffer(&b, nullptr, FakeGetData, FakeResize, 0, 32), 0);
  EXPECT_EQ(Strm_InitGrowBuffer(&b, &storage, nullptr, FakeResize, 0, 32), 0);
  EXPECT_EQ(Strm_InitGrowBuffer(&b, &storage, FakeGetData, nullptr, 0, 32), 0);
  EXPECT_EQ(Strm_InitGrowBuffer(&b, &storage, FakeGetData, FakeResize, 0, 0), 0);
  ASSERT_EQ(Strm_InitGrowBuffer(&b, &storage, FakeGetData, FakeResize, 0, 20), 1);
  EXPECT_EQ(b.granule, 32);
  struct Case {
    int32_t capacity, needed, after;
  };
  // The need is first rounded up to whole granules of 32, so 100 becomes 128. A smaller capacity
  // grows to that; a capacity above twice that shrinks to one and a half times it, which leaves
  // some room for the next growth; anything between is kept.
  const Case cases[] = {
      {1024, 100, 192},  // more than twice 128: shrinks to 128 * 3 / 2
      {256, 100, 256},   // exactly twice: kept
      {100, 100, 128},   // grows to the granule
      {0, 1, 32},        //
      {64, 0, 0},        // nothing needed: shrinks to nothing
      {64, 64, 64},
  };
  for (const Case& c : cases) {
    // Written directly so that each row starts from its own capacity; the fake storage has no
    // bytes that could disagree with it.
    b.capacity = c.capacity;
    EXPECT_EQ(Strm_FitBufferCapacity(&b, c.needed), 1) << c.capacity << " " << c.needed;
    EXPECT_EQ(b.capacity, c.after) << c.capacity << " " << c.needed;
  }
  storage.fail = true;
  b.capacity = 64;
  // 65 bytes need a third granule, 96 in all. The capacity may change only once the resize
  // callback has succeeded, so it must still read 64 here.
  EXPECT_EQ(Strm_FitBufferCapacity(&b, 65), 0);
  EXPECT_EQ(b.capacity, 64);
  EXPECT_EQ(Strm_FitBufferCapacity(&b, INT32_MAX), 0);
  ASSERT_EQ(Strm_InitGrowBuffer(&b, &storage, FakeGetData, FakeResize, 0, 96), 1);
  storage.fail = false;
  EXPECT_EQ(Strm_FitBufferCapacity(&b, 100), 1);
  EXPECT_EQ(b.capacity, 192);  // a granule that is no power of two still rounds up
}

TEST(ByteBuffer, BothKindsGrowAndKeepTheirBytes) {
  // The two kinds differ in how they hold their memory, but the same sequence of calls must work
  // for both.
  for (int32_t kind : {STRM_BUFFER_FIXED, STRM_BUFFER_MOVABLE}) {
    ByteBuffer buffer;
    ASSERT_EQ(Strm_InitByteBuffer(&buffer, 100, kind), 1) << kind;
    EXPECT_EQ(buffer.grow.granule, 128);
    EXPECT_GE(buffer.grow.capacity, 100);
    // Access to the bytes is bracketed by getData with 1 before and getData with 0 after. The
    // pointer is fetched anew after the growth below, because the block may have moved by then.
    auto* p = static_cast<uint8_t*>(buffer.grow.getData(buffer.grow.context, 1));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 100; ++i) p[i] = uint8_t(i);
    buffer.grow.getData(buffer.grow.context, 0);
    // 5000 bytes round up to 40 granules of 128, which is 5120.
    ASSERT_EQ(Strm_FitBufferCapacity(&buffer.grow, 5000), 1) << kind;
    EXPECT_EQ(buffer.grow.capacity, 5120);
    p = static_cast<uint8_t*>(buffer.grow.getData(buffer.grow.context, 1));
    for (int i = 0; i < 100; ++i) ASSERT_EQ(p[i], uint8_t(i)) << kind;
    p[5119] = 1;  // the whole capacity is there
    buffer.grow.getData(buffer.grow.context, 0);
    Strm_TermByteBuffer(&buffer);
  }
  ByteBuffer buffer;
  // An initial size of 0 and a kind that is neither of the two are both refused.
  EXPECT_EQ(Strm_InitByteBuffer(&buffer, 0, STRM_BUFFER_FIXED), 0);
  EXPECT_EQ(Strm_InitByteBuffer(&buffer, 10, 2), 0);
}

// ---- Filters and pumps ----

// A filter that plays a script: each step answers a status with a token at
// an offset from the read position, and moves the clock.
struct Step {
  int status;
  int64_t token_start;  // from the read position
  int32_t token_length;
  uint32_t ticks;  // the step takes this long
};

// The base must stay the first member: the pump passes a Filter pointer, and the callbacks cast it
// back to the whole struct.
struct ScriptFilter {
  Filter base;
  FilterToken token;
  const std::vector<Step>* script;
  size_t next;
  std::vector<int32_t> modes;  // setMode calls
  ManualClock* clock;
  int terms;
};

FilterToken* ScriptOutput(Filter* f) {
  return &reinterpret_cast<ScriptFilter*>(f)->token;
}
// Runs once from Strm_InitFilter and again before each step of the pump. The mode is stored after
// the reset so that the reset cannot overwrite it.
void ScriptSetMode(Filter* f, int32_t mode) {
  auto* s = reinterpret_cast<ScriptFilter*>(f);
  Strm_ResetToken(&s->token);
  s->token.mode = mode;
  s->modes.push_back(mode);
}
int ScriptProcess(Filter* f, PipeSource* source) {
  auto* s = reinterpret_cast<ScriptFilter*>(f);
  // Running off the end of the script is an error, so a pump that asks for one step too many shows
  // up in the test's result.
  if (s->next >= s->script->size()) return STRM_ERROR;
  const Step& step = (*s->script)[s->next++];
  ByteWindow* w = Strm_SourceWindow(source);
  s->token.kind = 7;
  // Computed on integers because some scripts place the token far outside the buffer, where plain
  // pointer arithmetic would be undefined.
  s->token.data = reinterpret_cast<const uint8_t*>(uintptr_t(w->data) + w->read + step.token_start);
  s->token.length = step.token_length;
  // Time passes inside the step, so the pump finds the clock advanced when it next looks at it.
  if (s->clock) s->clock->ticks += step.ticks;
  return step.status;
}
void ScriptTerm(Filter* f) {
  ++reinterpret_cast<ScriptFilter*>(f)->terms;
}

// Like ScriptFilter, it begins with its base so that RecordWrite can cast the PipeSink pointer
// back.
struct RecordingSink {
  PipeSink base;
  std::vector<std::string> tokens;
  std::vector<int> answers;  // played in order, then 0
  void* argument_seen;
};
int RecordWrite(PipeSink* sink, const FilterToken* token, void* argument) {
  auto* s = reinterpret_cast<RecordingSink*>(sink);
  // The token only points into the source's window, so its bytes are copied at once; the list then
  // stays valid whatever happens to the window.
  s->tokens.emplace_back(reinterpret_cast<const char*>(token->data), size_t(token->length));
  s->argument_seen = argument;
  if (s->answers.empty()) return 0;
  int answer = s->answers.front();
  s->answers.erase(s->answers.begin());
  return answer;
}

class PumpTest : public testing::Test {
 protected:
  // Order matters: the class and the script pointers come before Strm_InitFilter, which already
  // calls ScriptSetMode. The source starts with ten unread bytes, mode 3 and no final flag.
  void SetUp() override {
    Strm_InitFilterClass(&class_, sizeof(ScriptFilter), ScriptOutput, ScriptProcess, ScriptSetMode,
                         nullptr, ScriptTerm);
    filter_.script = &script_;
    filter_.clock = &clock_;
    ASSERT_EQ(Strm_InitFilter(&filter_.base, &class_), 1);
    Strm_InitWriter(&writer_, RecordWrite);
    Strm_InitSink(&sink_.base, &writer_);
    Strm_InitPump(&pump_, &filter_.base, &sink_.base, &argument_);
    Strm_InitSource(&source_, data_, 10, 3, 0);
  }

  // Replaces the script in place, which the filter sees through its pointer to script_. The
  // source's read position is left where it was, so a test that wants to start over must seek back
  // itself. A budget of -1 means no time limit.
  int Run(std::vector<Step> steps, int32_t budget = -1) {
    script_ = std::move(steps);
    filter_.next = 0;
    return Strm_RunPump(&pump_, &source_, budget);
  }
  int32_t Read() { return Strm_SourceWindow(&source_)->read; }

  ManualClock clock_{100};
  FilterClass class_;
  std::vector<Step> script_;
  ScriptFilter filter_ = {};
  SinkWriter writer_;
  RecordingSink sink_ = {};
  Pump pump_;
  PipeSource source_;
  int argument_ = 0;
  uint8_t data_[10] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'};
};

TEST_F(PumpTest, InitFilterResetsTheTokenAndRecordsTheMode) {
  EXPECT_EQ(filter_.token.kind, -1);
  EXPECT_EQ(filter_.token.data, nullptr);
  ASSERT_EQ(filter_.modes.size(), 1u);
  // Strm_InitFilter passes mode -1, and the reset inside ScriptSetMode gives the kind -1 and the
  // null data checked above.
  EXPECT_EQ(filter_.modes[0], -1);
  EXPECT_EQ(class_.instance_size, int32_t(sizeof(ScriptFilter)));
  FilterClass tiny;
  Strm_InitFilterClass(&tiny, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
  // An instance size below that of the base Filter is raised to it, so an instance has room for
  // the base fields.
  EXPECT_EQ(tiny.instance_size, int32_t(sizeof(Filter)));
}

TEST_F(PumpTest, EmptySourceAnswersWithoutCallingTheFilter) {
  Strm_InitSource(&source_, data_, 0, 0, 0);
  // With an empty script a process call would answer STRM_ERROR, so PAUSED and DONE show that the
  // pump decided from the source alone: no bytes left, and the final flag off or on.
  EXPECT_EQ(Run({}), STRM_PUMP_PAUSED);
  source_.final_flag = 1;
  EXPECT_EQ(Run({}), STRM_PUMP_DONE);
  Strm_InitSource(&source_, nullptr, 0, 0, 1);
  EXPECT_EQ(Run({}), STRM_PUMP_DONE);
  EXPECT_EQ(filter_.next, 0u);
}

TEST_F(PumpTest, TokensAreWrittenThenConsumedToTheirEnd) {
  // The read position goes 0, 3, 5, 10. The first token covers "abc"; the second starts back at 0
  // and ends at 5, so it consumes two more bytes and, being STRM_USED, is not written; the third
  // covers the remaining "fghij".
  EXPECT_EQ(Run({{STRM_TOKEN, 0, 3, 0}, {STRM_USED, -3, 5, 0}, {STRM_TOKEN, 0, 5, 0}}),
            STRM_PUMP_PAUSED);  // used up, not final
  EXPECT_EQ(sink_.tokens, (std::vector<std::string>{"abc", "fghij"}));
  EXPECT_EQ(sink_.argument_seen, &argument_);
  EXPECT_EQ(Read(), 10);
  // The source's mode went to the filter before each of the three steps.
  EXPECT_EQ(filter_.modes, (std::vector<int32_t>{-1, 3, 3, 3}));
}

TEST_F(PumpTest, FinalSourceEndsDone) {
  source_.final_flag = 1;
  EXPECT_EQ(Run({{STRM_TOKEN, 0, 10, 0}}), STRM_PUMP_DONE);
}

TEST_F(PumpTest, TokenPastTheWindowEndConsumesOnlyToTheEnd) {
  // The second token would end at 4 + 1000, and the read position is clipped to the window's end
  // at 10.
  EXPECT_EQ(Run({{STRM_USED, 0, 4, 0}, {STRM_USED, 0, 1000, 0}}), STRM_PUMP_PAUSED);
  EXPECT_EQ(Read(), 10);
}

TEST_F(PumpTest, TokenBeforeTheReadPositionNeverTakesItBack) {
  Strm_SeekRead(Strm_SourceWindow(&source_), 4, STRM_SEEK_START);
  // A token wholly before the read position, then a reset token with no
  // data: neither consumes, neither rewinds.
  EXPECT_EQ(Run({{STRM_USED, -4, 2, 0}, {STRM_NEED_MORE, 0, 0, 0}}), STRM_PUMP_PAUSED);
  EXPECT_EQ(Read(), 4);
  filter_.next = 0;
  // The token now lies 2^40 bytes before the read position, a distance no int32_t can hold, and
  // must still count as behind it.
  script_ = {{STRM_USED, -(int64_t(1) << 40), 0, 0}, {STRM_NEED_MORE, 0, 0, 0}};
  EXPECT_EQ(Strm_RunPump(&pump_, &source_, -1), STRM_PUMP_PAUSED);
  EXPECT_EQ(Read(), 4);
}

TEST_F(PumpTest, FilterStatusesStopThePump) {
  struct Case {
    int status, result;
  };
  // The token offered with these statuses is five bytes long, yet nothing is consumed, so the rows
  // need no seek back between them. A status the pump does not know, such as 99 or -1, ends in an
  // error.
  const Case cases[] = {{STRM_NEED_MORE, STRM_PUMP_PAUSED},
                        {STRM_SUSPEND, STRM_PUMP_SUSPENDED},
                        {STRM_ERROR, STRM_PUMP_ERROR},
                        {STRM_LIMIT, STRM_PUMP_PAUSED},
                        {99, STRM_PUMP_ERROR},
                        {-1, STRM_PUMP_ERROR}};
  for (const Case& c : cases) {
    EXPECT_EQ(Run({{c.status, 0, 5, 0}}), c.result) << c.status;
    EXPECT_EQ(Read(), 0) << c.status;  // nothing consumed
  }
}

TEST_F(PumpTest, SinkAnswersStopThePumpWithoutConsuming) {
  struct Case {
    int answer, result;
  };
  const Case cases[] = {
      {2, STRM_PUMP_PAUSED}, {3, STRM_PUMP_SUSPENDED}, {4, STRM_PUMP_ERROR}, {-1, STRM_PUMP_ERROR}};
  for (const Case& c : cases) {
    // The first token is answered with 1, which lets the pump go on, and is consumed. The second
    // gets the answer under test and is not, so the read position stays at 2, the start of the
    // unaccepted token.
    sink_.answers = {1, c.answer};
    Strm_SeekRead(Strm_SourceWindow(&source_), 0, STRM_SEEK_START);
    EXPECT_EQ(Run({{STRM_TOKEN, 0, 2, 0}, {STRM_TOKEN, 0, 2, 0}}), c.result) << c.answer;
    EXPECT_EQ(Read(), 2) << c.answer;
  }
}

TEST_F(PumpTest, MissingOperationsAreErrors) {
  FilterClass no_process, no_output;
  Strm_InitFilterClass(&no_process, sizeof(ScriptFilter), ScriptOutput, nullptr, ScriptSetMode,
                       nullptr, nullptr);
  Strm_InitFilterClass(&no_output, sizeof(ScriptFilter), nullptr, ScriptProcess, ScriptSetMode,
                       nullptr, nullptr);
  script_ = {{STRM_USED, 0, 1, 0}};
  // Swapped in directly, without a new Strm_InitFilter, so the filter's own state stays as the
  // fixture made it.
  filter_.base.filter_class = &no_process;
  EXPECT_EQ(Strm_RunPump(&pump_, &source_, -1), STRM_PUMP_ERROR);
  filter_.base.filter_class = &no_output;
  EXPECT_EQ(Strm_RunPump(&pump_, &source_, -1), STRM_PUMP_ERROR);
  EXPECT_EQ(Strm_FilterOutput(&filter_.base), nullptr);
  filter_.base.filter_class = &class_;
  SinkWriter no_write;
  Strm_InitWriter(&no_write, nullptr);
  // The filter is whole again here; the error now comes from a writer without a write function,
  // first through the pump and then from the direct call.
  Strm_InitSink(&sink_.base, &no_write);
  EXPECT_EQ(Run({{STRM_TOKEN, 0, 1, 0}}), STRM_PUMP_ERROR);
  EXPECT_EQ(Strm_SinkWrite(&sink_.base, &filter_.token, nullptr), STRM_ERROR);
}

TEST_F(PumpTest, BudgetCountsEngineTicks) {
  // A step consumes one byte and takes ten ticks, so the read position afterwards equals the
  // number of steps made.
  const std::vector<Step> slow(10, {STRM_USED, 0, 1, 10});
  struct Case {
    int32_t budget;
    int32_t steps;
  };
  // Budget 0: one step even when it took no time; else steps until the
  // elapsed time reaches the budget.
  const Case cases[] = {{0, 1}, {1, 1}, {10, 1}, {11, 2}, {25, 3}, {30, 3}, {-1, 10}};
  for (const Case& c : cases) {
    Strm_SeekRead(Strm_SourceWindow(&source_), 0, STRM_SEEK_START);
    int result = Run(slow, c.budget);
    EXPECT_EQ(result, STRM_PUMP_PAUSED) << c.budget;
    EXPECT_EQ(Read(), c.steps) << c.budget;
  }
  Strm_SeekRead(Strm_SourceWindow(&source_), 0, STRM_SEEK_START);
  EXPECT_EQ(Run(std::vector<Step>(10, {STRM_USED, 0, 1, 0}), 0), STRM_PUMP_PAUSED);
  EXPECT_EQ(Read(), 1);
  // Ten ticks take the clock from 0xFFFFFFF8 to 2. The elapsed time must still come out as 10,
  // then 20, so a budget of 15 stops after two steps.
  clock_.ticks = 0xFFFFFFF8u;  // across the wrap
  Strm_SeekRead(Strm_SourceWindow(&source_), 0, STRM_SEEK_START);
  EXPECT_EQ(Run(slow, 15), STRM_PUMP_PAUSED);
  EXPECT_EQ(Read(), 2);
}

TEST(Filter, NewAndDeleteCallInitAndTerm) {
  struct Counted {
    Filter base;
    int inits;
    int terms;
    int fail;
  };
  // Kept outside the instance because the count is read after the filter has been deleted. Being
  // static, it also needs no capture, so the lambda still converts to a plain function pointer.
  static int terms_seen = 0;
  FilterClass good, bad;
  auto init_ok = [](Filter* f, const FilterClass*) {
    ++reinterpret_cast<Counted*>(f)->inits;
    return 1;
  };
  auto init_fail = [](Filter*, const FilterClass*) { return 0; };
  auto term = [](Filter*) { ++terms_seen; };
  Strm_InitFilterClass(&good, sizeof(Counted), nullptr, nullptr, nullptr, init_ok, term);
  Strm_InitFilterClass(&bad, sizeof(Counted), nullptr, nullptr, nullptr, init_fail, term);
  int32_t free_before, largest;
  Mem_GetFreeStats(&free_before, &largest);
  Filter* f = Strm_NewFilter(&good);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->filter_class, &good);
  EXPECT_EQ(reinterpret_cast<Counted*>(f)->inits, 1);
  EXPECT_EQ(reinterpret_cast<Counted*>(f)->fail, 0);  // zero-filled
  Strm_DeleteFilter(f);
  EXPECT_EQ(terms_seen, 1);
  // When init answers 0 the caller gets null and term is not called, so an init function must undo
  // its own partial work before failing.
  EXPECT_EQ(Strm_NewFilter(&bad), nullptr);
  EXPECT_EQ(terms_seen, 1);
  int32_t free_after;
  Mem_GetFreeStats(&free_after, &largest);
  EXPECT_EQ(free_after, free_before);  // the failed filter's block was freed
  Strm_DeleteFilter(nullptr);
}

// A line splitter: a token per line with its "\n"; at the end of a final
// source, the rest. The pump's resumability is what lets it stay this small.
struct LineFilter {
  Filter base;
  FilterToken token;
};
FilterToken* LineOutput(Filter* f) {
  return &reinterpret_cast<LineFilter*>(f)->token;
}
void LineSetMode(Filter* f, int32_t mode) {
  FilterToken* t = &reinterpret_cast<LineFilter*>(f)->token;
  Strm_ResetToken(t);
  t->mode = mode;
}
// Searches the unread bytes for a newline and counts it in the token, so "second\n" has length 7.
// The range is not empty, as the pump does not call the filter on an empty source.
int LineProcess(Filter* f, PipeSource* source) {
  FilterToken* t = &reinterpret_cast<LineFilter*>(f)->token;
  ByteWindow* w = Strm_SourceWindow(source);
  const uint8_t* start = w->data + w->read;
  int32_t n = w->end - w->read;
  const void* newline = std::memchr(start, '\n', size_t(n));
  int32_t length = newline ? int32_t(static_cast<const uint8_t*>(newline) - start) + 1 : n;
  // Nothing is consumed for an unfinished line, so the next run scans it again from its start with
  // more bytes behind it. With a final source the rest becomes the last token.
  if (!newline && !source->final_flag) return STRM_NEED_MORE;
  t->kind = 1;
  t->data = start;
  t->length = length;
  return STRM_TOKEN;
}

TEST(Pump, SameTokensWhenTheInputIsCutAnywhere) {
  ManualClock clock;
  const std::string text = "first line\nsecond\n\nlast without end";
  FilterClass lines;
  Strm_InitFilterClass(&lines, sizeof(LineFilter), LineOutput, LineProcess, LineSetMode, nullptr,
                       nullptr);
  SinkWriter writer;
  Strm_InitWriter(&writer, RecordWrite);
  std::vector<std::string> whole;
  // A cut of 0 leaves the first run empty, so its tokens come from one uncut pass and serve as the
  // measure for later cuts. Cut at 15, the first run writes "first line\n" and stops at 11 with
  // "seco" unread.
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    LineFilter filter;
    ASSERT_EQ(Strm_InitFilter(&filter.base, &lines), 1);
    RecordingSink sink = {};
    Strm_InitSink(&sink.base, &writer);
    Pump pump;
    Strm_InitPump(&pump, &filter.base, &sink.base, nullptr);
    std::vector<uint8_t> buffer(text.begin(), text.end());
    PipeSource source;
    Strm_InitSource(&source, buffer.data(), int32_t(cut), 0, 0);
    EXPECT_EQ(Strm_RunPump(&pump, &source, -1), STRM_PUMP_PAUSED);
    // The whole buffer is handed over, not just the new part. The source keeps its read position,
    // so it must still count from the start of the same text.
    ASSERT_EQ(Strm_SetSourceData(&source, buffer.data(), int32_t(buffer.size()), 1), 1);
    EXPECT_EQ(Strm_RunPump(&pump, &source, -1), STRM_PUMP_DONE);
    if (cut == 0) whole = sink.tokens;
    EXPECT_EQ(sink.tokens, whole) << "cut at " << cut;
  }
  EXPECT_EQ(whole,
            (std::vector<std::string>{"first line\n", "second\n", "\n", "last without end"}));
}

TEST(Source, OwnAndCustomWindows) {
  uint8_t a[8] = {}, b[4] = {};
  PipeSource s;
  Strm_InitSource(&s, a, 8, 5, 0);
  EXPECT_EQ(Strm_SourceWindow(&s), &s.own);
  EXPECT_EQ(s.own.end, 8);
  EXPECT_EQ(s.mode, 5);
  Strm_SeekRead(&s.own, 6, STRM_SEEK_START);
  ASSERT_EQ(Strm_SetSourceData(&s, b, 4, 1), 1);
  EXPECT_EQ(s.own.read, 4);  // kept, clipped to the new data
  EXPECT_EQ(s.own.end, 4);
  EXPECT_EQ(s.final_flag, 1);
  EXPECT_EQ(Strm_SetSourceData(&s, nullptr, 4, 0), 0);
  // Strm_InitSource has no result to check, so a negative length shows up as an empty window with
  // null data.
  Strm_InitSource(&s, a, -1, 0, 0);
  EXPECT_EQ(s.own.data, nullptr);
  EXPECT_EQ(s.own.end, 0);
  ByteWindow w;
  Strm_InitWindow(&w);
  Strm_InitSourceOnWindow(&s, &w, 2, 1);
  EXPECT_EQ(Strm_SourceWindow(&s), &w);
  EXPECT_EQ(Strm_SetSourceData(&s, a, 8, 0), 0);  // the window belongs to someone else
}

TEST(Uintvar, ReadsAndRejectsOverflow) {
  struct Case {
    std::vector<uint8_t> bytes;
    int32_t count;
    int32_t used;
    uint32_t value;
  };
  // A byte carries seven bits of value, and its high bit says that another byte follows: 0x81 0x00
  // is 1 * 128 + 0. Bytes after the last group are left alone, as with 0x55. On failure the result
  // is -1 and value holds what was gathered so far, for example 16 * 2^21 = 0x2000000 just before
  // the overflowing group.
  const Case cases[] = {
      {{0x81, 0x00}, 2, 2, 128},
      {{0x81}, 1, -1, 1},
      {{0x00}, 1, 1, 0},
      {{0x7F, 0x55}, 2, 1, 0x7F},
      {{0x81, 0x80, 0x00}, 3, 3, 0x4000},
      {{0x8F, 0xFF, 0xFF, 0xFF, 0x7F}, 5, 5, 0xFFFFFFFF},
      {{0x90, 0x80, 0x80, 0x80, 0x00}, 5, -1, 0x2000000},     // 2^32: refused, not wrapped
      {{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x05}, 7, 7, 5},  // leading zero groups are fine
      {{0x85}, 0, -1, 0},
      {{0x85}, -3, -1, 0},
  };
  for (const Case& c : cases) {
    // A start value that no row expects shows that the function writes its output even when it
    // refuses the input.
    uint32_t value = 12345;
    EXPECT_EQ(Num_ReadUintvar(c.bytes.data(), c.count, &value), c.used) << c.bytes.size();
    EXPECT_EQ(value, c.value) << c.bytes.size();
  }
}

}  // namespace
