/*
 * Reads an element's timing attributes into a SmilNode. Smil_ReadTiming resets the node, then
 * fetches texts through the source's callback; begin and end lists are cut at ";", and each piece
 * is tokenized and parsed into one value. Plain offsets end up in the node, while values that wait
 * for another element or a key press go to the register callback. Their spans point into the
 * attribute text, which must stay in place until filing is done. For a tree element,
 * Smil_ReadElementTiming supplies the callbacks, works on a copy of the record and writes it back
 * afterwards.
 */
#include "smil/timing_attrs.h"

#include <cstring>
#include <string>

#include "base/bytes.h"
#include "markup/dom_builder.h"
#include "markup/vocab_nodes.h"
#include "markup/vocabulary.h"
#include "smil/values.h"

namespace {

bool SpanIs(const char* text, int32_t length, const char* word, int32_t word_length) {
  return text != nullptr && Str_SpanEquals(text, length, word, word_length);
}

// `word` at p, then (after blanks) "(": the word's length, else 0.
int32_t WordBeforeOpen(const char* p, const char* stop, const char* word, int32_t word_length) {
  // At least one byte has to follow the word, since the "(" is part of the match though not of the
  // length.
  if (stop - p <= word_length) return 0;
  for (int32_t i = 0; i < word_length; ++i) {
    if (p[i] != word[i]) return 0;
  }
  const char* q = p + word_length;
  while (q < stop && Str_IsControlOrBlank(uint8_t(*q))) ++q;
  return q < stop && *q == '(' ? word_length : 0;
}

// A hyphen ends a name, so "a-b" reads as a name, a minus and a name. "*" is not in the set and
// stays inside a name it does not begin.
bool EndsName(char c) {
  switch (c) {
    case '#': case ',': case '.': case ':': case '[': case '{': case '(': case ')':
    case '+': case '-': case ';':
      return true;
    default:
      return Str_IsControlOrBlank(uint8_t(c));
  }
}

const char* SkipDigits(const char* p, const char* stop) {
  while (p < stop && Str_IsDigit(uint8_t(*p))) ++p;
  return p;
}

// Digits, up to two further ":"-groups, "." and digits, then a unit.
const char* ScanClock(const char* p, const char* stop) {
  // "1:02:03.5" is taken whole; in "1:02:03:04" the scan stops before the third colon. A colon
  // with no digit behind it is left for the next token.
  p = SkipDigits(p, stop);
  for (int group = 0; group < 2 && stop - p > 1 && *p == ':' && Str_IsDigit(uint8_t(p[1])); ++group)
    p = SkipDigits(p + 1, stop);
  if (p < stop && *p == '.') p = SkipDigits(p + 1, stop);
  static const char* const kUnits[] = {"min", "ms", "s", "h"};
  // A unit counts only when matched to its end, so "5m" yields "5" and leaves the "m" unread.
  for (const char* unit : kUnits) {
    const char* q = p;
    const char* u = unit;
    while (*u && q < stop && *q == *u) ++q, ++u;
    if (*u == 0) return q;
  }
  return p;
}

const char kBeginEvent[] = "beginEvent";

// Which token may follow which in one value.
bool Follows(SmilTimeToken previous, SmilTimeToken token) {
  // Nothing may follow an indefinite or an id(...) value. A minus passes here, but
  // Smil_ParseTimeValue then refuses it.
  switch (previous) {
    case kSmilTokenStart:
      return true;
    case kSmilTokenClock:
    case kSmilTokenName:
    case kSmilTokenAccesskey:
      return token == kSmilTokenPlus || token == kSmilTokenMinus;
    case kSmilTokenPlus:
    case kSmilTokenMinus:
      return token == kSmilTokenClock || token == kSmilTokenName;
    default:
      return false;
  }
}

// Reads "(" kind ")" where kind is one of the allowed ones; the inner
// token's span goes to *text/*length and its kind is returned (kSmilTokenOther
// when the shape is not met).
SmilTimeToken Parenthesised(const char** p, const char* stop, const char** text, int32_t* length,
                            uint32_t allowed_kinds) {
  const char* t;
  int32_t n;
  if (Smil_NextTimeToken(p, stop, &t, &n) != kSmilTokenOpen) return kSmilTokenOther;
  SmilTimeToken inner = Smil_NextTimeToken(p, stop, text, length);
  if (!(allowed_kinds & (1u << inner))) return kSmilTokenOther;
  if (Smil_NextTimeToken(p, stop, &t, &n) != kSmilTokenClose) return kSmilTokenOther;
  return inner;
}

bool IsSequentialChild(const SmilTimingSource* source) {
  // The body counts as a sequential parent, but is not itself treated as a sequential child.
  return source->element_kind != SMIL_EL_BODY &&
         (source->parent_kind == SMIL_EL_SEQ || source->parent_kind == SMIL_EL_BODY);
}

bool Attribute(const SmilTimingSource* source, int32_t id, const char** text, int32_t* length) {
  *text = nullptr;
  *length = 0;
  return source->attribute != nullptr && source->attribute(source->context, id, text, length) &&
         *text != nullptr;
}

// Only the kind is stored, as the number is passed to the duration functions by their caller. "0"
// and unreadable text both give 0 and stay unspecified.
void ReadRepeatCount(SmilNode* node, const char* text, int32_t length) {
  uint32_t kind = kSmilKindUnspecified;
  if (SpanIs(text, length, "indefinite", 10)) {
    kind = kSmilKindIndefinite;
  } else if (Smil_RepeatCountOf(text, length) != 0) {
    kind = kSmilKindValue;
  }
  node->timing = Smil_WithKind(node->timing, kSmilShiftRepeatCount, kind);
}

void ReadRepeatDur(SmilNode* node, const char* text, int32_t length) {
  int32_t ms = 0;
  // Returning leaves the kind as Smil_ResetTiming set it, unspecified. Unlike dur, a repeatDur of
  // 0 is accepted.
  if (!Smil_ParseClockValue(text, length, &ms)) return;
  node->repeat_dur = ms;
  node->timing = Smil_WithKind(node->timing, kSmilShiftRepeatDur,
                               ms == kSmilIndefinite ? kSmilKindIndefinite : kSmilKindValue);
}

void ReadDur(SmilNode* node, const char* text, int32_t length) {
  bool negative = length > 0 && text[0] == '-';
  if (length > 0 && (text[0] == '-' || text[0] == '+')) ++text, --length;
  int32_t ms = 0;
  if (!Smil_ParseClockValue(text, length, &ms)) return;
  if (ms == kSmilIndefinite) {
    node->timing = Smil_WithKind(node->timing, kSmilShiftDur, kSmilKindIndefinite);
    return;
  }
  // Zero and negative durations are ignored, so the implicit duration of the element applies.
  if (negative || ms < 1) return;
  node->dur = ms;
  node->timing = Smil_WithKind(node->timing, kSmilShiftDur, kSmilKindValue);
}

}  // namespace

SmilTimeToken Smil_NextTimeToken(const char** pp, const char* stop, const char** text,
                                 int32_t* length) {
  const char* p = *pp;
  while (p < stop && Str_IsControlOrBlank(uint8_t(*p))) ++p;
  *text = p;
  *length = 0;
  if (p >= stop) {
    *pp = stop;
    return kSmilTokenEnd;
  }
  SmilTimeToken kind;
  const char* end = p + 1;
  // The keyword needs its "(", so an element whose id is "id" can still be named, as in "id.end".
  // The "(" is left for Parenthesised to read.
  if (int32_t n = WordBeforeOpen(p, stop, "accesskey", 9)) {
    kind = kSmilTokenAccesskey;
    end = p + n;
  } else if (int32_t n2 = WordBeforeOpen(p, stop, "id", 2)) {
    kind = kSmilTokenId;
    end = p + n2;
  } else if (Str_IsDigit(uint8_t(*p))) {
    end = ScanClock(p, stop);
    int32_t ms;
    kind = Smil_ParseClock(p, int32_t(end - p), &ms) ? kSmilTokenClock : kSmilTokenOther;
  } else {
    switch (*p) {
      case '#': kind = kSmilTokenHash; break;
      case '*': kind = kSmilTokenStar; break;
      case '.': kind = kSmilTokenDot; break;
      case '+': kind = kSmilTokenPlus; break;
      case '-': kind = kSmilTokenMinus; break;
      case ';': kind = kSmilTokenSemicolon; break;
      case '(': kind = kSmilTokenOpen; break;
      case ')': kind = kSmilTokenClose; break;
      default:
        // Only the whole rest of the text counts. In "indefinite+2s" the word comes out as a name
        // instead, ending at the plus.
        if (SpanIs(p, int32_t(stop - p), "indefinite", 10)) {
          kind = kSmilTokenIndefinite;
          end = stop;
          break;
        }
        end = p;
        while (end < stop && !EndsName(*end)) ++end;
        kind = kSmilTokenName;
        // A comma, colon, "[" or "{" ends up here; taking one byte keeps the caller's loop moving.
        if (end == p) {  // a byte that starts no token
          kind = kSmilTokenOther;
          end = p + 1;
        }
    }
  }
  *length = int32_t(end - p);
  *pp = end;
  return kind;
}

int Smil_IsTimingEventName(const char* name, int32_t length) {
  static const struct {
    const char* text;
    int32_t length;
  } kNames[] = {{"activateEvent", 13}, {"focusInEvent", 12}, {"focusOutEvent", 13},
                {"begin", 5},          {"end", 3},           {"beginEvent", 10},
                {"endEvent", 8}};
  for (const auto& entry : kNames) {
    if (SpanIs(name, length, entry.text, entry.length)) return 1;
  }
  return 0;
}

int Smil_ParseTimeValue(const char* text, int32_t length, SmilTimeValue* value) {
  *value = SmilTimeValue{0, 0, nullptr, 0, nullptr, 0, 0};
  if (text == nullptr || length < 1) return 0;
  const char* p = text;
  // Blanks at the end are cut because the tokenizer compares the whole rest with "indefinite".
  const char* stop = text + length;
  while (stop > p && Str_IsControlOrBlank(uint8_t(stop[-1]))) --stop;
  SmilTimeToken previous = kSmilTokenStart;
  for (;;) {
    const char* t;
    int32_t n;
    SmilTimeToken token = Smil_NextTimeToken(&p, stop, &t, &n);
    if (token == kSmilTokenEnd) break;
    if (!Follows(previous, token)) return 0;
    // One value holds one offset and one event: a second one ("x.end+y",
    // "x.end+indefinite+2s", "1s+2s") is no value, not a replacement.
    if ((token == kSmilTokenClock && (value->flags & kSmilValueOffset)) ||
        (token == kSmilTokenName && (value->flags & kSmilValueEvent)))
      return 0;
    switch (token) {
      case kSmilTokenClock:
        Smil_ParseClock(t, n, &value->offset);
        value->flags |= kSmilValueOffset;
        break;
      case kSmilTokenIndefinite:
        value->offset = kSmilIndefinite;
        value->flags |= kSmilValueIndefinite;
        break;
      case kSmilTokenName: {
        // Looks ahead with its own cursor: p moves only when a dot follows. "x.end+2s" gives id
        // "x", event "end" and, two tokens later, an offset of 2000.
        const char* look = p;
        const char* dot;
        int32_t dot_length;
        if (Smil_NextTimeToken(&look, stop, &dot, &dot_length) == kSmilTokenDot) {
          const char* event;
          int32_t event_length;
          if (Smil_NextTimeToken(&look, stop, &event, &event_length) != kSmilTokenName ||
              !Smil_IsTimingEventName(event, event_length))
            return 0;
          p = look;
          value->id = t;
          value->id_length = n;
          value->event = event;
          value->event_length = event_length;
          value->flags |= kSmilValueSyncbase | kSmilValueEvent;
        } else {
          if (!Smil_IsTimingEventName(t, n) && !SpanIs(t, n, "indefinite", 10)) return 0;
          value->event = t;
          value->event_length = n;
          value->flags |= kSmilValueEvent;
        }
        break;
      }
      // The sign itself adds nothing, and as any token may come first, "+2s" reads like "2s".
      case kSmilTokenPlus:
        break;
      case kSmilTokenAccesskey: {
        const char* c;
        int32_t c_length;
        uint32_t allowed = 1u << kSmilTokenName | 1u << kSmilTokenClock | 1u << kSmilTokenHash |
                           1u << kSmilTokenStar;
        if (Parenthesised(&p, stop, &c, &c_length, allowed) == kSmilTokenOther) return 0;
        uint8_t first = uint8_t(c[0]);
        // Only the first byte of the token is used, so "accesskey(ab)" waits for "a". A byte
        // outside printable ASCII leaves key 0 but still sets the key flag.
        value->key = first > 0x20 && first < 0x7F ? first : 0;
        value->flags = (value->flags & ~kSmilValueOffset) | kSmilValueKey;
        value->offset = 0;
        break;
      }
      case kSmilTokenId: {
        const char* id;
        int32_t id_length;
        if (Parenthesised(&p, stop, &id, &id_length, 1u << kSmilTokenName) == kSmilTokenOther)
          return 0;
        value->id = id;
        value->id_length = id_length;
        // This points at a constant, not into the attribute text, so whoever files the value must
        // not turn it into a text offset.
        value->event = kBeginEvent;
        value->event_length = int32_t(sizeof kBeginEvent - 1);
        value->flags |= kSmilValueSyncbase | kSmilValueEvent;
        const char* look = p;
        const char* clock;
        int32_t clock_length;
        // "id(x)(3s)" means 3000 ms after the begin of x. The peek uses its own cursor because
        // Parenthesised reads the "(" again from p.
        if (Smil_NextTimeToken(&look, stop, &clock, &clock_length) == kSmilTokenOpen) {
          if (Parenthesised(&p, stop, &clock, &clock_length, 1u << kSmilTokenClock) ==
              kSmilTokenOther)
            return 0;
          Smil_ParseClock(clock, clock_length, &value->offset);
          value->flags |= kSmilValueOffset;
        }
        break;
      }
      default:  // "-" (no negative offsets) and every other token
        return 0;
    }
    previous = token;
  }
  return value->flags != 0;
}

void Smil_ResetTiming(SmilNode* node) {
  node->timing = (node->timing & kSmilMediaFailed) | kSmilAllUnspecified;
  node->begin_offset = 0;
  node->dur = kSmilIndefinite;
  node->end_offset = kSmilIndefinite;
  node->repeat_dur = kSmilIndefinite;
  node->computed_dur = kSmilIndefinite;
}

int Smil_ReadTimeList(const SmilTimingSource* source, SmilNode* node, int32_t attr_id,
                      const char* text, int32_t length) {
  bool begin = attr_id == SMIL_ATTR_BEGIN;
  int shift = begin ? kSmilShiftBegin : kSmilShiftEnd;
  uint32_t resolved = begin ? kSmilBeginResolved : kSmilEndResolved;
  // Children of sequential containers only take offsets.
  bool offsets_only = begin && IsSequentialChild(source);
  bool have_offset = false;
  int32_t offset = 0;
  // A null text gives an empty range, so the list counts as read and changes nothing.
  const char* stop = text + (text ? length : 0);
  for (const char* p = text; p < stop;) {
    const char* cut = p;
    while (cut < stop && *cut != ';') ++cut;
    SmilTimeValue value;
    int parsed = Smil_ParseTimeValue(p, int32_t(cut - p), &value);
    // Moves on before the value is judged, so a skipped or empty one cannot stall the loop.
    p = cut + (cut < stop ? 1 : 0);
    if (!parsed) continue;
    uint32_t kind = Smil_Kind(node->timing, shift);
    // Exactly this flag: an offset added to an event, as in "x.end+2s", has other bits and is
    // filed. The smallest plain offset wins, so "5s;2s" gives 2000.
    if (value.flags == kSmilValueOffset) {
      if (!have_offset || value.offset < offset) offset = value.offset;
      have_offset = true;
    } else if (value.flags & kSmilValueIndefinite) {
      // Indefinite is the weakest kind and never replaces an event.
      if (!offsets_only && kind == kSmilKindUnspecified)
        node->timing = Smil_WithKind(node->timing, shift, kSmilKindIndefinite);
    } else if (!offsets_only) {
      // An event name alone waits for nothing that could be filed.
      if (!(value.flags & (kSmilValueSyncbase | kSmilValueKey)) || source->register_value == nullptr ||
          !source->register_value(source->context, attr_id, &value)) {
        node->timing = Smil_WithKind(node->timing, shift, kSmilKindUnspecified) & ~resolved;
        // One value that cannot be filed gives up the whole list, offsets already collected
        // included; values filed before it are not withdrawn here.
        return 0;
      }
      if (kind == kSmilKindUnspecified || kind == kSmilKindIndefinite)
        node->timing = Smil_WithKind(node->timing, shift, kSmilKindEvent) & ~resolved;
    }
  }
  // A plain offset outranks the other kinds: "5s;x.end" is stored as a value of 5000 and marked
  // resolved, though x.end has been filed too.
  if (have_offset) {
    (begin ? node->begin_offset : node->end_offset) = offset;
    node->timing = Smil_WithKind(node->timing, shift, kSmilKindValue) | resolved;
  }
  return 1;
}

int32_t Smil_FillOf(const SmilNode* node, const char* text, int32_t length) {
  if (SpanIs(text, length, "remove", 6)) return kSmilFillRemove;
  if (SpanIs(text, length, "freeze", 6)) return kSmilFillFreeze;
  uint32_t t = node->timing;
  // Must run after these four attributes are read. An indefinite dur counts as given and therefore
  // leads to remove; begin plays no part.
  bool untimed = Smil_Kind(t, kSmilShiftDur) == kSmilKindUnspecified &&
                 Smil_Kind(t, kSmilShiftEnd) == kSmilKindUnspecified &&
                 Smil_Kind(t, kSmilShiftRepeatCount) == kSmilKindUnspecified &&
                 Smil_Kind(t, kSmilShiftRepeatDur) == kSmilKindUnspecified;
  return untimed ? kSmilFillFreeze : kSmilFillRemove;
}

int32_t Smil_RepeatCountOf(const char* text, int32_t length) {
  if (text == nullptr) return 0;
  if (SpanIs(text, length, "indefinite", 10)) return kSmilIndefinite;
  const char* end;
  int32_t value = Smil_ParseDecimal(text, length, &end, nullptr);
  // The number has to use up the text: "2.5" gives 640 in 24.8, while "2x" and an empty text give
  // 0.
  return end == text + length && end != text ? value : 0;
}

void Smil_MinMaxOf(const char* min_text, int32_t min_length, const char* max_text,
                   int32_t max_length, int32_t* min, int32_t* max) {
  *min = 0;
  *max = kSmilIndefinite;
  if (min_text == nullptr || !Smil_ParseClock(min_text, min_length, min)) *min = 0;
  if (max_text == nullptr || !Smil_ParseClockValue(max_text, max_length, max)) *max = kSmilIndefinite;
  if (*min > *max) {
    *min = 0;
    *max = kSmilIndefinite;
  }
}

void Smil_ReadTiming(const SmilTimingSource* source, SmilNode* node) {
  // Has to come first: the readers below return without writing when a text is unreadable.
  Smil_ResetTiming(node);
  const char* text;
  int32_t length;
  if (Attribute(source, SMIL_ATTR_REPEATCOUNT, &text, &length)) ReadRepeatCount(node, text, length);
  if (Attribute(source, SMIL_ATTR_REPEATDUR, &text, &length)) ReadRepeatDur(node, text, length);
  if (Attribute(source, SMIL_ATTR_DUR, &text, &length)) ReadDur(node, text, length);
  if (Attribute(source, SMIL_ATTR_BEGIN, &text, &length))
    Smil_ReadTimeList(source, node, SMIL_ATTR_BEGIN, text, length);
  if (Attribute(source, SMIL_ATTR_END, &text, &length))
    Smil_ReadTimeList(source, node, SMIL_ATTR_END, text, length);
  // The answer is ignored: with no fill attribute the text is null, and Smil_FillOf then chooses
  // by the kinds read above.
  Attribute(source, SMIL_ATTR_FILL, &text, &length);
  node->fill = Smil_FillOf(node, text, length);
  bool animation = source->element_kind == SMIL_EL_ANIMATE ||
                   source->element_kind == SMIL_EL_ANIMATECOLOR;
  if (animation && source->default_dur >= 1 && source->default_dur != kSmilIndefinite &&
      Smil_Kind(node->timing, kSmilShiftDur) == kSmilKindUnspecified) {
    // Fill was settled before this, so an animation with no timing of its own still freezes. As a
    // value kind, the default also takes the place of the 1000 ms in Smil_SimpleDuration.
    node->dur = source->default_dur;
    node->computed_dur = source->default_dur;
    node->timing = Smil_WithKind(node->timing, kSmilShiftDur, kSmilKindValue) | kSmilComputedDurValid;
  }
}

namespace {

// The timing source of an element of a tree: attribute texts are copied
// out of the text store before they are read.
struct TreeElement {
  DomTree* tree;
  CellRef element;
  const SmilTimingRegistrar* registrar;
  std::string texts[2];      // the begin and end texts being read
  int32_t offsets[2];        // where they stand in the text store
  int32_t last;              // which of the two the last attribute call filled, -1 none
};

int TreeAttribute(void* context, int32_t id, const char** text, int32_t* length) {
  auto* t = static_cast<TreeElement*>(context);
  int32_t offset = 0, n = 0;
  if (!Doc_GetAttribute(t->tree, t->element, nullptr, id, VOCAB_SMIL, &offset, &n) || offset < 0)
    return 0;
  // All attributes but end share slot 0, so a text handed out lives only until the next read into
  // its slot.
  const int slot = id == SMIL_ATTR_END ? 1 : 0;
  t->texts[slot].assign(Doc_TextBase(t->tree) + offset, size_t(n));
  t->offsets[slot] = offset;
  *text = t->texts[slot].data();
  *length = n;
  return 1;
}

int TreeRegister(void* context, int32_t id, const SmilTimeValue* value) {
  auto* t = static_cast<TreeElement*>(context);
  const int slot = id == SMIL_ATTR_END ? 1 : 0;
  // Without a registrar a waiting value cannot be filed, which leaves its list unspecified; lists
  // of plain offsets are still read.
  if (t->registrar == nullptr || t->registrar->file == nullptr) return 0;
  return t->registrar->file(t->registrar->context, t->element, id, value, t->texts[slot].data(),
                            t->offsets[slot]);
}

}  // namespace

void Smil_ReadElementTiming(DomTree* tree, CellRef element, int32_t default_dur,
                            const SmilTimingRegistrar* registrar) {
  const int32_t kind = Smil_NodeKind(tree, element);
  // A node that is not SMIL keeps its record untouched.
  if (kind < 0) return;
  TreeElement t{tree, element, registrar, {}, {0, 0}, -1};
  SmilTimingSource source{&t, TreeAttribute, TreeRegister, kind,
                          Smil_NodeKind(tree, Coll_TreeLinks(&tree->store, element)->parent),
                          default_dur};
  // Read into a copy: the record may move while values are filed.
  SmilNode copy;
  std::memcpy(&copy, Doc_NodePayload(tree, element), sizeof copy);
  Smil_ReadTiming(&source, &copy);
  auto* node = static_cast<SmilNode*>(Doc_NodePayload(tree, element));
  // Only the part from state on is written back, so what stands before it keeps the tree's current
  // content. Timing fields must therefore lie at or after state, and a change the registrar makes
  // to that part is overwritten.
  const size_t fields = offsetof(SmilNode, state);
  std::memcpy(reinterpret_cast<char*>(node) + fields, reinterpret_cast<char*>(&copy) + fields,
              sizeof copy - fields);
}
