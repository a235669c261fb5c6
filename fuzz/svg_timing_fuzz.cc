// The timing attribute parsers over the whole input, then a timing graph
// made from it: each line is one element, "id|begin|end|dur|repeatCount|
// repeatDur|fill|restart", and the bytes after a line "#" drive the graph
// (services at times that may go backwards, raised events, access keys,
// begin and end requests). Every parser answers one of its results and
// stays inside the text; every service returns; the queue and the stores
// stay bounded.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/mem.h"
#include "svg/raster/results.h"
#include "svg/time_values.h"
#include "svg/timing.h"

namespace {

void Require(bool ok) {
  if (!ok) std::abort();
}

bool HeapReady() {
  static bool ready = [] {
    MemRegion region = {nullptr, 16 * 1024 * 1024};
    return Mem_InitHeapOverRegions(&region, -1) != nullptr;
  }();
  return ready;
}

// Runs each parser over the same whole text, with no graph involved. Refusals are fine here; what
// counts is the result code and the values left behind.
void Parsers(const char* text, int32_t length) {
  int32_t ms = 0;
  for (auto parse : {Svg_ParseClockValue, Svg_ParseTimecount, Svg_ParseSignedClockValue}) {
    int result = parse(text, length, &ms);
    Require(result == 0 || result == SVG_MALFORMED || result == SVG_OVERFLOW);
    // An overflow must also store the unresolved time, so that a caller reading only the value
    // does not see a half-computed number.
    if (result == SVG_OVERFLOW) Require(ms == kSvgTimeUnresolved);
  }
  int32_t i, f, d, end, left;
  if (Svg_ParseDecimal(text, length, &i, &f, &d, &end, &left) == 0) {
    Require(end >= 0 && end <= length && left == length - end);
    // The number is i plus f / d, and f may be negative. With d = 100, f must lie from -99 to 99,
    // so the fraction never reaches a whole unit.
    Require(d >= 1 && d <= 10000000 && f > -d && f < d);
  }
  SvgTimeSpec spec;
  if (Svg_ParseTimeSpec(&spec, 0, length, text) == 1) {
    Require(spec.kind <= SVG_SPEC_REPEAT);
    // Offset and indefinite specs are exempt from the name checks. For the other kinds the name
    // must be a span inside the text.
    if (spec.kind != SVG_SPEC_OFFSET && spec.kind != SVG_SPEC_INDEFINITE) {
      Require(spec.name_offset >= 0 && spec.name_length >= 0);
      Require(spec.name_offset + spec.name_length <= length);
    }
  }
  // Starts zeroed, so the fields hold known values even where a parser refuses the text and stores
  // nothing.
  SvgTimedElement element = {};
  Svg_ParseDur(&element, text, length);
  Svg_ParseRepeatDur(&element, text, length);
  Svg_ParseRepeatCount(&element, text, length);
  Require(element.dur.kind <= SVG_TIME_INDEFINITE && element.repeat_count.kind <= 2);
  Require(element.dur.kind != SVG_TIME_DEFINITE || element.dur.value >= 0);
  // Stricter than the duration: a definite duration may be 0, but a definite repeat count must be
  // above 0.
  Require(element.repeat_count.kind != SVG_TIME_DEFINITE || element.repeat_count.value > 0);
}

// Owns the text buffer and the graph built on it. The graph is ended before its text is freed, and
// ready keeps the destructor from ending a graph whose set-up failed.
struct Graph {
  MemHandle text = nullptr;
  SvgTimingGraph graph;
  bool ready = false;
  Graph() {
    text = Mem_NewBuffer(16);
    ready = text != nullptr && Svg_TimingInit(&graph, text);
  }
  ~Graph() {
    if (ready) Svg_TimingTerm(&graph);
    if (text != nullptr) Mem_FreeBuffer(text);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096 || !HeapReady()) return 0;
  const char* bytes = reinterpret_cast<const char*>(data);
  auto length = static_cast<int32_t>(size);
  Parsers(bytes, length);

  std::string input(bytes, size);
  // The newline and the '#' belong to neither part: "a|0s\n#wxyz" gives the lines "a|0s" and the
  // actions "wxyz". A '#' at the very start has no newline before it and does not split.
  size_t split = input.find("\n#");
  std::string lines = input.substr(0, split);
  std::string actions = split == std::string::npos ? std::string() : input.substr(split + 2);

  Graph g;
  if (!g.ready) return 0;
  // The extra byte keeps the size above zero when there are no lines.
  if (Mem_ResizeBuffer(g.text, static_cast<int32_t>(lines.size()) + 1) != 1) return 0;
  memcpy(*g.text, lines.data(), lines.size());

  // Elements: spans of the text store, at most 32.
  std::vector<CellRef> elements;
  size_t start = 0;
  // Start may equal the size, so an empty text still makes one element, and a newline at the end
  // adds an element with all fields empty.
  while (start <= lines.size() && elements.size() < 32) {
    size_t stop = lines.find('\n', start);
    if (stop == std::string::npos) stop = lines.size();
    std::vector<std::pair<int32_t, int32_t>> fields;
    size_t field = start;
    // Always yields eight spans, so the fixed indexes below are valid. Missing fields become empty
    // spans at the line's end: "a|1s" at offset 0 gives (0,1), (2,2), then (4,0) six times. Text
    // after an eighth bar is ignored.
    for (int k = 0; k < 8; ++k) {
      size_t bar = lines.find('|', field);
      if (bar == std::string::npos || bar > stop) bar = stop;
      fields.push_back({static_cast<int32_t>(field), static_cast<int32_t>(bar - field)});
      field = bar < stop ? bar + 1 : stop;
    }
    CellRef element = Svg_TimedElementNew(&g.graph);
    if (element == 0) break;
    // The text pointer and the element pointer are fetched after the new element is made, and
    // neither is used once list parsing starts. The list parsers get the element's reference and
    // text offsets instead, so keep that order if you add steps.
    const char* text = static_cast<const char*>(*g.text);
    SvgTimedElement* e = Svg_TimedElementAt(&g.graph, element);
    e->id_offset = fields[0].first;
    e->id_length = fields[0].second;
    Svg_ParseDur(e, text + fields[3].first, fields[3].second);
    Svg_ParseRepeatCount(e, text + fields[4].first, fields[4].second);
    Svg_ParseRepeatDur(e, text + fields[5].first, fields[5].second);
    Svg_ParseFill(e, text + fields[6].first, fields[6].second);
    Svg_ParseRestart(e, text + fields[7].first, fields[7].second);
    if (fields[1].second > 0) Svg_ParseBeginList(element, &g.graph, fields[1].first, fields[1].second);
    if (fields[2].second > 0) Svg_ParseEndList(element, &g.graph, fields[2].first, fields[2].second);
    // Comes last, when the id, the attributes and both lists are already in place.
    Svg_TimedElementRegister(&g.graph, element);
    elements.push_back(element);
    start = stop + 1;
  }

  // Actions: four bytes each, at most 24.
  int32_t now = 0;
  // The limit of 96 is 24 actions of four bytes. One to three bytes left at the end are ignored.
  for (size_t a = 0; a + 4 <= actions.size() && a < 96; a += 4) {
    auto op = static_cast<uint8_t>(actions[a]);
    // Low byte first: 0x2C then 0x01 gives 300, which moves the clock 3000 forward in case 0 or
    // 300 back in case 1.
    int32_t value = static_cast<uint8_t>(actions[a + 1]) | (static_cast<uint8_t>(actions[a + 2]) << 8);
    auto which = static_cast<uint8_t>(actions[a + 3]);
    switch (op % 6) {
      case 0:
        // One step adds at most 655350, so 24 of them stay near 15.7 million, well inside 32 bits.
        now += value * 10;
        break;
      case 1:
        now -= value;  // a seek backwards
        break;
      case 2:
        if (!elements.empty()) {
          CellRef element = elements[which % elements.size()];
          SvgTimedElement* e = Svg_TimedElementAt(&g.graph, element);
          // The target is named by its id text, not by reference, so elements sharing an id can't
          // be told apart here. The event kind runs from 5 to 9: a value of 12 gives 7.
          Svg_TimingRaiseEvent(&g.graph, static_cast<const char*>(*g.text) + e->id_offset,
                               e->id_length, 5 + value % 5, now);
        }
        break;
      case 3:
        Svg_TimingKeyPress(&g.graph, which, now);
        break;
      case 4:
      case 5:
        if (!elements.empty()) {
          CellRef element = elements[which % elements.size()];
          // The request lies 0 to 99 ahead of the clock, so some fall due in this service and
          // others wait for a later one.
          if (op % 6 == 4) Svg_TimingBeginElement(&g.graph, element, now + value % 100);
          else Svg_TimingEndElement(&g.graph, element, now + value % 100);
        }
        break;
    }
    // Serviced after every action, even one that changed nothing, so the checks below see the
    // graph after each single step.
    int32_t next = Svg_TimingService(&g.graph, now);
    Require(next >= 0);
    Require(g.graph.pending >= 0 && g.graph.pending <= kSvgTimingMaxEvents);
    // Bounded memory: the events, plus at most a few records per input byte
    // (elements, specs, list heads, dependencies and their entries).
    Require(Svg_TimingLiveCells(&g.graph) <= kSvgTimingMaxEvents + 8 * 4096 + 64);
    // Walks the started elements after each service. Progress may equal kSvgProgressEnd, so the
    // upper bound is inclusive.
    for (CellRef n = Svg_TimingFirstStarted(&g.graph); n != 0;
         n = Svg_TimingNextStarted(&g.graph, n)) {
      SvgTimedElement* e = Svg_TimedElementAt(&g.graph, Svg_TimingStartedElement(&g.graph, n));
      Require(e->progress >= 0 && e->progress <= kSvgProgressEnd);
      Require(e->state >= SVG_TIMED_IDLE && e->state <= SVG_TIMED_FAILED);
    }
  }
  return 0;
}
