// Drives the SMIL value readers over any bytes: clock values, decimals,
// colours, begin and end values and lists, and the timing attributes of an
// element. None may read outside its span or loop; answers stay in range:
// clock values between 0 and the longest clock value (or indefinite), a
// read value's spans inside the text, a filed value waiting for an element
// or a key, the node's kind fields one bit each.
//
// Input: the first byte picks the attribute the rest goes to; the whole
// input is also read by every value parser. The text is copied into a
// buffer of its own size, so a read past its end is caught.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "markup/vocabulary.h"
#include "smil/timing_attrs.h"
#include "smil/values.h"

namespace {

void Require(bool ok) {
  if (!ok) std::abort();
}

bool Inside(const char* p, int32_t n, const char* begin, const char* end) {
  return n == 0 || (n > 0 && p >= begin && p + n <= end);
}

bool OneBit(uint32_t kind) { return kind == 1 || kind == 2 || kind == 4 || kind == 8; }

struct Element {
  const char* text;
  int32_t length;
  int32_t attr;

  static int Attribute(void* context, int32_t id, const char** text, int32_t* length) {
    auto* self = static_cast<Element*>(context);
    if (id != self->attr) return 0;
    *text = self->text;
    *length = self->length;
    return 1;
  }
  static int Register(void* context, int32_t, const SmilTimeValue* v) {
    auto* self = static_cast<Element*>(context);
    Require(v->flags & (kSmilValueSyncbase | kSmilValueKey));
    if (v->flags & kSmilValueSyncbase) {
      Require(v->id_length > 0 && Inside(v->id, v->id_length, self->text, self->text + self->length));
      Require(Smil_IsTimingEventName(v->event, v->event_length));
    }
    Require(v->key == 0 || (v->key > 0x20 && v->key < 0x7F));
    return 1;
  }
};

void CheckClock(const char* text, int32_t n) {
  int32_t ms = -1;
  if (Smil_ParseClock(text, n, &ms)) Require(ms >= 0 && ms <= kSmilMaxClock);
  if (Smil_ParseClockValue(text, n, &ms)) Require((ms >= 0 && ms <= kSmilMaxClock) || ms == kSmilIndefinite);
  const char* end = nullptr;
  int32_t left = -1;
  int32_t d = Smil_ParseDecimal(text, n, &end, &left);
  Require(end >= text && end <= text + n && left == int32_t(text + n - end));
  Require(d >= -32768 * 256 && d <= 32767 * 256 + 255);
  uint32_t color = 0;
  if (Smil_ParseColor(text, n, &color)) Require(color <= 0xFFFFFF);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 4096) return 0;
  std::vector<char> bytes(data + 1, data + size);
  const char* text = bytes.data();
  int32_t n = int32_t(bytes.size());
  CheckClock(text, n);

  SmilTimeValue v;
  if (Smil_ParseTimeValue(text, n, &v)) {
    Require(v.flags != 0);
    Require(Inside(v.id, v.id_length, text, text + n));
    if (v.flags & kSmilValueOffset) Require(v.offset >= 0);
  }
  const char* p = text;
  const char* stop = text + n;
  for (int32_t steps = 0;; ++steps) {
    Require(steps <= n + 1);
    const char* before = p;
    const char* t;
    int32_t length;
    SmilTimeToken kind = Smil_NextTimeToken(&p, stop, &t, &length);
    Require(Inside(t, length, text, stop) && p <= stop);
    if (kind == kSmilTokenEnd) break;
    Require(p > before);
  }

  static const int32_t kAttrs[] = {SMIL_ATTR_BEGIN, SMIL_ATTR_END, SMIL_ATTR_DUR,
                                   SMIL_ATTR_REPEATCOUNT, SMIL_ATTR_REPEATDUR, SMIL_ATTR_FILL};
  static const int32_t kKinds[] = {SMIL_EL_IMG, SMIL_EL_ANIMATE, SMIL_EL_BODY, SMIL_EL_PAR};
  static const int32_t kParents[] = {SMIL_EL_SEQ, SMIL_EL_PAR, SMIL_EL_BODY, -1};
  uint8_t pick = data[0];
  Element element{text, n, kAttrs[pick % 6]};
  SmilTimingSource source{&element, Element::Attribute, Element::Register, kKinds[(pick >> 3) & 3],
                          kParents[(pick >> 5) & 3], (pick & 0x80) ? 1000 : kSmilIndefinite};
  SmilNode node{};
  Smil_ReadTiming(&source, &node);
  for (int shift = 0; shift <= 16; shift += 4) Require(OneBit(Smil_Kind(node.timing, shift)));
  Require(node.fill == kSmilFillRemove || node.fill == kSmilFillFreeze);
  Require(node.dur >= 1);
  return 0;
}
