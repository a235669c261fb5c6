// The timing graph and the timing attribute parsers: clock values, begin and
// end values and lists, the duration fields, and timing scenarios serviced
// at given document times (no clock is read).
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/mem.h"
#include "svg/raster/results.h"
#include "svg/time_values.h"
#include "svg/timing.h"

namespace {

// ---- Clock values ----

struct ClockCase {
  const char* text;
  int result;
  int32_t ms;  // read when result is 0 or -12
};

TEST(SvgClockValues, ParseAsTheTableSays) {
  // Expected values can be traced by hand: 1:02:30.25 is 3600000 + 150000 + 250 = 3750250 ms, and
  // 10.5ms is cut to 10. For 600:00:00 the hours count as 595, giving 595 * 3600000 = 2142000000.
  // The value 596.596h comes to 2147745600, just above the int32 limit of 2147483647.
  const ClockCase cases[] = {
      {"2.5s", 0, 2500},
      {"1.25", 0, 1250},
      {"250ms", 0, 250},
      {"10.5ms", 0, 10},
      {"1.5h", 0, 5400000},
      {"1.5min", 0, 90000},
      {"02:30", 0, 150000},
      {"1:02:30.25", 0, 3750250},
      {"00:00:01.12345678", 0, 1123},  // eight fraction digits: the first seven count
      {"2:30", SVG_MALFORMED, 0},      // minutes need two characters
      {"00:75", SVG_MALFORMED, 0},     // seconds above 59
      {"600:00:00", 0, 2142000000},    // hours above 595 count as 595
      {"597h", SVG_OVERFLOW, kSvgTimeUnresolved},
      {"1.999h", SVG_OVERFLOW, kSvgTimeUnresolved},
      {"35792min", SVG_OVERFLOW, kSvgTimeUnresolved},
      {"99999999999s", SVG_OVERFLOW, kSvgTimeUnresolved},
      {"596.596h", SVG_OVERFLOW, kSvgTimeUnresolved},  // within both bounds, past int32
      {"5s ", SVG_MALFORMED, 0},  // a trailing space is taken as a unit
      {"", SVG_MALFORMED, 0},
      {"s", SVG_MALFORMED, 0},
      {".", SVG_MALFORMED, 0},
      {"5x", SVG_MALFORMED, 0},
      {".5s", 0, 500},
      {"-1.5s", 0, -1500},  // the fraction keeps the number's sign
      {"1:2:03", SVG_MALFORMED, 0},
      {"a:00:00", SVG_MALFORMED, 0},
      {":", SVG_MALFORMED, 0},
  };
  for (const ClockCase& c : cases) {
    // A starting value no row expects, so a parser that reports success without writing a result
    // fails the comparison.
    int32_t ms = 12345;
    int result = Svg_ParseClockValue(c.text, static_cast<int32_t>(strlen(c.text)), &ms);
    EXPECT_EQ(result, c.result) << c.text;
    // An overflow still writes a result, kSvgTimeUnresolved; after malformed text the output is
    // not looked at.
    if (result == 0 || result == SVG_OVERFLOW) {
      EXPECT_EQ(ms, c.ms) << c.text;
    }
  }
}

TEST(SvgClockValues, SignedValuesAndDecimals) {
  int32_t ms = 0;
  // A space may stand between the sign and the number.
  EXPECT_EQ(Svg_ParseSignedClockValue("- 1s", 4, &ms), 0);
  EXPECT_EQ(ms, -1000);
  EXPECT_EQ(Svg_ParseSignedClockValue("+00:02", 6, &ms), 0);
  EXPECT_EQ(ms, 2000);
  EXPECT_EQ(Svg_ParseSignedClockValue("-", 1, &ms), SVG_MALFORMED);

  int32_t i, f, d, end, left;
  // The number comes back in parts: -3 and -25 over 100, both with the sign, make -3.25. It ends
  // before index 6, and the 2 characters left over are for the caller to judge.
  ASSERT_EQ(Svg_ParseDecimal(" -3.25xy", 8, &i, &f, &d, &end, &left), 0);
  EXPECT_EQ(i, -3);
  EXPECT_EQ(f, -25);
  EXPECT_EQ(d, 100);
  EXPECT_EQ(end, 6);
  EXPECT_EQ(left, 2);
  // Characters that are not digits may follow the number, but not stand between its integer part
  // and the point.
  EXPECT_EQ(Svg_ParseDecimal("1x.5", 4, &i, &f, &d, &end, &left), SVG_MALFORMED);
  EXPECT_EQ(Svg_ParseDecimal("", 0, &i, &f, &d, &end, &left), SVG_MALFORMED);
}

// ---- Begin and end values ----

struct SpecCase {
  const char* text;
  int accepted;
  uint32_t kind;
  const char* name;  // the name span's text
  // Its meaning depends on the kind: 1 for begin or 2 for end with a syncbase, the iteration with
  // a repeat, the character with an access key, and the SVG_DEP_ value with an event.
  int32_t code;
  int32_t offset;
};

TEST(SvgTimeSpecs, ParseAsTheTableSays) {
  // A repeat count too large for the field is held at 32767 and still accepted. For an access key
  // the name span covers the whole accessKey(a) text, and for an event or repeat without an id it
  // is empty.
  const SpecCase cases[] = {
      {"circle1.begin+2s", 1, SVG_SPEC_SYNCBASE, "circle1", 1, 2000},
      {"circle1.end - 1s", 1, SVG_SPEC_SYNCBASE, "circle1", 2, -1000},
      {"rect1.repeat(2)", 1, SVG_SPEC_REPEAT, "rect1", 2, 0},
      {"repeat(99999)+1s", 1, SVG_SPEC_REPEAT, "", 32767, 1000},
      {"accessKey(a)+0.5s", 1, SVG_SPEC_ACCESS_KEY, "accessKey(a)", 'a', 500},
      {"  accessKey(;) ", 1, SVG_SPEC_ACCESS_KEY, "accessKey(;)", ';', 0},
      {"foo.activate", 1, SVG_SPEC_EVENT, "foo", SVG_DEP_ACTIVATE, 0},
      {"activate+1s", 1, SVG_SPEC_EVENT, "", SVG_DEP_ACTIVATE, 1000},
      {"b.focusout-2s", 1, SVG_SPEC_EVENT, "b", SVG_DEP_FOCUS_OUT, -2000},
      {"x.beginEvent", 1, SVG_SPEC_EVENT, "x", SVG_DEP_BEGIN_EVENT, 0},
      {" 5s ", 1, SVG_SPEC_OFFSET, "", 0, 5000},
      {"-1.5s", 1, SVG_SPEC_OFFSET, "", 0, -1500},
      {"indefinite", 1, SVG_SPEC_INDEFINITE, "", 0, 0},
      {"click", 0, 0, "", 0, 0},
      {"wallclock(2000-01-01T00:00:00Z)", 0, 0, "", 0, 0},
      {".begin", 0, 0, "", 0, 0},  // a syncbase needs an id
      {"a.begin+", 0, 0, "", 0, 0},
      {"a.repeat(2", 0, 0, "", 0, 0},
      {"a.repeat()", 0, 0, "", 0, 0},
      {"accessKey(ab)", 0, 0, "", 0, 0},
      {"5q", 0, 0, "", 0, 0},
      {"", 0, 0, "", 0, 0},
  };
  for (const SpecCase& c : cases) {
    // The parser gets a start offset of 2 into the whole text, and the name offset it returns also
    // counts from the start of that text.
    std::string text = std::string("##") + c.text;  // the value is not at offset 0
    // Filled with values no row expects, so a field the parser forgets to write shows up as a
    // mismatch.
    SvgTimeSpec spec = {99, -1, -1, -1, -1};
    int accepted = Svg_ParseTimeSpec(&spec, 2, static_cast<int32_t>(strlen(c.text)), text.data());
    ASSERT_EQ(accepted, c.accepted) << c.text;
    // After a refusal the spec's contents are not checked, so nothing may be built on them.
    if (!accepted) continue;
    EXPECT_EQ(spec.kind, c.kind) << c.text;
    // These two kinds have no name or code worth comparing.
    if (c.kind == SVG_SPEC_OFFSET || c.kind == SVG_SPEC_INDEFINITE) {
      EXPECT_EQ(spec.offset, c.offset) << c.text;
      continue;
    }
    EXPECT_EQ(std::string(text.data() + spec.name_offset, spec.name_length), c.name) << c.text;
    EXPECT_EQ(spec.code, c.code) << c.text;
    EXPECT_EQ(spec.offset, c.offset) << c.text;
  }
}

// ---- A graph over a text store of its own ----

struct Attrs {
  // The tests fill this struct by position, so the order of the fields matters: a new one belongs
  // at the end, or the existing initialisers shift.
  const char* id = nullptr;
  const char* begin = nullptr;  // null: absent
  const char* end = nullptr;
  const char* dur = nullptr;
  const char* repeat_count = nullptr;
  const char* repeat_dur = nullptr;
  const char* fill = nullptr;
  const char* restart = nullptr;
};

// Holds a timing graph and the text buffer its elements refer to by offset. Tests add elements
// from attribute texts, service the graph at chosen times and read the elements' state directly.
// Some tests call TearDown and SetUp themselves to get a fresh graph for each row.
class TimingFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    text_ = Mem_NewBuffer(16);
    ASSERT_NE(text_, nullptr);
    // The graph is given the buffer's handle, so the buffer has to exist first and is freed after
    // the graph.
    ASSERT_EQ(Svg_TimingInit(&graph_, text_), 1);
  }
  void TearDown() override {
    Svg_TimingTerm(&graph_);
    Mem_FreeBuffer(text_);
  }

  int32_t Store(const char* text) {
    auto length = static_cast<int32_t>(strlen(text));
    int32_t offset = used_;
    // Room for one byte more than the text, but used_ advances by the length alone, so texts lie
    // back to back without terminators: "a" at 0 is followed by the next text at 1. The length has
    // to travel with the offset.
    EXPECT_EQ(Mem_ResizeBuffer(text_, used_ + length + 1), 1);
    // The handle is dereferenced after the resize, which may have moved the block.
    memcpy(static_cast<char*>(*text_) + used_, text, length);
    used_ += length;
    return offset;
  }

  // Attributes are parsed first and the element is registered last, so that registration sees the
  // complete begin list and durations. A null attribute is skipped and leaves the field as
  // Svg_TimedElementNew set it.
  CellRef Add(const Attrs& a) {
    CellRef element = Svg_TimedElementNew(&graph_);
    EXPECT_NE(element, 0u);
    if (a.id != nullptr) {
      int32_t offset = Store(a.id);
      Svg_TimedElementAt(&graph_, element)->id_offset = offset;
      Svg_TimedElementAt(&graph_, element)->id_length = static_cast<int32_t>(strlen(a.id));
    }
    if (a.begin != nullptr) {
      int32_t offset = Store(a.begin);
      // An empty begin text is refused with 0; other texts are expected to give 1, even when a
      // value in them is not supported.
      EXPECT_EQ(Svg_ParseBeginList(element, &graph_, offset, static_cast<int32_t>(strlen(a.begin))),
                a.begin[0] != 0 ? 1 : 0);
    }
    if (a.end != nullptr) {
      int32_t offset = Store(a.end);
      Svg_ParseEndList(element, &graph_, offset, static_cast<int32_t>(strlen(a.end)));
    }
    // Fetched after both lists are parsed, because parsing adds cells to the graph's store.
    SvgTimedElement* e = Svg_TimedElementAt(&graph_, element);
    if (a.dur) Svg_ParseDur(e, a.dur, static_cast<int32_t>(strlen(a.dur)));
    if (a.repeat_count)
      Svg_ParseRepeatCount(e, a.repeat_count, static_cast<int32_t>(strlen(a.repeat_count)));
    if (a.repeat_dur) Svg_ParseRepeatDur(e, a.repeat_dur, static_cast<int32_t>(strlen(a.repeat_dur)));
    if (a.fill) Svg_ParseFill(e, a.fill, static_cast<int32_t>(strlen(a.fill)));
    if (a.restart) Svg_ParseRestart(e, a.restart, static_cast<int32_t>(strlen(a.restart)));
    EXPECT_EQ(Svg_TimedElementRegister(&graph_, element), 1);
    return element;
  }

  SvgTimedElement& E(CellRef element) { return *Svg_TimedElementAt(&graph_, element); }
  std::vector<CellRef> StartedOrder() {
    std::vector<CellRef> out;
    // The loop walks nodes of the started list, not elements; each node is turned into its element
    // before it is returned.
    for (CellRef n = Svg_TimingFirstStarted(&graph_); n != 0;
         n = Svg_TimingNextStarted(&graph_, n))
      out.push_back(Svg_TimingStartedElement(&graph_, n));
    return out;
  }

  MemHandle text_ = nullptr;
  // SetUp does not reset this count. A test that rebuilds the graph can still go on from the old
  // value, because Store grows the new buffer to cover the offset it writes at.
  int32_t used_ = 0;
  SvgTimingGraph graph_;
};

TEST_F(TimingFixture, BeginAndEndListsKeepEveryValue) {
  CellRef a = Add({"a", "5s; indefinite ;foo.activate", nullptr, nullptr});
  CellRef list = E(a).begin_list;
  ASSERT_NE(list, 0u);
  std::vector<SvgStoredTimeSpec> specs;
  for (CellRef s = Coll_TreeLinks(&graph_.store, list)->first_child; s != 0;
       s = Coll_TreeLinks(&graph_.store, s)->next)
    specs.push_back(*static_cast<SvgStoredTimeSpec*>(Coll_TreePayload(&graph_.store, s)));
  ASSERT_EQ(specs.size(), 3u);
  EXPECT_EQ(specs[0].spec.kind, SVG_SPEC_OFFSET);
  // A plain offset is resolved when parsed, while indefinite and event values stay unresolved
  // until a request or an event gives them a time.
  EXPECT_EQ(specs[0].resolved, 5000);
  // No service has run, so no begin has been taken from this value.
  EXPECT_EQ(specs[0].used, kSvgTimeUnresolved);
  EXPECT_EQ(specs[1].spec.kind, SVG_SPEC_INDEFINITE);
  EXPECT_EQ(specs[1].resolved, kSvgTimeUnresolved);
  EXPECT_EQ(specs[2].spec.kind, SVG_SPEC_EVENT);
  EXPECT_EQ(specs[2].spec.code, SVG_DEP_ACTIVATE);
  // click and wallclock become indefinite values; an empty list is refused.
  CellRef b = Add({"b", "click; wallclock(1)", nullptr, nullptr});
  int count = 0;
  for (CellRef s = Coll_TreeLinks(&graph_.store, E(b).begin_list)->first_child; s != 0;
       s = Coll_TreeLinks(&graph_.store, s)->next, ++count)
    EXPECT_EQ(static_cast<SvgStoredTimeSpec*>(Coll_TreePayload(&graph_.store, s))->spec.kind,
              SVG_SPEC_INDEFINITE);
  // Both values are kept, as indefinite ones, instead of failing the whole list.
  EXPECT_EQ(count, 2);
  CellRef c = Svg_TimedElementNew(&graph_);
  // Zero length is refused, and no empty list is left behind on the element.
  EXPECT_EQ(Svg_ParseBeginList(c, &graph_, 0, 0), 0);
  EXPECT_EQ(E(c).begin_list, 0u);
}

TEST_F(TimingFixture, OffsetsStaySortedBehindEqualTimes) {
  // The values are written out of order and one is repeated. The list has to come out by time with
  // both 1 s entries present, so duplicates are not merged.
  CellRef a = Add({"a", "3s;1s;2s;1s", nullptr, nullptr});
  std::vector<int32_t> times;
  for (CellRef s = Coll_TreeLinks(&graph_.store, E(a).begin_list)->first_child; s != 0;
       s = Coll_TreeLinks(&graph_.store, s)->next)
    times.push_back(static_cast<SvgStoredTimeSpec*>(Coll_TreePayload(&graph_.store, s))->resolved);
  EXPECT_EQ(times, (std::vector<int32_t>{1000, 1000, 2000, 3000}));
}

// The kind and value a field should hold after the parse, which matters for refused texts too:
// some reset the field and others leave it.
struct FieldCase {
  const char* text;
  int accepted;
  uint32_t kind;
  int32_t value;
};

TEST_F(TimingFixture, DurationFieldsAsTheTableSays) {
  // A bare 0 is accepted as zero seconds. "4s " is refused and resets the field to unspecified,
  // while a negative duration is refused and leaves what was there.
  const FieldCase durs[] = {
      {"indefinite", 1, SVG_TIME_INDEFINITE, kSvgTimeUnresolved},
      {"0", 1, SVG_TIME_DEFINITE, 0},
      {"4s", 1, SVG_TIME_DEFINITE, 4000},
      {"4s ", 0, SVG_TIME_UNSPECIFIED, 0},
      {"-1s", 0, SVG_TIME_DEFINITE, 777},  // negative: the field stays
      {"media", 0, SVG_TIME_UNSPECIFIED, 0},
  };
  for (const FieldCase& c : durs) {
    SvgTimedElement e = {};
    // The 777 is there to be overwritten; a row that expects it back proves the field was not
    // touched.
    e.dur = {SVG_TIME_DEFINITE, 777};
    EXPECT_EQ(Svg_ParseDur(&e, c.text, static_cast<int32_t>(strlen(c.text))), c.accepted) << c.text;
    EXPECT_EQ(e.dur.kind, c.kind) << c.text;
    EXPECT_EQ(e.dur.value, c.value) << c.text;
  }
  // Counts have 8 fraction bits: 2.5 is 640 and 0.5 is 128. Zero and negative counts are accepted
  // but stored as unspecified, so they act like an absent attribute. Unlike in durations, spaces
  // around the number are allowed.
  const FieldCase counts[] = {
      {"indefinite", 1, SVG_TIME_INDEFINITE, kSvgTimeUnresolved},
      {" 2.5 ", 1, SVG_TIME_DEFINITE, 640},
      {"0.5", 1, SVG_TIME_DEFINITE, 128},
      {"0", 1, SVG_TIME_UNSPECIFIED, 0},
      {"-1", 1, SVG_TIME_UNSPECIFIED, 0},
      {"-0.5", 1, SVG_TIME_UNSPECIFIED, 0},
      {"2x", 0, SVG_TIME_UNSPECIFIED, 0},
  };
  for (const FieldCase& c : counts) {
    SvgTimedElement e = {};
    EXPECT_EQ(Svg_ParseRepeatCount(&e, c.text, static_cast<int32_t>(strlen(c.text))), c.accepted)
        << c.text;
    EXPECT_EQ(e.repeat_count.kind, c.kind) << c.text;
    EXPECT_EQ(e.repeat_count.value, c.value) << c.text;
  }
  SvgTimedElement e = {};
  EXPECT_EQ(Svg_ParseFill(&e, " freeze ", 8), 1);
  EXPECT_EQ(e.fill, 1);
  // Keywords are case-sensitive, and a refused word leaves the earlier freeze in place.
  EXPECT_EQ(Svg_ParseFill(&e, "Freeze", 6), 0);
  EXPECT_EQ(e.fill, 1);
  EXPECT_EQ(Svg_ParseRestart(&e, "whenNotActive", 13), 1);
  EXPECT_EQ(e.restart, SVG_RESTART_WHEN_NOT_ACTIVE);
  int32_t word = -1;
  EXPECT_EQ(Svg_ParseCalcMode(&word, "spline", 6), 1);
  EXPECT_EQ(word, 3);
  // The fill keyword may have spaces around it, but this one may not.
  EXPECT_EQ(Svg_ParseCalcMode(&word, " paced", 6), 0);
  EXPECT_EQ(Svg_ParseAnimationKind(&word, "animateTransform", 16), 1);
  EXPECT_EQ(word, 4);
  EXPECT_EQ(Svg_ParseAdditive(&word, "sum", 3), 1);
  EXPECT_EQ(Svg_ParseAccumulate(&word, "none", 4), 1);
  EXPECT_EQ(word, 0);
}

// ---- Scenarios ----

TEST_F(TimingFixture, WithoutBeginAnElementBeginsAtZeroAndIndefiniteWaitsForARequest) {
  // An absent begin counts as offset 0, which puts a begin in the queue at once, so a waits. An
  // indefinite begin queues nothing, so b stays idle until it is asked to start.
  CellRef a = Add({"a", nullptr, nullptr, "2s"});
  CellRef b = Add({"b", "indefinite", nullptr, "2s"});
  EXPECT_EQ(E(a).state, SVG_TIMED_WAITING);
  EXPECT_EQ(E(b).state, SVG_TIMED_IDLE);
  // The answer 0 asks for another service at once, as an element is running.
  EXPECT_EQ(Svg_TimingService(&graph_, 0), 0);
  EXPECT_EQ(E(a).state, SVG_TIMED_ACTIVE);
  EXPECT_EQ(E(a).interval_begin, 0);
  EXPECT_EQ(Svg_TimingService(&graph_, 5000), kSvgTimeUnresolved);  // a ended, nothing pending
  EXPECT_EQ(E(a).state, SVG_TIMED_ENDED);
  // The end is the computed time, 0 + 2000, although the service came only at 5000.
  EXPECT_EQ(E(a).interval_end, 2000);
  EXPECT_EQ(E(a).fill_state, SVG_FILL_REMOVED);
  EXPECT_EQ(E(b).state, SVG_TIMED_IDLE);
  EXPECT_EQ(Svg_TimingFindElement(&graph_, "b", 1), b);
  EXPECT_EQ(Svg_TimingFindElement(&graph_, "c", 1), 0u);
  // A begin may be requested for a later time; it waits in the queue until a service reaches 6000.
  EXPECT_EQ(Svg_TimingBeginElement(&graph_, b, 6000), 0);
  // Nothing is active, so the answer is the wait until the next queued event: 6000 - 5500 = 500.
  EXPECT_EQ(Svg_TimingService(&graph_, 5500), 500);  // the service's third answer
  EXPECT_EQ(Svg_TimingService(&graph_, 6500), 0);
  EXPECT_EQ(E(b).state, SVG_TIMED_ACTIVE);
  EXPECT_EQ(E(b).interval_begin, 6000);
  // Progress runs from 0 to 65535 across one simple duration; 500 ms of 2000 gives 16383 after
  // integer division.
  EXPECT_EQ(E(b).progress, 500 * 65535 / 2000);
}

TEST_F(TimingFixture, ZeroDurationEndsAtItsBeginWithFullProgress) {
  CellRef a = Add({"a", "1s", nullptr, "0", nullptr, nullptr, "freeze"});
  Svg_TimingService(&graph_, 1000);
  // Begin and end both happen within this one service call. Progress goes straight to its full
  // value, so a frozen animation shows its end value.
  EXPECT_EQ(E(a).state, SVG_TIMED_ENDED);
  EXPECT_EQ(E(a).interval_end, 1000);
  EXPECT_EQ(E(a).progress, 65535);
  EXPECT_EQ(E(a).fill_state, SVG_FILL_FROZEN);
}

// A zero simple duration never repeats, whatever the repeat attributes:
// the element ends at its begin, once, and the service has nothing left.
TEST_F(TimingFixture, ZeroDurationDoesNotRepeat) {
  // Each row sets one or both repeat attributes, including indefinite ones, which would otherwise
  // make an element of zero length repeat without end.
  const struct {
    const char* repeat_count;
    const char* repeat_dur;
  } cases[] = {{"indefinite", nullptr}, {"3", nullptr}, {nullptr, "indefinite"},
               {nullptr, "5s"}, {"indefinite", "indefinite"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.repeat_count ? c.repeat_count : "-") + " " +
                 (c.repeat_dur ? c.repeat_dur : "-"));
    CellRef a = Add({"a", "1s", nullptr, "0", c.repeat_count, c.repeat_dur, "freeze"});
    // This element starts from a's end, so its begin at 1000 proves that the end was announced at
    // the right time.
    CellRef after = Add({"z", "a.end", nullptr, "1s"});
    EXPECT_EQ(Svg_TimingService(&graph_, 1000), 0);  // the dependent is active
    EXPECT_EQ(E(a).state, SVG_TIMED_ENDED);
    EXPECT_EQ(E(a).interval_end, 1000);
    EXPECT_EQ(E(a).iteration, 0);
    EXPECT_EQ(E(a).fill_state, SVG_FILL_FROZEN);
    EXPECT_EQ(E(after).interval_begin, 1000);
    // A small bound on the queue shows that no repeat events were left behind.
    EXPECT_LE(graph_.pending, 2);
    // Every row needs a new graph, as the ids a and z are used again.
    TearDown();
    SetUp();
  }
}

TEST_F(TimingFixture, AFractionalRepeatCountRepeatsAndEndsPartWay) {
  // The active duration is 2.5 * 4000 = 10000 ms: two full iterations and half of a third.
  CellRef a = Add({"a", "0", nullptr, "4s", "2.5"});
  // Dependents of repeat(n) begin when iteration n starts, counted from 0, so repeat(1) is at 4000
  // and repeat(2) at 8000. Their 100 s durations keep them running, so their begin times can be
  // read after the loop.
  CellRef r1 = Add({"r1", "a.repeat(1)", nullptr, "100s"});
  CellRef r2 = Add({"r2", "a.repeat(2)", nullptr, "100s"});
  CellRef after = Add({"after", "a.end", nullptr, "100s"});
  CellRef half = Add({"half", "0", nullptr, "4s", "0.5"});
  for (int32_t t = 0; t <= 12000; t += 500) Svg_TimingService(&graph_, t);
  EXPECT_EQ(E(r1).interval_begin, 4000);
  EXPECT_EQ(E(r2).interval_begin, 8000);
  EXPECT_EQ(E(after).interval_begin, 10000);
  EXPECT_EQ(E(a).interval_end, 10000);
  // Iterations count from 0, so 2 is the third one, and it remains set after the end.
  EXPECT_EQ(E(a).iteration, 2);
  EXPECT_EQ(E(a).progress, 2000 * 65535 / 4000);  // ended half-way into the third
  // A count below 1 cuts the first iteration short: 0.5 * 4000 = 2000.
  EXPECT_EQ(E(half).interval_end, 2000);
  EXPECT_EQ(E(half).iteration, 0);
}

TEST_F(TimingFixture, RepeatDurEndsTheRepetitions) {
  // With a repeat duration and no count, repetition goes on until 7000, so the third iteration,
  // begun at 6000, is cut after 1000 ms.
  CellRef a = Add({"a", "0", nullptr, "3s", nullptr, "7s"});
  CellRef b = Add({"b", "0", nullptr, "3s", "indefinite", "indefinite"});
  Svg_TimingService(&graph_, 0);
  Svg_TimingService(&graph_, 3000);
  Svg_TimingService(&graph_, 6500);
  EXPECT_EQ(E(a).iteration, 2);
  // 6500 is 500 ms into the iteration that began at 6000, which gives 10922.
  EXPECT_EQ(E(a).progress, 500 * 65535 / 3000);
  Svg_TimingService(&graph_, 7000);
  EXPECT_EQ(E(a).state, SVG_TIMED_ENDED);
  EXPECT_EQ(E(a).interval_end, 7000);
  EXPECT_EQ(Svg_TimingService(&graph_, 30000), 0);
  EXPECT_EQ(E(b).state, SVG_TIMED_ACTIVE);
  // The service jumps from 7000 to 30000, and the iteration is still 30000 / 3000 = 10; skipped
  // repeats are counted.
  EXPECT_EQ(E(b).iteration, 10);
}

// One restart rule with one pair of begins, and what a and the event queue should look like at the
// given time.
struct RestartCase {
  const char* restart;
  const char* begin;
  int32_t at;              // service time
  int32_t interval_begin;  // of a at that time
  int32_t state;
  int32_t pending;         // events in the queue after the service (the dependent's
                           // begins included)
};

TEST_F(TimingFixture, RestartRules) {
  // The pending count separates the rules. For always with 0;2s, the begin at 2 s replaces the
  // interval, leaving a's new end at 6 s and the dependent's begins at 50 s and 52 s, which makes
  // 3. whenNotActive ignores the second begin, so one end and one dependent begin remain. For
  // never with 0;6s, a has ended and only the dependent's begin waits.
  const RestartCase cases[] = {
      // A begin during the interval.
      {"always", "0;2s", 2000, 2000, SVG_TIMED_ACTIVE, 3},
      {"whenNotActive", "0;2s", 2000, 0, SVG_TIMED_ACTIVE, 2},
      {"never", "0;2s", 2000, 0, SVG_TIMED_ACTIVE, 2},
      // A begin after the end.
      {"always", "0;6s", 6000, 6000, SVG_TIMED_ACTIVE, 3},
      {"whenNotActive", "0;6s", 6000, 6000, SVG_TIMED_ACTIVE, 3},
      {"never", "0;6s", 6000, 0, SVG_TIMED_ENDED, 1},
      // Two equal offsets: restart always begins again at the same time and
      // notifies the begin dependent twice (two of its events wait).
      {"always", "1s;1s", 1000, 1000, SVG_TIMED_ACTIVE, 3},
      {"whenNotActive", "1s;1s", 1000, 1000, SVG_TIMED_ACTIVE, 2},
      {"never", "1s;1s", 1000, 1000, SVG_TIMED_ACTIVE, 2},
  };
  for (const RestartCase& c : cases) {
    TearDown();
    SetUp();
    // The new buffer starts empty, so texts can be stored from offset 0 again.
    used_ = 0;
    CellRef a = Add({"a", c.begin, nullptr, "4s", nullptr, nullptr, nullptr, c.restart});
    // The offset of 50 s lies far beyond the last service, so the dependent's begins stay in the
    // queue and can be counted.
    Add({"dep", "a.begin+50s", nullptr, "1s"});
    // Stepping up from 0 services the earlier begin before the later one falls due, which the
    // rules for a running or ended element depend on.
    for (int32_t t = 0; t <= c.at; t += 1000) Svg_TimingService(&graph_, t);
    EXPECT_EQ(E(a).interval_begin, c.interval_begin) << c.restart << " " << c.begin;
    EXPECT_EQ(E(a).state, c.state) << c.restart << " " << c.begin;
    EXPECT_EQ(graph_.pending, c.pending) << c.restart << " " << c.begin;
  }
}

TEST_F(TimingFixture, ASeekBeforeTheBeginStandsAtTheStart) {
  CellRef a = Add({"a", "5s", nullptr, "2s"});
  Svg_TimingService(&graph_, 6000);
  // 1000 ms into an interval of 2000 ms: half of 65535, cut to 32767.
  EXPECT_EQ(E(a).progress, 32767);
  Svg_TimingService(&graph_, 4000);
  EXPECT_EQ(E(a).state, SVG_TIMED_ACTIVE);
  // Going back before the begin does not undo it: the element stays active and progress is held at
  // 0 instead of turning negative.
  EXPECT_EQ(E(a).progress, 0);
}

TEST_F(TimingFixture, EqualTimesRunInQueueingOrder) {
  // b is added before a on purpose, so the expected order follows queueing and not the ids.
  CellRef b = Add({"b", "1s", nullptr, "1s"});
  CellRef a = Add({"a", "1s", nullptr, "1s"});
  Svg_TimingService(&graph_, 1000);
  EXPECT_EQ(StartedOrder(), (std::vector<CellRef>{b, a}));
  // A restart moves the element to the end of the started list.
  Svg_TimingBeginElement(&graph_, b, 1500);
  // b is still running at 1500, as its interval ends at 2000, so this is a restart and not a
  // second start after the end.
  Svg_TimingService(&graph_, 1500);
  EXPECT_EQ(StartedOrder(), (std::vector<CellRef>{a, b}));
}

TEST_F(TimingFixture, ProgressKeepsRisingPastThirtyTwoSeconds) {
  // 36000 * 65535 is 2359260000, above the int32 limit of 2147483647. Computed in 32 signed bits,
  // the product would overflow for elapsed times past 32768 ms, so this duration has to be longer
  // than that.
  CellRef a = Add({"a", nullptr, nullptr, "40s"});
  Svg_TimingService(&graph_, 0);
  Svg_TimingService(&graph_, 36000);
  EXPECT_EQ(E(a).progress, 58981);  // 36000 * 65535 / 40000
}

TEST_F(TimingFixture, EventsKeysAndEndValues) {
  // The begin depends on an event at b, and the end on a key. b itself need never run for its
  // events to count.
  CellRef a = Add({"a", "b.activate+1s", "accessKey(q)", "10s"});
  CellRef b = Add({"b", "indefinite", nullptr, "10s"});
  CellRef c = Add({"c", "accessKey(x)", nullptr, "10s"});
  // The answer is 1 when the named element exists; the next line shows 0 for an id that is not in
  // the graph.
  EXPECT_EQ(Svg_TimingRaiseEvent(&graph_, "b", 1, SVG_DEP_ACTIVATE, 500), 1);
  EXPECT_EQ(Svg_TimingRaiseEvent(&graph_, "zz", 2, SVG_DEP_ACTIVATE, 500), 0);
  // The event at 500 plus the offset of 1 s puts a's begin at 1500, which is 500 ms after this
  // service.
  EXPECT_EQ(Svg_TimingService(&graph_, 1000), 500);
  Svg_TimingService(&graph_, 1500);
  EXPECT_EQ(E(a).state, SVG_TIMED_ACTIVE);
  EXPECT_EQ(E(a).interval_begin, 1500);
  // The key press only queues the end for 2000, well before the 10 s duration would finish; the
  // service below carries it out. A key that no element waits for is answered with -5.
  EXPECT_EQ(Svg_TimingKeyPress(&graph_, 'q', 2000), 0);
  EXPECT_EQ(Svg_TimingKeyPress(&graph_, 'w', 2000), -5);
  Svg_TimingService(&graph_, 2000);
  EXPECT_EQ(E(a).state, SVG_TIMED_ENDED);
  EXPECT_EQ(E(a).interval_end, 2000);
  Svg_TimingKeyPress(&graph_, 'x', 2100);
  Svg_TimingService(&graph_, 2100);
  EXPECT_EQ(E(c).interval_begin, 2100);
  // Being activated did not start b, whose own begin is indefinite.
  EXPECT_EQ(E(b).state, SVG_TIMED_IDLE);
}

TEST_F(TimingFixture, SyncbaseChainsWithOffsets) {
  CellRef a = Add({"a", "1s", nullptr, "2s"});
  // a runs from 1000 to 3000, so b is due at 2500, before a has ended. That works because a's end
  // time is known as soon as a begins.
  CellRef b = Add({"b", "a.end-0.5s", nullptr, "1s"});
  // The begin is 2500 + 250 = 2750. With an indefinite duration, only the end value at 1000 +
  // 10000 = 11000 stops c.
  CellRef c = Add({"c", "b.begin+250ms", "a.begin+10s", "indefinite"});
  for (int32_t t = 0; t <= 20000; t += 250) Svg_TimingService(&graph_, t);
  EXPECT_EQ(E(b).interval_begin, 2500);
  EXPECT_EQ(E(c).interval_begin, 2750);
  EXPECT_EQ(E(c).interval_end, 11000);
  EXPECT_EQ(E(a).interval_end, 3000);
}

TEST_F(TimingFixture, ALateServiceBeginsDependentsWhenTheirBaseEnded) {
  // The active duration is 1.5 * 1000 = 1500 ms, so the end falls between the two services below.
  Add({"a", "0", nullptr, "1s", "1.5"});
  CellRef b = Add({"b", "a.end", nullptr, "1s"});
  CellRef c = Add({"c", "b.begin+0.25s;c.begin", nullptr, "10s"});  // also begins itself
  Svg_TimingService(&graph_, 0);
  // One call works through the whole chain: a's end at 1500, b's begin at 1500 and c's begin at
  // 1750. Dependents take the times of the events and not 2200, the time of the service.
  EXPECT_EQ(Svg_TimingService(&graph_, 2200), 0);  // a ended at 1.5 s, long before
  EXPECT_EQ(E(b).interval_begin, 1500);
  // At 2200, b is 700 ms into its own interval.
  EXPECT_EQ(E(b).progress, 700 * 65535 / 1000);
  EXPECT_EQ(E(c).interval_begin, 1750);
  EXPECT_LE(graph_.pending, 4);  // c's begin notifying c ended at once
}

TEST_F(TimingFixture, ElementsRestartingEachOtherKeepTheStoreFlat) {
  // The two elements hand over every second: a runs from 0 to 1000, b from 1000 to 2000, and then
  // a begins again.
  Add({"a", "0;b.end", nullptr, "1s"});
  Add({"b", "a.end", nullptr, "1s"});
  int32_t cells_at_minute = 0;
  // An hour of service in 14401 steps, enough for any cell left over per cycle to show in the
  // count.
  for (int32_t t = 0; t <= 3600000; t += 250) {
    Svg_TimingService(&graph_, t);
    if (t == 60000) cells_at_minute = Svg_TimingLiveCells(&graph_);
  }
  EXPECT_GT(cells_at_minute, 0);
  // Both samples fall at the same point of the 2 s cycle, since 60000 and 3600000 are multiples of
  // 2000. Equal counts therefore mean that the cycles in between gave back all they used.
  EXPECT_EQ(Svg_TimingLiveCells(&graph_), cells_at_minute);
  EXPECT_LE(graph_.pending, 2);
}

TEST_F(TimingFixture, AZeroLengthLoopYieldsAndStaysBounded) {
  // Each ends the other at once: without bounds one service would never return.
  Add({"a", "0;b.end", nullptr, "0"});
  Add({"b", "a.end", nullptr, "0"});
  // The call has to return although the loop has not settled, and 0 asks to be serviced again at
  // once.
  EXPECT_EQ(Svg_TimingService(&graph_, 0), 0);
  EXPECT_LE(graph_.pending, kSvgTimingMaxEvents);
  // A later service meets the same loop and has to return as well.
  EXPECT_EQ(Svg_TimingService(&graph_, 10), 0);
}

}  // namespace
