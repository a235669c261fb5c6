// Timing attributes read into a node: the value tokenizer and grammar, the
// begin and end lists with what they file, and dur, repeatCount,
// repeatDur, fill, min and max.
#include "smil/timing_attrs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "markup/vocabulary.h"
#include "smil/values.h"

namespace {

// Checks the reading of timing attributes from the bottom up: single tokens, one parsed value,
// whole begin and end lists, then the remaining attributes. The list and attribute tests need no
// tree: FakeElement supplies attribute text and notes what gets filed, and Read runs
// Smil_ReadTiming over it into a new SmilNode. Token and value results are pointers with a length
// into text that need not end there, so Span copies them for comparison and shows a null pointer
// as "<null>", distinct from an empty text.
std::string Span(const char* text, int32_t length) {
  return text ? std::string(text, size_t(length)) : std::string("<null>");
}

TEST(SmilTimeTokens, SplitsAValue) {
  const char text[] = " x.end+2s accesskey (a) id(y)(5s) indefinite";
  const char* p = text;
  // The terminating zero is left out; the tokenizer has to stop at the pointer it is given.
  const char* stop = text + sizeof text - 1;
  std::vector<std::pair<int32_t, std::string>> seen;
  // The text holds 18 tokens with the end, so 40 rounds are ample, and a tokenizer that does not
  // advance still terminates.
  for (int guard = 0; guard < 40; ++guard) {
    const char* t;
    int32_t n;
    SmilTimeToken kind = Smil_NextTimeToken(&p, stop, &t, &n);
    seen.emplace_back(kind, Span(t, n));
    if (kind == kSmilTokenEnd) break;
  }
  // Blanks separate tokens and are not reported. The end token has an empty text, not a null one.
  // "id" is a token of its own here, where a parenthesis follows it.
  std::vector<std::pair<int32_t, std::string>> expected = {
      {kSmilTokenName, "x"},  {kSmilTokenDot, "."},        {kSmilTokenName, "end"},
      {kSmilTokenPlus, "+"},  {kSmilTokenClock, "2s"},     {kSmilTokenAccesskey, "accesskey"},
      {kSmilTokenOpen, "("},  {kSmilTokenName, "a"},       {kSmilTokenClose, ")"},
      {kSmilTokenId, "id"},   {kSmilTokenOpen, "("},       {kSmilTokenName, "y"},
      {kSmilTokenClose, ")"}, {kSmilTokenOpen, "("},       {kSmilTokenClock, "5s"},
      {kSmilTokenClose, ")"}, {kSmilTokenIndefinite, "indefinite"}, {kSmilTokenEnd, ""},
  };
  EXPECT_EQ(seen, expected);
}

TEST(SmilTimeTokens, ClockTokensMustReadAsClocks) {
  struct Case {
    const char* text;
    int32_t kind;
    const char* token;
  } cases[] = {
      {"0:01:30.5", kSmilTokenClock, "0:01:30.5"}, {"1:30", kSmilTokenOther, "1:30"},
      {"2.5min", kSmilTokenClock, "2.5min"},       {"250ms", kSmilTokenClock, "250ms"},
      {"3h+", kSmilTokenClock, "3h"},              {",", kSmilTokenOther, ","},
      {"idle", kSmilTokenName, "idle"},            {"id", kSmilTokenName, "id"},
      {"#", kSmilTokenHash, "#"},                  {"*", kSmilTokenStar, "*"},
  };
  for (const Case& c : cases) {
    const char* p = c.text;
    const char* t;
    int32_t n;
    EXPECT_EQ(Smil_NextTimeToken(&p, c.text + std::strlen(c.text), &t, &n), c.kind) << c.text;
    EXPECT_EQ(Span(t, n), c.token) << c.text;
  }
}

// With ok at 0 the remaining fields are placeholders and are not compared.
struct ValueCase {
  const char* text;
  int ok;
  uint32_t flags;
  int32_t offset;
  const char* id;
  const char* event;
  int32_t key;
};

TEST(SmilTimeValues, ParsesOneValue) {
  // The bare numbers are combined flags: x.end gives 6 and an offset makes it 7, while a key with
  // an offset gives 9. A key keeps the first character only, and a non-ASCII one reads as 0. The
  // form id(x) implies beginEvent. A leading minus or a subtracted offset makes the value
  // malformed, and so does a name such as click after the dot.
  const ValueCase cases[] = {
      {"3s", 1, kSmilValueOffset, 3000, nullptr, nullptr, 0},
      {" 3s ", 1, kSmilValueOffset, 3000, nullptr, nullptr, 0},
      {"+3s", 1, kSmilValueOffset, 3000, nullptr, nullptr, 0},
      {"-2s", 0, 0, 0, nullptr, nullptr, 0},
      {"x.end+2s", 1, 7, 2000, "x", "end", 0},
      {"x.end", 1, 6, 0, "x", "end", 0},
      {"x . beginEvent + 1.5s", 1, 7, 1500, "x", "beginEvent", 0},
      {"x.click", 0, 0, 0, nullptr, nullptr, 0},
      {"x.end-2s", 0, 0, 0, nullptr, nullptr, 0},
      {"activateEvent", 1, kSmilValueEvent, 0, nullptr, "activateEvent", 0},
      {"accesskey(a)", 1, kSmilValueKey, 0, nullptr, nullptr, 'a'},
      {"accesskey(ab)", 1, kSmilValueKey, 0, nullptr, nullptr, 'a'},
      {"accesskey(#)+1s", 1, 9, 1000, nullptr, nullptr, '#'},
      {"accesskey(7)", 1, kSmilValueKey, 0, nullptr, nullptr, '7'},
      {"accesskey(\xC3\xA9)", 1, kSmilValueKey, 0, nullptr, nullptr, 0},
      {"accesskey(a", 0, 0, 0, nullptr, nullptr, 0},
      {"indefinite", 1, kSmilValueIndefinite, kSmilIndefinite, nullptr, nullptr, 0},
      {"indefinite+1s", 1, 5, 1000, nullptr, "indefinite", 0},  // a name, filed nowhere
      {"id(x)(5s)", 1, 7, 5000, "x", "beginEvent", 0},
      {"id(x)", 1, 6, 0, "x", "beginEvent", 0},
      {"id(x)(y)", 0, 0, 0, nullptr, nullptr, 0},
      {"3s 4s", 0, 0, 0, nullptr, nullptr, 0},
      // One offset and one event to a value: a second is malformed.
      {"x.end+indefinite+2s", 0, 0, 0, nullptr, nullptr, 0},
      {"x.end+y.begin", 0, 0, 0, nullptr, nullptr, 0},
      {"x.end+begin", 0, 0, 0, nullptr, nullptr, 0},
      {"activateEvent+end", 0, 0, 0, nullptr, nullptr, 0},
      {"1s+2s", 0, 0, 0, nullptr, nullptr, 0},
      {"x.end+1s+2s", 0, 0, 0, nullptr, nullptr, 0},
      {"1s+x.end", 1, 7, 1000, "x", "end", 0},
      {"accesskey(a)+1s", 1, 9, 1000, nullptr, nullptr, 'a'},
      {"3x", 0, 0, 0, nullptr, nullptr, 0},
      {"", 0, 0, 0, nullptr, nullptr, 0},
      {"  ", 0, 0, 0, nullptr, nullptr, 0},
      {"+", 0, 0, 0, nullptr, nullptr, 0},
      {"(", 0, 0, 0, nullptr, nullptr, 0},
  };
  for (const ValueCase& c : cases) {
    // The text goes on behind the length that is passed. A parser that read past its end would
    // meet ".end+9s" and give a different result.
    std::string buffer = std::string(c.text) + ".end+9s";
    SmilTimeValue v;
    int ok = Smil_ParseTimeValue(buffer.data(), int32_t(std::strlen(c.text)), &v);
    EXPECT_EQ(ok, c.ok) << c.text;
    // After a failure the contents of v mean nothing, so the fields are compared only when success
    // was both expected and reported.
    if (!ok || !c.ok) continue;
    EXPECT_EQ(v.flags, c.flags) << c.text;
    EXPECT_EQ(v.offset, c.offset) << c.text;
    EXPECT_EQ(Span(v.id, v.id_length), Span(c.id, c.id ? int32_t(std::strlen(c.id)) : 0)) << c.text;
    EXPECT_EQ(Span(v.event, v.event_length),
              Span(c.event, c.event ? int32_t(std::strlen(c.event)) : 0))
        << c.text;
    EXPECT_EQ(v.key, c.key) << c.text;
  }
}

// An element's attributes and what its reading files.
struct FakeElement {
  std::map<int32_t, std::string> attrs;
  std::vector<std::string> filed;  // "begin:x.end+2000", "end:key a"
  // Set to false, each attempt to file a value fails.
  bool memory = true;

  // The text handed out belongs to the map, so it is valid only until that attribute is changed.
  static int Attribute(void* context, int32_t id, const char** text, int32_t* length) {
    auto* self = static_cast<FakeElement*>(context);
    auto it = self->attrs.find(id);
    if (it == self->attrs.end()) return 0;
    *text = it->second.data();
    *length = int32_t(it->second.size());
    return 1;
  }
  static int Register(void* context, int32_t id, const SmilTimeValue* v) {
    auto* self = static_cast<FakeElement*>(context);
    // Fails before anything is noted, so filed holds successful registrations only.
    if (!self->memory) return 0;
    std::string line = id == SMIL_ATTR_BEGIN ? "begin:" : "end:";
    // What is not a syncbase is written as a key. The offset is added only when its flag is set:
    // x.end+2s becomes "begin:x.end+2000", x.end just "begin:x.end".
    if (v->flags & kSmilValueSyncbase) {
      line += Span(v->id, v->id_length) + "." + Span(v->event, v->event_length);
    } else {
      line += std::string("key ") + char(v->key);
    }
    if (v->flags & kSmilValueOffset) line += "+" + std::to_string(v->offset);
    self->filed.push_back(line);
    return 1;
  }

  // The source keeps a pointer to this element, which must outlive it.
  SmilTimingSource Source(int32_t kind, int32_t parent, int32_t default_dur = kSmilIndefinite) {
    return SmilTimingSource{this, Attribute, Register, kind, parent, default_dur};
  }
};

SmilNode Read(FakeElement* e, int32_t kind = SMIL_EL_IMG, int32_t parent = SMIL_EL_PAR,
              int32_t default_dur = kSmilIndefinite) {
  SmilNode node{};
  // Two flags are set beforehand to see what reading does to them: kSmilMediaFailed has to
  // survive, while kSmilBeginResolved must be gone unless the list yields an offset.
  node.timing = kSmilMediaFailed | kSmilBeginResolved;
  SmilTimingSource source = e->Source(kind, parent, default_dur);
  Smil_ReadTiming(&source, &node);
  return node;
}

// kind, offset and resolved describe the node after reading; filed lists the registrations in the
// order they were made.
struct ListCase {
  const char* begin;
  int32_t parent;
  uint32_t kind;
  int32_t offset;
  bool resolved;
  std::vector<std::string> filed;
};

TEST(SmilTimeLists, BeginListsTakeTheSmallestOffsetAndFileTheRest) {
  // With 3s;1s the smaller offset wins. An offset also beats an event, and an event beats
  // indefinite, but x.end is still filed beside 2s. A malformed value is skipped and the list goes
  // on. A bare event such as activateEvent instead fails the whole list: the 3s after it is lost,
  // though x.end, filed before it, stays filed. Below a seq or a body only offsets count, so
  // x.end;4s files nothing and gives 4000.
  const ListCase cases[] = {
      {"3s;1s", SMIL_EL_PAR, kSmilKindValue, 1000, true, {}},
      {"-2s", SMIL_EL_PAR, kSmilKindUnspecified, 0, false, {}},
      {"x.end+2s", SMIL_EL_PAR, kSmilKindEvent, 0, false, {"begin:x.end+2000"}},
      {"x.click", SMIL_EL_PAR, kSmilKindUnspecified, 0, false, {}},
      {"activateEvent", SMIL_EL_PAR, kSmilKindUnspecified, 0, false, {}},
      {"x.end;activateEvent;3s", SMIL_EL_PAR, kSmilKindUnspecified, 0, false, {"begin:x.end"}},
      {"accesskey(a)", SMIL_EL_PAR, kSmilKindEvent, 0, false, {"begin:key a"}},
      {"accesskey(ab)", SMIL_EL_PAR, kSmilKindEvent, 0, false, {"begin:key a"}},
      {"id(x)(5s)", SMIL_EL_PAR, kSmilKindEvent, 0, false, {"begin:x.beginEvent+5000"}},
      {"indefinite", SMIL_EL_PAR, kSmilKindIndefinite, 0, false, {}},
      {"indefinite;x.end", SMIL_EL_PAR, kSmilKindEvent, 0, false, {"begin:x.end"}},
      {"x.end;2s", SMIL_EL_PAR, kSmilKindValue, 2000, true, {"begin:x.end"}},
      {"x.end", SMIL_EL_SEQ, kSmilKindUnspecified, 0, false, {}},
      {"indefinite", SMIL_EL_SEQ, kSmilKindUnspecified, 0, false, {}},
      {"indefinite", SMIL_EL_BODY, kSmilKindUnspecified, 0, false, {}},
      {"x.end;4s", SMIL_EL_SEQ, kSmilKindValue, 4000, true, {}},
      {";;", SMIL_EL_PAR, kSmilKindUnspecified, 0, false, {}},
      {"indefinite+1s", SMIL_EL_PAR, kSmilKindUnspecified, 0, false, {}},
      // A malformed value is skipped, never filed with a second event.
      {"x.end+indefinite+2s;3s", SMIL_EL_PAR, kSmilKindValue, 3000, true, {}},
  };
  for (const ListCase& c : cases) {
    FakeElement e;
    e.attrs[SMIL_ATTR_BEGIN] = c.begin;
    // The element is an img in each row; what varies the rules is the parent.
    SmilNode node = Read(&e, SMIL_EL_IMG, c.parent);
    EXPECT_EQ(Smil_Kind(node.timing, kSmilShiftBegin), c.kind) << c.begin;
    EXPECT_EQ(node.begin_offset, c.offset) << c.begin;
    EXPECT_EQ((node.timing & kSmilBeginResolved) != 0, c.resolved) << c.begin;
    EXPECT_EQ(e.filed, c.filed) << c.begin;
    EXPECT_TRUE(node.timing & kSmilMediaFailed) << c.begin;
  }
}

TEST(SmilTimeLists, TheBodyOfASmilTakesEveryKindOfBegin) {
  FakeElement e;
  e.attrs[SMIL_ATTR_BEGIN] = "accesskey(b)";
  // The same body, as a parent, limits its children to offsets in the table above. Here it is the
  // element being read and its parent is the smil, so the key is accepted and filed.
  SmilNode node = Read(&e, SMIL_EL_BODY, SMIL_EL_SMIL);
  EXPECT_EQ(Smil_Kind(node.timing, kSmilShiftBegin), kSmilKindEvent);
  EXPECT_EQ(e.filed, std::vector<std::string>{"begin:key b"});
}

TEST(SmilTimeLists, AFailedEndListKeepsTheBegin) {
  FakeElement e;
  e.attrs[SMIL_ATTR_BEGIN] = "2s";
  // A bare event fails the end list just as it fails a begin list, but the begin read from its own
  // attribute is untouched.
  e.attrs[SMIL_ATTR_END] = "focusInEvent";
  SmilNode node = Read(&e, SMIL_EL_IMG, SMIL_EL_SEQ);
  EXPECT_EQ(Smil_Kind(node.timing, kSmilShiftBegin), kSmilKindValue);
  EXPECT_EQ(node.begin_offset, 2000);
  EXPECT_EQ(Smil_Kind(node.timing, kSmilShiftEnd), kSmilKindUnspecified);
  // An end of a child of a sequence still waits for events.
  e.attrs[SMIL_ATTR_END] = "x.end;5s";
  node = Read(&e, SMIL_EL_IMG, SMIL_EL_SEQ);
  EXPECT_EQ(Smil_Kind(node.timing, kSmilShiftEnd), kSmilKindValue);
  EXPECT_EQ(node.end_offset, 5000);
  EXPECT_TRUE(node.timing & kSmilEndResolved);
  // The element has been read twice by now, and filed is not cleared in between. One entry shows
  // that neither the 2s nor the failed end list filed anything.
  EXPECT_EQ(e.filed, std::vector<std::string>{"end:x.end"});
}

TEST(SmilTimeLists, AValueThatCannotBeFiledLeavesTheAttributeUnspecified) {
  FakeElement e;
  e.memory = false;
  // The indefinite in front is valid by itself and would give kSmilKindIndefinite. The failure to
  // file x.begin discards it.
  e.attrs[SMIL_ATTR_BEGIN] = "indefinite;x.begin";
  SmilNode node = Read(&e);
  EXPECT_EQ(Smil_Kind(node.timing, kSmilShiftBegin), kSmilKindUnspecified);
  // Without a registrar an event value cannot be filed either. The list reader then returns 0, and
  // the 1s read before it does not count.
  SmilTimingSource no_registrar{&e, FakeElement::Attribute, nullptr, SMIL_EL_IMG, SMIL_EL_PAR,
                                kSmilIndefinite};
  e.attrs[SMIL_ATTR_BEGIN] = "1s;x.begin";
  // 10 is the length of the text.
  EXPECT_EQ(Smil_ReadTimeList(&no_registrar, &node, SMIL_ATTR_BEGIN, "1s;x.begin", 10), 0);
  EXPECT_EQ(Smil_Kind(node.timing, kSmilShiftBegin), kSmilKindUnspecified);
}

// shift selects which attribute's kind is taken out of the timing word.
struct AttrCase {
  int32_t attr;
  const char* text;
  int shift;
  uint32_t kind;
  int32_t value;  // dur or repeatDur as read; repeatCount through Smil_RepeatCountOf
};

TEST(SmilTimingAttrs, DurRepeatCountAndRepeatDur) {
  // A dur has to come to at least a millisecond: 0s and 0.0005s leave it unspecified, whereas a
  // repeatDur of 0 is kept as a value. Repeat counts are held in units of 1/256, so 1.125 becomes
  // 1.125 * 256 = 288; a count of 0 or one with trailing text leaves the attribute unspecified.
  const AttrCase cases[] = {
      {SMIL_ATTR_DUR, "2s", kSmilShiftDur, kSmilKindValue, 2000},
      {SMIL_ATTR_DUR, "+2s", kSmilShiftDur, kSmilKindValue, 2000},
      {SMIL_ATTR_DUR, "0s", kSmilShiftDur, kSmilKindUnspecified, kSmilIndefinite},
      {SMIL_ATTR_DUR, "-5s", kSmilShiftDur, kSmilKindUnspecified, kSmilIndefinite},
      {SMIL_ATTR_DUR, "0.0005s", kSmilShiftDur, kSmilKindUnspecified, kSmilIndefinite},
      {SMIL_ATTR_DUR, "indefinite", kSmilShiftDur, kSmilKindIndefinite, kSmilIndefinite},
      {SMIL_ATTR_DUR, "soon", kSmilShiftDur, kSmilKindUnspecified, kSmilIndefinite},
      {SMIL_ATTR_REPEATDUR, "indefinite", kSmilShiftRepeatDur, kSmilKindIndefinite,
       kSmilIndefinite},
      {SMIL_ATTR_REPEATDUR, "4.5s", kSmilShiftRepeatDur, kSmilKindValue, 4500},
      {SMIL_ATTR_REPEATDUR, "0", kSmilShiftRepeatDur, kSmilKindValue, 0},
      {SMIL_ATTR_REPEATDUR, "x", kSmilShiftRepeatDur, kSmilKindUnspecified, kSmilIndefinite},
      {SMIL_ATTR_REPEATCOUNT, "1.125", kSmilShiftRepeatCount, kSmilKindValue, 288},
      {SMIL_ATTR_REPEATCOUNT, "2.5x", kSmilShiftRepeatCount, kSmilKindUnspecified, 0},
      {SMIL_ATTR_REPEATCOUNT, "0", kSmilShiftRepeatCount, kSmilKindUnspecified, 0},
      {SMIL_ATTR_REPEATCOUNT, "indefinite", kSmilShiftRepeatCount, kSmilKindIndefinite,
       kSmilIndefinite},
  };
  for (const AttrCase& c : cases) {
    FakeElement e;
    e.attrs[c.attr] = c.text;
    SmilNode node = Read(&e);
    EXPECT_EQ(Smil_Kind(node.timing, c.shift), c.kind) << c.text;
    // For repeatCount only the kind is taken from the node; the number comes from parsing the same
    // text directly.
    int32_t value = c.attr == SMIL_ATTR_DUR         ? node.dur
                    : c.attr == SMIL_ATTR_REPEATDUR ? node.repeat_dur
                                                    : Smil_RepeatCountOf(c.text,
                                                                         int32_t(std::strlen(c.text)));
    EXPECT_EQ(value, c.value) << c.text;
  }
}

TEST(SmilTimingAttrs, FillFreezesOnlyUntimedElementsUnlessSaid) {
  struct Case {
    const char* fill;  // null: no attribute
    const char* dur;
    int32_t expected;
  } cases[] = {
      {nullptr, nullptr, kSmilFillFreeze}, {nullptr, "2s", kSmilFillRemove},
      {"auto", nullptr, kSmilFillFreeze},  {"auto", "2s", kSmilFillRemove},
      {"freeze", "2s", kSmilFillFreeze},   {"remove", nullptr, kSmilFillRemove},
      {"Freeze", "2s", kSmilFillRemove},
  };
  for (const Case& c : cases) {
    FakeElement e;
    if (c.fill) e.attrs[SMIL_ATTR_FILL] = c.fill;
    if (c.dur) e.attrs[SMIL_ATTR_DUR] = c.dur;
    EXPECT_EQ(Read(&e).fill, c.expected) << (c.fill ? c.fill : "-") << " " << (c.dur ? c.dur : "-");
  }
}

TEST(SmilTimingAttrs, AnimationsTakeTheDefaultDuration) {
  FakeElement e;
  // An animate without a dur takes the 1500 as if it had been written, and its computed duration
  // is valid at once.
  SmilNode node = Read(&e, SMIL_EL_ANIMATE, SMIL_EL_IMG, 1500);
  EXPECT_EQ(Smil_Kind(node.timing, kSmilShiftDur), kSmilKindValue);
  EXPECT_EQ(node.dur, 1500);
  EXPECT_EQ(node.computed_dur, 1500);
  EXPECT_TRUE(node.timing & kSmilComputedDurValid);
  // The same default is ignored for an img, whose dur stays unspecified.
  node = Read(&e, SMIL_EL_IMG, SMIL_EL_PAR, 1500);
  EXPECT_EQ(Smil_Kind(node.timing, kSmilShiftDur), kSmilKindUnspecified);
  e.attrs[SMIL_ATTR_DUR] = "3s";
  // A written dur replaces the default, and the computed duration is then not marked valid by
  // reading alone.
  node = Read(&e, SMIL_EL_ANIMATECOLOR, SMIL_EL_IMG, 1500);
  EXPECT_EQ(node.dur, 3000);
  EXPECT_FALSE(node.timing & kSmilComputedDurValid);
}

TEST(SmilTimingAttrs, MinAndMax) {
  struct Case {
    const char* min;
    const char* max;
    int32_t expected_min, expected_max;
  } cases[] = {
      {nullptr, nullptr, 0, kSmilIndefinite}, {"2s", nullptr, 2000, kSmilIndefinite},
      {"2s", "5s", 2000, 5000},               {"6s", "5s", 0, kSmilIndefinite},
      {"x", "indefinite", 0, kSmilIndefinite}, {"indefinite", "5s", 0, 5000},
  };
  for (const Case& c : cases) {
    // Starting from -1, a result the call failed to write would show, since no row expects that
    // value.
    int32_t min = -1, max = -1;
    Smil_MinMaxOf(c.min, c.min ? int32_t(std::strlen(c.min)) : 0, c.max,
                  c.max ? int32_t(std::strlen(c.max)) : 0, &min, &max);
    EXPECT_EQ(min, c.expected_min) << (c.min ? c.min : "-");
    EXPECT_EQ(max, c.expected_max) << (c.max ? c.max : "-");
  }
}

}  // namespace
