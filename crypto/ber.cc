// The template-driven BER decoder: a loop over an explicit stack of frames,
// each frame one element in its start or finish phase.
#include "crypto/ber.h"

#include "base/bytes.h"
#include "base/mem.h"
#include "crypto/der.h"
#include "crypto/x509.h"

// Frame flags beyond the component flags (bits 0-2).
enum : uint32_t {
  // The low three bits have the values of the BER_COMPONENT_* flags, so a table entry's word b can
  // be merged into a frame after masking. The FRAME_* state bits sit far above them and cannot
  // collide.
  FRAME_COMPONENT_MASK = 7,
  FRAME_FLAT = 1u << 24,          // reached through a resolved open type: no nested records
  FRAME_RESOLVED = 1u << 25,      // an open type was resolved to this template
  FRAME_CHOICE_TRIAL = 1u << 26,  // this frame tries a CHOICE alternative
  FRAME_NO_TAG_TEST = 1u << 27,   // IMPLICIT: the tag was tested by the tagging frame
  FRAME_MATCHED = 1u << 28,       // CHOICE: an alternative has matched
  FRAME_INDEFINITE = 1u << 30,    // the element's length is indefinite
};

// The main loop works on a local copy of the current frame, while the frames waiting their turn
// are heap blocks on the decoder's stack. A parent pointer refers to the stacked copy, so it holds
// only as long as the parent stays below its children.
struct BerFrame {
  BerFrame* next;           // next frame down the stack
  BerFrame* parent;         // the enclosing element's frame (on the stack), or null
  int32_t phase;            // 0 start, 1 finish
  uint32_t flags;           // component flags and FRAME_* bits
  const BerTemplate* type;  // the template (after resolution)
  BerElement* out;          // the element record, or null
  int32_t start;            // offset of the first tag octet
  int32_t header_length;    // tag and length octets
  int32_t content_length;   // bytes of contents (indefinite: known at the end)
  int32_t counter;          // elements seen (SET OF) or the alternative tried (CHOICE)
  int32_t reference;        // component entry that produced this frame, -1 for a root
};

// These nodes link an identifier to the open type that depends on it. The key is the table entry
// rather than the position in the input, so a repeated structure adds a newer node under the same
// key.
struct BerOidNode {
  BerOidNode* next;   // older node
  int32_t reference;  // the component entry the identifier was read under
  int32_t oid_index;  // OidIndex, -1 when not in the table
};

namespace {

// ---- The table: entries from the list, sizes and offsets computed ----

struct RawTemplate {
  int32_t kind;
  uint32_t a;
  int32_t b;
  int32_t c;
};

constexpr RawTemplate kRaw[BER_TEMPLATE_COUNT] = {
#define LARK_BER_TEMPLATE_ROW(name, kind, a, b, c) {kind, uint32_t(a), b, c},
    LARK_BER_TEMPLATES(LARK_BER_TEMPLATE_ROW)
#undef LARK_BER_TEMPLATE_ROW
};

// Element records a template's decoding writes.
constexpr int32_t Records(int32_t t, int32_t guard = 0) {
  // The guard bounds the compile-time recursion if templates refer to each other in a cycle. SET
  // OF and open types fall to the default and count as one record, because their inner elements
  // get none.
  if (guard > 32) return 1;
  const RawTemplate& r = kRaw[t];
  switch (r.kind) {
    case BER_SEQUENCE: {
      int32_t n = 1;
      // Each component contributes its whole subtree. ALGORITHM_ID gives 1 + 1 for the OID + 1 for
      // the open parameters = 3.
      for (int32_t i = 1; i <= r.c; i++) n += Records(int32_t(kRaw[t + i].a), guard + 1);
      return n;
    }
    case BER_CHOICE: {
      int32_t most = 0;
      for (int32_t i = 1; i <= r.c; i++) {
        const int32_t n = Records(int32_t(kRaw[t + i].a), guard + 1);
        if (n > most) most = n;
      }
      // Only one alternative is decoded, so all of them share the space of the largest.
      // CERTIFICATE_CHOICE needs 1 + max(6, 1) = 7 records.
      return 1 + most;
    }
    case BER_IMPLICIT:
    case BER_EXPLICIT:
      // A tag has no record of its own; the record belongs to the tagged type.
      return Records(r.b, guard + 1);
    case BER_ALIAS:
      return Records(int32_t(r.a), guard + 1);
    default:
      return 1;
  }
}

struct TemplateTable {
  BerTemplate t[BER_TEMPLATE_COUNT];
};

// Copies the raw rows, then fills in output sizes and component offsets, both in bytes. Offsets
// follow the same depth-first order that Records counts, so the record positions listed in the
// header stay valid only while the two agree.
constexpr TemplateTable BuildTemplates() {
  TemplateTable table{};
  for (int32_t i = 0; i < BER_TEMPLATE_COUNT; i++)
    table.t[i] = {kRaw[i].kind, kRaw[i].a, kRaw[i].b, kRaw[i].c};
  for (int32_t i = 0; i < BER_TEMPLATE_COUNT; i++) {
    const RawTemplate& r = kRaw[i];
    const int32_t element = int32_t(sizeof(BerElement));
    if (r.kind == BER_SEQUENCE) {
      table.t[i].b = Records(i) * element;
      int32_t offset = 1;
      for (int32_t k = 1; k <= r.c; k++) {
        // Component k starts after the parent's own record and the subtrees of the earlier
        // components. In PFX the version is record 1, the three-record ContentInfo starts at 2 and
        // the MAC data at 5.
        table.t[i + k].c = offset * element;
        offset += Records(int32_t(kRaw[i + k].a));
      }
    } else if (r.kind == BER_CHOICE) {
      table.t[i].b = Records(i) * element;
      // Every alternative starts at the record right after the CHOICE's own.
      for (int32_t k = 1; k <= r.c; k++) table.t[i + k].c = element;
    } else if (r.kind == BER_SET_OF || r.kind == BER_UNIVERSAL) {
      table.t[i].b = element;
    }
  }
  return table;
}

constexpr TemplateTable kTemplates = BuildTemplates();

// The pointer must point into kTemplates. Frames and element records hold such pointers, which is
// what lets the code step from a type to the component entries that follow it.
int32_t IndexOf(const BerTemplate* t) {
  return int32_t(t - kTemplates.t);
}

// ---- Headers ----

struct Header {
  uint32_t tag;     // class bits 30-31, constructed bit 29, number bits 0-27
  int32_t length;   // tag and length octets
  int32_t content;  // content length, -1 when indefinite
};

constexpr uint32_t kConstructed = 1u << 29;
constexpr uint32_t kNumberMask = 0x0FFFFFFF;

// Reads a tag and length at p with `room` bytes. The contents must fit the
// room when definite.
int32_t ReadHeader(const uint8_t* p, int32_t room, Header* h) {
  // Negative room means an earlier element ran past its parent's end. Zero room has a separate
  // code because the main loop accepts it as the absence of an optional component.
  if (room < 0) return BER_ERR_TRUNCATED;
  if (room == 0) return BER_ERR_NO_ELEMENT;
  const uint8_t first = p[0];
  int32_t i = 1;
  uint32_t number = first & 0x1F;
  if (number == 0x1F) {
    number = 0;
    for (int32_t digits = 0;; digits++) {
      // Four octets of 7 bits fill the 28 number bits exactly; a fourth octet that still has its
      // continuation bit set is refused here before a fifth is read.
      if (digits == 4) return BER_ERR_TAG_NUMBER;
      if (i >= room) return BER_ERR_TRUNCATED;
      const uint8_t b = p[i++];
      number = number << 7 | (b & 0x7F);
      if (!(b & 0x80)) break;
    }
  }
  h->tag =
      uint32_t(first >> 6) << 30 | ((first & 0x20) ? kConstructed : 0) | (number & kNumberMask);
  if (i >= room) return BER_ERR_TRUNCATED;
  const uint8_t l = p[i++];
  if (l == 0x80) {
    h->content = -1;
  } else if (l < 0x80) {
    h->content = l;
  } else {
    // Long form: the low bits give the number of length octets. For 30 82 01 0A, n is 2 and v is
    // 0x010A, so the content is 266 bytes and the header 4.
    const int32_t n = l & 0x7F;
    if (n > 4) return BER_ERR_LENGTH;
    if (i + n > room) return BER_ERR_TRUNCATED;
    uint32_t v = 0;
    for (int32_t k = 0; k < n; k++) v = v << 8 | p[i++];
    // Lengths are kept in signed 32-bit fields, and a negative content length means indefinite, so
    // larger values must be refused before the cast.
    if (v > 0x7FFFFFFF) return BER_ERR_LENGTH;
    h->content = int32_t(v);
  }
  h->length = i;
  // Comparing with room - i, which cannot be negative here, avoids the overflow that adding the
  // content length to i could cause.
  if (h->content >= 0 && h->content > room - i) return BER_ERR_TRUNCATED;
  return BER_OK;
}

// Contents of an indefinite-length element from `from` to its end-of-contents
// octets: a primitive one ends at the first 00 00, a constructed one after
// its nested elements.
int32_t IndefiniteContent(const uint8_t* p, int32_t room, bool constructed, int32_t* content) {
  if (!constructed) {
    for (int32_t i = 0; i + 1 < room; i++)
      if (p[i] == 0 && p[i + 1] == 0) return *content = i, BER_OK;
    return BER_ERR_EOC;
  }
  // Nesting is counted in depth instead of by recursion. Definite elements are stepped over whole,
  // so zero octets inside them are not mistaken for an end marker.
  int32_t at = 0, depth = 1;
  while (true) {
    if (room - at < 2) return BER_ERR_EOC;
    if (p[at] == 0 && p[at + 1] == 0) {
      at += 2;
      // The result leaves out the final two octets; callers add them when they move on.
      if (--depth == 0) return *content = at - 2, BER_OK;
      continue;
    }
    Header h;
    const int32_t rc = ReadHeader(p + at, room - at, &h);
    if (rc < 0) return rc == BER_ERR_NO_ELEMENT ? BER_ERR_EOC : rc;
    at += h.length;
    if (h.content >= 0) {
      at += h.content;
    } else if (h.tag & kConstructed) {
      depth++;
    } else {
      int32_t inner;
      const int32_t irc = IndefiniteContent(p + at, room - at, false, &inner);
      if (irc < 0) return irc;
      at += inner + 2;
    }
  }
}

// ---- Frames ----

int32_t Push(BerDecoder* d, const BerFrame* frame, BerFrame** pushed) {
  // Stacks a copy of the frame. Fields such as phase must therefore be set before the call, since
  // later changes to the caller's frame do not reach the stacked one.
  BerFrame* f = static_cast<BerFrame*>(Mem_Alloc(int32_t(sizeof(BerFrame))));
  if (!f) return BER_ERR_NO_MEMORY;
  *f = *frame;
  f->next = d->top;
  d->top = f;
  d->depth++;
  if (pushed) *pushed = f;
  return BER_OK;
}

// Copies the top frame out and frees its block. Children lie above their parent, so none is still
// stacked when the parent is popped; a parent that is pushed again gets a new address, and its
// next children must be given that one.
void Pop(BerDecoder* d, BerFrame* into) {
  BerFrame* f = d->top;
  d->top = f->next;
  d->depth--;
  *into = *f;
  Mem_Free(f);
}

// Builds the frame for a component entry, whose word a names the template to decode. Keeping the
// entry as the reference lets an identifier read here be found later by the open type that names
// the same entry.
BerFrame ChildFrame(BerFrame* parent, int32_t entry, uint32_t flags, BerElement* out) {
  BerFrame f{};
  f.parent = parent;
  f.flags = flags;
  f.type = &kTemplates.t[kTemplates.t[entry].a];
  f.out = out;
  f.reference = entry;
  return f;
}

// A null base stays null, so the components below an element without a record are checked but not
// recorded.
BerElement* At(BerElement* base, int32_t offset) {
  return base ? reinterpret_cast<BerElement*>(reinterpret_cast<uint8_t*>(base) + offset) : nullptr;
}

// Meaningful for definite lengths; the content length of an indefinite container stays 0 until its
// finish phase.
int32_t FrameEnd(const BerFrame* f) {
  return f->start + f->header_length + f->content_length;
}

int32_t RememberOid(BerDecoder* d, int32_t reference, const uint8_t* contents, int32_t n) {
  BerOidNode* node = static_cast<BerOidNode*>(Mem_Alloc(int32_t(sizeof(BerOidNode))));
  if (!node) return BER_ERR_NO_MEMORY;
  node->next = d->oids;
  node->reference = reference;
  node->oid_index = Der_OidIndex(Der_LookupOid(contents, n));
  d->oids = node;
  return BER_OK;
}

// The newest node wins, so in a list of attributes each value is matched with the type just read,
// not with that of an earlier attribute. No node and an identifier outside the table both give -1.
int32_t FindOid(const BerDecoder* d, int32_t reference) {
  for (const BerOidNode* n = d->oids; n; n = n->next)
    if (n->reference == reference) return n->oid_index;
  return -1;
}

bool TagMatches(const BerFrame* f, uint32_t tag) {
  // An IMPLICIT tag replaces the inner type's own tag, so comparing the header with the inner
  // template would wrongly fail.
  if (f->flags & FRAME_NO_TAG_TEST) return true;
  const BerTemplate* t = f->type;
  const uint32_t number = tag & kNumberMask;
  const uint32_t cls = tag >> 30;
  switch (t->kind) {
    case BER_UNIVERSAL:
      return cls == 0 && !(tag & kConstructed) && number == t->a;
    case BER_SEQUENCE:
    case BER_SET_OF:
      return cls == 0 && (tag & kConstructed) && number == t->a;
    case BER_IMPLICIT:
    case BER_EXPLICIT:
      // The constructed bit is not compared, since an IMPLICIT tag takes that bit from the type it
      // replaces.
      return cls == 2 && number == (t->a & kNumberMask);
    default:
      // ANY, unresolved open types and CHOICE accept any tag here; a CHOICE leaves the test to its
      // alternatives.
      return true;
  }
}

// Reads the frame's element header and stores it in its record.
int32_t StartHeader(BerDecoder* d, BerFrame* f) {
  int32_t room = d->input_length - d->position;
  const BerFrame* p = f->parent;
  // Inside a definite parent the child may not reach past the parent's end. An indefinite parent
  // has no known end yet, so the rest of the input is the limit.
  if (p && !(p->flags & FRAME_INDEFINITE)) room = FrameEnd(p) - d->position;
  Header h;
  int32_t rc = ReadHeader(d->input + d->position, room, &h);
  if (rc < 0) return rc;
  // This test comes before any change to the frame's record or its parent, so an absent optional
  // component or a failed alternative leaves no trace.
  if (!TagMatches(f, h.tag)) return BER_ERR_TAG;
  f->start = d->position;
  f->header_length = h.length;
  f->content_length = h.content;
  if (h.content < 0) {
    f->flags |= FRAME_INDEFINITE;
    f->content_length = 0;
    const bool constructed = (h.tag & kConstructed) != 0;
    // Constructed types other than the skipped ones find their end in their
    // finish phase.
    const int32_t kind = f->type->kind;
    if (!constructed || kind == BER_ANY || kind == BER_OPEN) {
      rc = IndefiniteContent(d->input + d->position + h.length, room - h.length, constructed,
                             &f->content_length);
      if (rc < 0) return rc;
    }
  }
  uint32_t alternative = 0;
  if (f->flags & FRAME_CHOICE_TRIAL) {
    // The match is recorded in the stacked CHOICE frame as soon as the tag fits. A later error
    // inside this alternative therefore fails the decoding instead of trying the next one.
    f->parent->flags |= FRAME_MATCHED;
    alternative = uint32_t(f->parent->counter) << BER_ALTERNATIVE_SHIFT;
  }
  // Tagging frames write nothing; their child receives the same output pointer and describes the
  // inner element. For an EXPLICIT tag, start is thus the inner element's first octet, not the
  // wrapper's.
  if (f->out && f->type->kind != BER_IMPLICIT && f->type->kind != BER_EXPLICIT) {
    f->out->type = f->type;
    f->out->header = uint32_t(h.length) | alternative | BER_PRESENT |
                     ((f->flags & FRAME_INDEFINITE) ? uint32_t(BER_INDEFINITE) : 0u);
    f->out->start = d->input + d->position;
    f->out->content_length = f->content_length;
  }
  return BER_OK;
}

// Total bytes of the frame's element, end-of-contents included.
int32_t FrameTotal(const BerFrame* f) {
  return f->header_length + f->content_length + ((f->flags & FRAME_INDEFINITE) ? 2 : 0);
}

// Pushes a CHOICE frame again and a frame trying its alternative number
// `counter`, at the CHOICE's output plus the alternative's offset.
int32_t PushAlternative(BerDecoder* d, BerFrame* f) {
  BerFrame* self;
  // The CHOICE goes below its alternative, so it resumes in its finish phase and can see whether
  // the alternative matched.
  const int32_t rc = Push(d, f, &self);
  if (rc < 0) return rc;
  const int32_t entry = IndexOf(f->type) + 1 + f->counter;
  const BerTemplate& e = kTemplates.t[entry];
  // The alternative inherits the CHOICE's component flags, so a skip request reaches the type that
  // is finally decoded.
  const uint32_t flags = ((uint32_t(e.b) | f->flags) & FRAME_COMPONENT_MASK) | FRAME_CHOICE_TRIAL;
  const BerFrame child =
      ChildFrame(self, entry, flags, At((f->flags & FRAME_FLAT) ? nullptr : f->out, e.c));
  return Push(d, &child, nullptr);
}

// Pushes a SET OF frame again and a frame for its next element (no record).
int32_t PushListElement(BerDecoder* d, BerFrame* f) {
  BerFrame* self;
  const int32_t rc = Push(d, f, &self);
  if (rc < 0) return rc;
  // Elements get a null output because their number is not known when the output is sized.
  // Ber_ListNext decodes them again with records.
  const BerFrame child = ChildFrame(self, IndexOf(f->type) + 1, 0, nullptr);
  return Push(d, &child, nullptr);
}

int32_t StartPhase(BerDecoder* d, BerFrame* f) {
  // Resolve open types and aliases.
  for (int32_t hops = 0;; hops++) {
    // Bounds the chain of aliases. A CRL bag's value takes two hops: from the open type to
    // CRL_BAG, then to CERT_BAG.
    if (hops > 8) return BER_ERR_INVALID;
    if (f->type->kind == BER_OPEN && !(f->flags & FRAME_RESOLVED)) {
      const int32_t oid = FindOid(d, int32_t(f->type->a));
      const int32_t value = oid >= 0 ? Ber_OidValueTemplate(oid) : -1;
      // With no known identifier the kind stays BER_OPEN and the value is skipped whole, so
      // unknown types are not an error.
      if (value < 0) break;
      f->type = &kTemplates.t[value];
      // The output reserves one record for an open type. FRAME_FLAT keeps the components of the
      // resolved type from writing past it into the next component's record.
      f->flags |= FRAME_RESOLVED | FRAME_FLAT;
    } else if (f->type->kind == BER_ALIAS) {
      f->type = &kTemplates.t[f->type->a];
    } else {
      break;
    }
  }
  const BerTemplate* t = f->type;
  int32_t rc = StartHeader(d, f);
  if (rc < 0) return rc;
  switch (t->kind) {
    case BER_ANY:
    case BER_OPEN:
      d->position += FrameTotal(f);
      return BER_OK;
    case BER_UNIVERSAL:
      if (t->a == DER_TAG_OID) {
        rc =
            RememberOid(d, f->reference, d->input + f->start + f->header_length, f->content_length);
        if (rc < 0) return rc;
      }
      d->position += FrameTotal(f);
      return BER_OK;
    case BER_SEQUENCE: {
      if (f->flags & BER_COMPONENT_SKIP) {
        if (f->flags & FRAME_INDEFINITE) {
          // StartHeader leaves the end of an indefinite SEQUENCE open, and a skipped one has no
          // finish phase to find it, so its contents are scanned here.
          rc = IndefiniteContent(d->input + f->start + f->header_length,
                                 d->input_length - f->start - f->header_length, true,
                                 &f->content_length);
          if (rc < 0) return rc;
        }
        d->position += FrameTotal(f);
        return BER_OK;
      }
      // Set before the push, so that the stacked copy returns in its finish phase.
      f->phase = 1;
      BerFrame* self;
      rc = Push(d, f, &self);
      if (rc < 0) return rc;
      const int32_t index = IndexOf(t);
      BerElement* base = (f->flags & FRAME_FLAT) ? nullptr : f->out;
      // Pushed last to first, so the first component is on top and is decoded first. An open type
      // relies on this: the identifier before it must already be remembered.
      for (int32_t k = t->c; k >= 1; k--) {
        const BerTemplate& entry = kTemplates.t[index + k];
        const BerFrame child = ChildFrame(self, index + k, uint32_t(entry.b) & FRAME_COMPONENT_MASK,
                                          At(base, entry.c));
        rc = Push(d, &child, nullptr);
        if (rc < 0) return rc;
      }
      d->position += f->header_length;
      return BER_OK;
    }
    case BER_SET_OF: {
      d->position += f->header_length;
      const bool indefinite = (f->flags & FRAME_INDEFINITE) != 0;
      // An empty list ends here, because pushing an element frame would demand at least one
      // element.
      if (!indefinite && f->content_length == 0) return BER_OK;
      if (indefinite && d->input_length - d->position >= 2 && d->input[d->position] == 0 &&
          d->input[d->position + 1] == 0) {
        d->position += 2;
        return BER_OK;
      }
      f->phase = 1;
      return PushListElement(d, f);
    }
    case BER_CHOICE: {
      f->phase = 1;
      f->counter = 0;
      // The position does not move: the alternative reads the same header again and tests its tag.
      return PushAlternative(d, f);
    }
    case BER_IMPLICIT:
    case BER_EXPLICIT: {
      f->phase = 1;
      BerFrame* self;
      rc = Push(d, f, &self);
      if (rc < 0) return rc;
      BerFrame child{};
      child.parent = self;
      child.type = &kTemplates.t[t->b];
      // The child takes over the record and the reference, so an identifier behind a tag is still
      // remembered under the component entry.
      child.out = f->out;
      child.reference = f->reference;
      child.flags = f->flags & FRAME_FLAT;
      if (t->kind == BER_IMPLICIT) {
        // The position stays at the tag, which the child reads again as its own header. An
        // EXPLICIT tag is stepped over instead, because a complete inner element follows it.
        child.flags |= FRAME_NO_TAG_TEST;
      } else {
        d->position += f->header_length;
      }
      return Push(d, &child, nullptr);
    }
    default:
      return BER_ERR_KIND;
  }
}

// Steps over the end-of-contents octets of an indefinite-length frame.
int32_t EndOfContents(BerDecoder* d, BerFrame* f) {
  if (d->input_length - d->position < 2) return BER_ERR_TRUNCATED;
  if (d->input[d->position] != 0 || d->input[d->position + 1] != 0) return BER_ERR_EOC;
  // Computed before the step, so the two end octets are not counted. With a 2-octet header at
  // offset 10 and the end marker at 40, the length is 28.
  f->content_length = d->position - f->start - f->header_length;
  d->position += 2;
  return BER_OK;
}

// Runs when all children of a container are done. SET OF and CHOICE may push themselves again with
// another child, which makes the main loop serve as their iteration.
int32_t FinishPhase(BerDecoder* d, BerFrame* f) {
  const BerTemplate* t = f->type;
  const bool indefinite = (f->flags & FRAME_INDEFINITE) != 0;
  switch (t->kind) {
    case BER_SEQUENCE:
    case BER_EXPLICIT: {
      // A definite container must be consumed exactly, so extra components after the last known
      // one are an error as well.
      if (!indefinite) return d->position == FrameEnd(f) ? BER_OK : BER_ERR_TRUNCATED;
      const int32_t rc = EndOfContents(d, f);
      if (rc < 0) return rc;
      if (t->kind == BER_SEQUENCE && f->out) f->out->content_length = f->content_length;
      return BER_OK;
    }
    case BER_SET_OF: {
      f->counter++;
      if (!indefinite) {
        if (d->position == FrameEnd(f)) return BER_OK;
        // An element of indefinite length can end beyond a definite list, as its own end is not
        // known when it starts.
        if (d->position > FrameEnd(f)) return BER_ERR_TRUNCATED;
      } else if (d->input_length - d->position >= 2 && d->input[d->position] == 0 &&
                 d->input[d->position + 1] == 0) {
        const int32_t rc = EndOfContents(d, f);
        if (rc < 0) return rc;
        if (f->out) f->out->content_length = f->content_length;
        return BER_OK;
      }
      return PushListElement(d, f);
    }
    case BER_CHOICE: {
      if (f->flags & FRAME_MATCHED) return BER_OK;
      // Alternatives are tried in table order and the first matching tag wins, so a catch-all such
      // as ANY has to come last.
      if (++f->counter >= t->c) return BER_ERR_TAG;
      return PushAlternative(d, f);
    }
    case BER_IMPLICIT:
      return BER_OK;
    default:
      return BER_ERR_KIND;
  }
}

// Alternates between the current frame and the stack until no frame is left. After an error,
// frames and identifier nodes stay allocated, and the caller has to free them.
int32_t Run(BerDecoder* d, int32_t root_entry, const BerTemplate* root, BerElement* out) {
  BerFrame current{};
  current.type = root;
  current.out = out;
  current.reference = root_entry;
  while (true) {
    int32_t rc;
    if (current.phase == 0) {
      // Saved so that an absent component gives its octets back to the next one.
      const int32_t at = d->position;
      rc = StartPhase(d, &current);
      // An absent component's record stays zeroed. That holds for DEFAULT too: the default value
      // is not filled in, and the reader sees an element that is not present.
      const bool optional = (current.flags & (BER_COMPONENT_OPTIONAL | BER_COMPONENT_DEFAULT)) != 0;
      if ((optional && (rc == BER_ERR_NO_ELEMENT || rc == BER_ERR_TAG)) ||
          (rc == BER_ERR_TAG && (current.flags & FRAME_CHOICE_TRIAL))) {
        // The element is absent; frames a failed start pushed are its own
        // and none was pushed before the header was read.
        d->position = at;
        rc = BER_OK;
      }
    } else {
      rc = FinishPhase(d, &current);
    }
    if (rc != BER_OK) return rc;
    if (!d->top) {
      // In list mode the input runs to the end of the list, so bytes after this one element are
      // expected. Otherwise trailing bytes are an error.
      if (d->flags & 1) return BER_OK;
      return d->position == d->input_length ? BER_OK : BER_ERR_TRUNCATED;
    }
    Pop(d, &current);
  }
}

void FreeFrames(BerDecoder* d) {
  while (d->top) {
    BerFrame* f = d->top;
    d->top = f->next;
    Mem_Free(f);
  }
  d->depth = 0;
}

void FreeOids(BerDecoder* d) {
  while (d->oids) {
    BerOidNode* n = d->oids;
    d->oids = n->next;
    Mem_Free(n);
  }
}

bool ValidIndex(int32_t index) {
  return index >= 0 && index < BER_TEMPLATE_COUNT;
}

}  // namespace

const BerTemplate* Ber_Template(int32_t index) {
  return ValidIndex(index) ? &kTemplates.t[index] : nullptr;
}

int32_t Ber_OutputSize(int32_t index) {
  if (!ValidIndex(index)) return 0;
  return Records(index) * int32_t(sizeof(BerElement));
}

void Ber_ZeroDecoder(BerDecoder* decoder) {
  Mem_Set(decoder, 0, int32_t(sizeof(BerDecoder)));
}

// Needed before the first Ber_ClearDecoder or Ber_ListBegin, because both walk the frame and
// identifier lists and would follow stray pointers.
void Ber_InitDecoder(BerDecoder* decoder) {
  Ber_ZeroDecoder(decoder);
}

void Ber_ClearDecoder(BerDecoder* decoder) {
  FreeFrames(decoder);
  FreeOids(decoder);
  decoder->flags = 0;
  decoder->list_next = nullptr;
  decoder->list_left = 0;
}

void Ber_TermDecoder(BerDecoder*) {}

// With a null out the structure is checked and nothing is recorded; otherwise out must hold
// Ber_OutputSize(index) bytes. The records point into data, which must outlive them.
int32_t Ber_Decode(int32_t index, const uint8_t* data, int32_t length, BerElement* out) {
  if (!ValidIndex(index) || !data || length < 1) return BER_ERR_INVALID;
  if (out) Mem_Set(out, 0, Ber_OutputSize(index));
  BerDecoder d;
  Ber_InitDecoder(&d);
  d.input = data;
  d.input_length = length;
  const int32_t rc = Run(&d, -1, &kTemplates.t[index], out);
  Ber_ClearDecoder(&d);
  return rc;
}

BerElement* Ber_DecodeAlloc(int32_t index, const uint8_t* data, int32_t length, int32_t* code) {
  // Checked first because an invalid index has an output size of 0.
  if (!ValidIndex(index)) return *code = BER_ERR_INVALID, nullptr;
  BerElement* out = static_cast<BerElement*>(Mem_Alloc(Ber_OutputSize(index)));
  if (!out) return *code = BER_ERR_NO_MEMORY, nullptr;
  *code = Ber_Decode(index, data, length, out);
  if (*code < 0) {
    Mem_Free(out);
    return nullptr;
  }
  return out;
}

void Ber_FreeDecoded(BerElement* output) {
  if (output) Mem_Free(output);
}

int32_t Ber_ListBegin(BerDecoder* decoder, const BerElement* element) {
  Ber_ClearDecoder(decoder);
  if (!element || !(element->header & BER_PRESENT) || !element->type ||
      element->type->kind != BER_SET_OF)
    return BER_ERR_INVALID;
  decoder->flags = 1;
  // The element's component entry directly follows the SET OF template. A list behind an IMPLICIT
  // tag works too, since its record holds the inner type.
  decoder->list_template = IndexOf(element->type) + 1;
  decoder->list_next = Ber_ElementContents(element);
  decoder->list_left = element->content_length;
  return BER_OK;
}

// Decodes one element as a root of its own, so its records start at index 0 of out. Identifiers
// from outside the list are not known here: an attribute value whose type lies in the enclosing
// record stays unresolved and is recorded as a single open element.
int32_t Ber_ListNext(BerDecoder* decoder, BerElement* out) {
  if (!(decoder->flags & 1) || !decoder->list_next) return BER_ERR_INVALID;
  if (decoder->list_left <= 0) return BER_ERR_END;
  FreeFrames(decoder);
  FreeOids(decoder);
  const int32_t entry = decoder->list_template;
  const int32_t element_template = int32_t(kTemplates.t[entry].a);
  if (out) Mem_Set(out, 0, Ber_OutputSize(element_template));
  decoder->input = decoder->list_next;
  decoder->input_length = decoder->list_left;
  decoder->position = 0;
  const int32_t rc = Run(decoder, entry, &kTemplates.t[element_template], out);
  FreeFrames(decoder);
  FreeOids(decoder);
  if (rc == BER_ERR_NO_MEMORY) return rc;
  // Apart from lack of memory, failures become one code. The cursor is not moved, so another call
  // meets the same element again.
  if (rc < 0 || decoder->position <= 0) return BER_ERR_INVALID;
  decoder->list_next += decoder->position;
  decoder->list_left -= decoder->position;
  return BER_OK;
}

void Ber_ListEnd(BerDecoder* decoder) {
  Ber_ClearDecoder(decoder);
}

// ---- Element reading ----

int Ber_ElementPresent(const BerElement* e) {
  return e && (e->header & BER_PRESENT) && e->start ? 1 : 0;
}

// Counts the whole encoding: a 2-octet header, 5 bytes of contents and an indefinite length give 2
// + 5 + 2 = 9.
int32_t Ber_ElementLength(const BerElement* e) {
  if (!Ber_ElementPresent(e)) return 0;
  return int32_t(e->header & BER_HEADER_LENGTH_MASK) + e->content_length +
         ((e->header & BER_INDEFINITE) ? 2 : 0);
}

const uint8_t* Ber_ElementContents(const BerElement* e) {
  if (!Ber_ElementPresent(e)) return nullptr;
  return e->start + (e->header & BER_HEADER_LENGTH_MASK);
}

const uint8_t* Ber_ElementEnd(const BerElement* e) {
  if (!Ber_ElementPresent(e)) return nullptr;
  return e->start + Ber_ElementLength(e);
}

int Ber_ElementIsTrue(const BerElement* e) {
  const uint8_t* p = Ber_ElementContents(e);
  for (int32_t i = 0; p && i < e->content_length; i++)
    if (p[i]) return 1;
  return 0;
}

// Reads big-endian and unsigned: 01 00 01 gives 65537 and a single FF gives 255. Of more than four
// octets the low 32 bits remain, and an absent element gives 0.
uint32_t Ber_ElementInt(const BerElement* e) {
  const uint8_t* p = Ber_ElementContents(e);
  uint32_t v = 0;
  for (int32_t i = 0; p && i < e->content_length; i++) v = v << 8 | p[i];
  return v;
}

const OidRecord* Ber_ElementOidRecord(const BerElement* e) {
  if (!Ber_ElementPresent(e) || !e->type || e->type->kind != BER_UNIVERSAL ||
      e->type->a != DER_TAG_OID)
    return nullptr;
  return Der_LookupOid(Ber_ElementContents(e), e->content_length);
}

int32_t Ber_ElementOidIndex(const BerElement* e) {
  return Der_OidIndex(Ber_ElementOidRecord(e));
}

// Reads a BIT STRING, whose first content octet is the number of unused bits at the end. Bit 0 is
// the top bit of the next octet. For contents 05 A0 there are 8 - 5 = 3 bits, so bits 0 and 2 are
// 1, bit 1 is 0 and bit 5 is out of range and reads 0.
int Ber_ElementBit(const BerElement* e, int32_t n) {
  const uint8_t* p = Ber_ElementContents(e);
  if (!p || n < 0 || e->content_length < 1) return 0;
  const int64_t bits = int64_t(e->content_length - 1) * 8 - (p[0] & 7);
  if (n >= bits) return 0;
  return (p[1 + n / 8] >> (7 - n % 8)) & 1;
}

namespace {

int32_t Digit(uint8_t c) {
  return c >= '0' && c <= '9' ? c - '0' : -1;
}

// A GeneralizedTime: YYYYMMDDhhmmss, an optional fraction, then nothing
// (only without a fraction), "Z" or a signed hhmm offset.
int GeneralizedTime(const uint8_t* s, int32_t n, TimeValue* out) {
  if (n < 14) return 0;
  TimeValue t;
  if (!X509_ParseTime(DER_TAG_GENERALIZED_TIME, s, 14, &t)) return 0;
  int32_t i = 14, ms = 0;
  const bool fraction = i < n && s[i] == '.';
  if (fraction) {
    i++;
    const int32_t first = i;
    while (i < n && s[i] != 'Z' && s[i] != '+' && s[i] != '-') {
      if (Digit(s[i]) < 0) return 0;
      i++;
    }
    if (i == first || i == n) return 0;
    int32_t scale = 100;
    // Keeps milliseconds and drops further digits: ".5" adds 500 and ".1234" adds 123.
    for (int32_t k = first; k < i && k < first + 3; k++, scale /= 10) ms += Digit(s[k]) * scale;
  }
  int32_t shift = 0;
  if (i == n) {
    if (fraction) return 0;
  } else if (s[i] == 'Z' && i + 1 == n) {
  } else if ((s[i] == '+' || s[i] == '-') && i + 5 == n) {
    const int32_t oh = Digit(s[i + 1]) * 10 + Digit(s[i + 2]);
    const int32_t om = Digit(s[i + 3]) * 10 + Digit(s[i + 4]);
    if (Digit(s[i + 1]) < 0 || Digit(s[i + 2]) < 0 || Digit(s[i + 3]) < 0 || Digit(s[i + 4]) < 0 ||
        oh > 23 || om > 59)
      return 0;
    // The offset is how far local time is ahead of UTC, so it is subtracted below. For 00:30 at
    // +0130 the total is 1800000 - 5400000 = -3600000, which becomes 82800000, or 23:00, on the
    // day before.
    shift = (oh * 60 + om) * 60000 * (s[i] == '-' ? -1 : 1);
  } else {
    return 0;
  }
  constexpr int32_t kMsPerDay = 86400000;
  int32_t total = t.milliseconds + ms - shift;
  while (total < 0) total += kMsPerDay, t.days--;
  while (total >= kMsPerDay) total -= kMsPerDay, t.days++;
  *out = {t.days, total};
  return 1;
}

}  // namespace

int Ber_ElementTime(const BerElement* e, TimeValue* out) {
  const uint8_t* p = Ber_ElementContents(e);
  // The template's tag is tested, not the tag in the input, so times behind an IMPLICIT tag are
  // read as well. A universal type other than UTCTime is parsed as GeneralizedTime text.
  if (!p || !e->type || e->type->kind != BER_UNIVERSAL) return 0;
  if (e->type->a == DER_TAG_UTC_TIME)
    return X509_ParseTime(DER_TAG_UTC_TIME, p, e->content_length, out);
  return GeneralizedTime(p, e->content_length, out);
}
