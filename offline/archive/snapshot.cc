// The page snapshot stream: the resumable writer and reader.
#include <cstring>

#include "offline/archive/archive.h"

namespace {

// Moves a resource archive to and from one byte stream: a 12-byte header, then for each resource a
// fixed block of words, followed, except in a back-reference, by its URL, alias, header block,
// body and certificates. Writer and reader step through the same states: 0 the stream header, 1
// the fixed block, 2 to 6 the five fields, 7 the end. State, resource index and position within a
// field live in the context, so a field may be cut at any byte and the next call goes on from
// there. A caller repeats the call until it answers 0 or an error.
const char kMagic[] = "QZ32PS00";
// The older layout has no alias length, flags or expiry words in its fixed block. Only the reader
// knows it; the writer puts out the current magic even for a context read from an older stream.
const char kMagicFirst[] = "QZ30PS00";

void PutWord(uint8_t* p, int32_t value) {
  const auto v = uint32_t(value);
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

// Each byte is widened to unsigned before the shift, because a byte of 0x80 or more moved up by 24
// as an int would run into the sign bit. The bytes E8 03 00 00 give 1000.
int32_t GetWord(const uint8_t* p) {
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                 uint32_t(p[3]) << 24);
}

// The variable part of a resource in state 2..6: its bytes (locked while
// copied) and length.
struct Field {
  MemHandle handle = nullptr;  // locked buffer, or null
  const char* bytes = nullptr;
  int64_t length = 0;
};

// Picks the field by stream state. Its tests for an absent part have to match those in FixedHeader
// and ResourceSize, or the announced lengths, the measured size and the bytes written would
// disagree. A handle it locks is left for the caller to unlock.
Field FieldOf(ArchiveContext* c, ArchiveResource* r, int32_t state) {
  Field f;
  switch (state) {
    case 2:
      f.bytes = Str_AtomText(r->url);
      f.length = Str_AtomLength(r->url);
      break;
    case 3: {
      StrAtom alias = Arch_AliasOf(&c->aliases, r->url);
      f.bytes = Str_AtomText(alias);
      f.length = alias ? Str_AtomLength(alias) : 0;
      break;
    }
    case 4:
      if (r->header_block) {
        f.bytes = static_cast<const char*>(*r->header_block);
        f.length = Str_BufLength(r->header_block);
      }
      break;
    case 5:
      if (r->body && r->body_length > 0) {
        f.handle = r->body;
        f.bytes = static_cast<const char*>(Mem_LockBuffer(r->body));
        f.length = r->body_length;
      }
      break;
    case 6:
      if (r->certs) {
        f.handle = r->certs;
        f.bytes = static_cast<const char*>(Mem_LockBuffer(r->certs));
        f.length = r->cert_length;
      }
      break;
    default:
      break;
  }
  return f;
}

// Fills 13 words, 52 bytes. The reader takes them from the same offsets, so a word moved here has
// to move there too.
void FixedHeader(ArchiveContext* c, ArchiveResource* r, uint8_t* out) {
  StrAtom alias = Arch_AliasOf(&c->aliases, r->url);
  PutWord(out + 0, r->type);
  PutWord(out + 4, Str_AtomLength(r->url));
  PutWord(out + 8, alias ? Str_AtomLength(alias) : 0);
  PutWord(out + 12, r->header_block ? Str_BufLength(r->header_block) : 0);
  PutWord(out + 16, r->body && r->body_length > 0 ? r->body_length : 0);
  PutWord(out + 20, r->content_length);
  PutWord(out + 24, r->certs ? r->cert_length : 0);
  PutWord(out + 28, r->date.days);
  PutWord(out + 32, r->date.milliseconds);
  PutWord(out + 36, int32_t(r->flags));
  PutWord(out + 40, r->expiry_kind);
  PutWord(out + 44, r->expiry.days);
  PutWord(out + 48, r->expiry.milliseconds);
}

// Summed in 64 bits because several large lengths together can pass the 32-bit range. A 9-byte URL
// with a 3-byte body and nothing else gives 52 + 9 + 3 = 64.
int64_t ResourceSize(ArchiveContext* c, ArchiveResource* r) {
  StrAtom alias = Arch_AliasOf(&c->aliases, r->url);
  return ARCH_RESOURCE_HEADER + int64_t(Str_AtomLength(r->url)) +
         (r->header_block ? Str_BufLength(r->header_block) : 0) +
         (r->body && r->body_length > 0 ? r->body_length : 0) +
         (alias ? Str_AtomLength(alias) : 0) + (r->certs ? r->cert_length : 0);
}

}  // namespace

int32_t Arch_WriteSnapshot(ArchiveContext* c, char* buffer, int32_t size) {
  c->format = (c->format & 0xFFFF0000u) | ARCH_FORMAT_SNAPSHOT;
  // Measuring leaves state, index and offset alone, so it can come just before a write. A total
  // beyond the 32-bit range is refused because the answer could not hold it.
  if (!buffer) {
    int64_t total = ARCH_SNAPSHOT_HEADER;
    for (int32_t i = 0; i < c->count; ++i) total += ResourceSize(c, &c->resources[i]);
    return total > 0x7FFFFFFF ? ARCH_ERR_MALFORMED : int32_t(total);
  }
  int32_t written = 0;
  for (;;) {
    switch (c->state) {
      case 0: {
        if (size < ARCH_SNAPSHOT_HEADER) return ARCH_ERR_MALFORMED;
        std::memcpy(buffer, kMagic, 8);
        PutWord(reinterpret_cast<uint8_t*>(buffer) + 8, c->count);
        written = ARCH_SNAPSHOT_HEADER;
        c->stream_offset += written;
        c->index = 0;
        Arch_SetStreamState(c, c->count > 0 ? 1 : 7);
        break;
      }
      case 1: {
        // The fixed block is written whole or not at all. A 60-byte buffer has 48 bytes left after
        // the stream header, so 12 is answered first and the block goes into the next buffer; only
        // a buffer that is too small while still empty is an error.
        if (size - written < ARCH_RESOURCE_HEADER) return written > 0 ? written : ARCH_ERR_MALFORMED;
        ArchiveResource* r = &c->resources[c->index];
        if (c->resource_start == -1) c->resource_start = c->stream_offset;
        FixedHeader(c, r, reinterpret_cast<uint8_t*>(buffer) + written);
        written += ARCH_RESOURCE_HEADER;
        c->stream_offset += ARCH_RESOURCE_HEADER;
        Arch_SetStreamState(c, 2);
        break;
      }
      case 2:
      case 3:
      case 4:
      case 5:
      case 6: {
        ArchiveResource* r = &c->resources[c->index];
        Field f = FieldOf(c, r, c->state);
        // Of a 3000-byte body with room for 40, 40 bytes are copied and the next call starts at
        // position 40. Bytes remain only when the buffer is full; a finished or empty field passes
        // to the next state within the same call.
        const int64_t left = f.length - c->position;
        const int64_t room = size - written;
        const int32_t n = int32_t(left < room ? left : room);
        if (n > 0) std::memcpy(buffer + written, f.bytes + c->position, size_t(n));
        // Comes before any return, so no lock is held between calls.
        if (f.handle) Mem_UnlockBuffer(f.handle);
        written += n;
        c->position += n;
        c->stream_offset += n;
        if (c->position < f.length) return written;
        if (c->state < 6) {
          Arch_SetStreamState(c, c->state + 1);
          break;
        }
        c->resource_end = c->stream_offset;
        Arch_NotifyResourceDone(c, r);
        ++c->index;
        Arch_SetStreamState(c, c->index < c->count ? 1 : 7);
        // The call ends with the resource even if room is left, so a large buffer still takes one
        // call per resource and one more for the final 0.
        return written;
      }
      case 7:
        // Since 0 means complete, bytes already written are answered first. The end takes a call
        // of its own, which puts the state back to 0 so that the context can be written again.
        if (written > 0) return written;
        Arch_NotifyResourceDone(c, nullptr);
        Arch_SetStreamState(c, 0);
        return 0;
      default:
        return ARCH_ERR_MALFORMED;
    }
  }
}

namespace {

// Gathers up to `want` bytes of a field into the context's gather buffer;
// answers the bytes taken from data.
int32_t Gather(ArchiveContext* c, const char* data, int32_t length, int32_t want, bool* ok) {
  *ok = true;
  // Takes no more than the field still lacks, so the bytes behind it stay for the next state.
  const int32_t n = want - c->gather_fill < length ? want - c->gather_fill : length;
  if (n <= 0) return 0;
  if (c->gather_fill + n > c->gather_capacity) {
    // The buffer grows with the bytes that arrived, never with what a
    // length field claims.
    int32_t capacity = c->gather_capacity ? c->gather_capacity : 64;
    while (capacity < c->gather_fill + n) capacity = capacity > 0x3FFFFFFF ? want : capacity * 2;
    // Doubling from 64 can overshoot: 100 bytes arriving at once for a 100-byte field lead to 128,
    // cut back here to 100. The new bytes still fit, as fill plus n is at most want.
    if (capacity > want) capacity = want;
    char* bigger = static_cast<char*>(Mem_Realloc(c->gather, capacity));
    if (!bigger) {
      *ok = false;
      return 0;
    }
    c->gather = bigger;
    c->gather_capacity = capacity;
  }
  std::memcpy(c->gather + c->gather_fill, data, size_t(n));
  c->gather_fill += n;
  return n;
}

// A back-reference: resource `index` copies the earlier one.
int32_t CopyResource(ArchiveContext* c, int32_t from) {
  ArchiveResource* src = &c->resources[from];
  ArchiveResource* dst = &c->resources[c->index];
  *dst = *src;
  // The struct copy duplicated pointers, not what they own. The URL needs a reference of its own,
  // and the buffers are cleared before anything can fail, so that an early return does not leave
  // two resources naming the same buffer.
  dst->url = src->url ? Str_AtomAddRef(src->url) : nullptr;
  dst->header_block = nullptr;
  dst->header_owned = 0;
  dst->body = nullptr;
  dst->certs = nullptr;
  if (src->header_block) {
    dst->header_block = Str_BufDuplicate(src->header_block);
    if (!dst->header_block) return ARCH_ERR_NO_MEMORY;
    dst->header_owned = 1;
  }
  // A missing source counts as success and leaves the target null; false means that memory ran
  // out.
  auto copy = [](MemHandle from_handle, int32_t n, MemHandle* to) {
    if (!from_handle) return true;
    *to = Mem_NewBuffer(n);
    if (!*to) return false;
    std::memcpy(Mem_LockBuffer(*to), Mem_LockBuffer(from_handle), size_t(n));
    Mem_UnlockBuffer(from_handle);
    Mem_UnlockBuffer(*to);
    return true;
  };
  if (!copy(src->body, src->body_length > 0 ? src->body_length : 0, &dst->body) ||
      !copy(src->certs, src->cert_length, &dst->certs))
    return ARCH_ERR_NO_MEMORY;
  return 0;
}

// Sends no notification, so a caller that completes a full resource notifies first, while the
// index still names it.
void NextResource(ArchiveContext* c) {
  ++c->index;
  Arch_SetStreamState(c, c->index < c->count ? 1 : 7);
}

}  // namespace

int32_t Arch_ReadSnapshot(ArchiveContext* c, const char* data, int32_t length) {
  // State 0 returns as soon as it has set the version, so the states that use this value run in a
  // later call, which reads it anew.
  const bool first_version = (c->format & 0xFFFF0000u) == 0;
  int32_t used = 0;
  for (;;) {
    const char* p = data + used;
    const int32_t left = length - used;
    switch (c->state) {
      case 0: {
        if (left < ARCH_SNAPSHOT_HEADER) return used > 0 ? used : ARCH_ERR_MORE;
        if (std::memcmp(p, kMagic, 8) == 0) {
          Arch_SetFormatVersion(c, ARCH_FORMAT_CURRENT_VERSION);
        } else if (std::memcmp(p, kMagicFirst, 8) == 0) {
          Arch_SetFormatVersion(c, 0);
        } else {
          return ARCH_ERR_MALFORMED;
        }
        c->count = GetWord(reinterpret_cast<const uint8_t*>(p) + 8);
        // Tested before Arch_BeginResources, so a count outside the range does not reach it. Each
        // failure puts the count back to 0, and loops over the resources then find none.
        if (c->count < 1 || c->count > ARCH_MAX_RESOURCES) {
          c->count = 0;
          return ARCH_ERR_COUNT;
        }
        if (!Arch_BeginResources(c)) {
          c->count = 0;
          return ARCH_ERR_NO_MEMORY;
        }
        used += ARCH_SNAPSHOT_HEADER;
        c->stream_offset += ARCH_SNAPSHOT_HEADER;
        c->fixed_fill = 0;
        return used;
      }
      case 1: {
        const bool v0 = (c->format & 0xFFFF0000u) == 0;
        const int32_t want = v0 ? ARCH_RESOURCE_HEADER_V0 : ARCH_RESOURCE_HEADER;
        if (left <= 0) return used > 0 ? used : ARCH_ERR_MORE;
        // Taken only while the block is still empty, so a block that arrives in pieces keeps the
        // offset of its first byte.
        if (c->fixed_fill == 0 && c->resource_start == -1) c->resource_start = c->stream_offset;
        const int32_t n = want - c->fixed_fill < left ? want - c->fixed_fill : left;
        std::memcpy(c->fixed + c->fixed_fill, p, size_t(n));
        c->fixed_fill += n;
        used += n;
        c->stream_offset += n;
        if (c->fixed_fill < want) return used;
        c->fixed_fill = 0;
        const uint8_t* h = c->fixed;
        ArchiveResource* r = &c->resources[c->index];
        const int32_t type = GetWord(h);
        // Decided before the length words are looked at, because a back-reference may have 0 as
        // its URL length and no field bytes follow it.
        if (type <= -1000) {
          // A copy of an earlier resource; a reference to this one or a
          // later one names nothing yet.
          const int64_t from = -1000 - int64_t(type);
          // Type -1000 names resource 0 and -1001 names resource 1. At index 2 a -1001 copies
          // resource 1; at index 1 it is refused.
          if (from >= c->index) return ARCH_ERR_BAD_REFERENCE;
          if (!c->index_only) {
            const int32_t result = CopyResource(c, int32_t(from));
            if (result != 0) return result;
          }
          // The start offset is dropped because the next block records its own only when it finds
          // -1 here.
          c->resource_start = -1;
          NextResource(c);
          return used;
        }
        r->type = type;
        r->url_length = GetWord(h + 4);
        int32_t alias = 0;
        // Without the alias length, the words after the URL length sit 4 bytes earlier. Flags and
        // expiry are not set on this path.
        if (v0) {
          r->header_length = GetWord(h + 8);
          r->body_length = GetWord(h + 12);
          r->content_length = GetWord(h + 16);
          r->cert_length = GetWord(h + 20);
          r->date = {GetWord(h + 24), GetWord(h + 28)};
        } else {
          alias = GetWord(h + 8);
          r->header_length = GetWord(h + 12);
          r->body_length = GetWord(h + 16);
          r->content_length = GetWord(h + 20);
          r->cert_length = GetWord(h + 24);
          r->date = {GetWord(h + 28), GetWord(h + 32)};
          r->flags = uint32_t(GetWord(h + 36));
          r->expiry_kind = GetWord(h + 40);
          r->expiry = {GetWord(h + 44), GetWord(h + 48)};
        }
        // The content length is left out of the test, since it can be -1 and no field is delimited
        // by it.
        if (r->url_length < 1 || alias < 0 || r->header_length < 0 || r->body_length < 0 ||
            r->cert_length < 0)
          return ARCH_ERR_MALFORMED;
        c->alias_length = alias;
        c->gather_fill = 0;
        Arch_SetStreamState(c, 2);
        break;
      }
      case 2:
      case 3:
      case 4: {
        ArchiveResource* r = &c->resources[c->index];
        if (c->state == 3 && first_version) {
          Arch_SetStreamState(c, 4);
          break;
        }
        const int32_t want = c->state == 2   ? r->url_length
                             : c->state == 3 ? c->alias_length
                                             : r->header_length;
        bool ok = true;
        // Text fields are collected whole first, because atoms and string buffers are made from
        // contiguous bytes while the input may split them anywhere.
        const int32_t n = Gather(c, p, left, want, &ok);
        if (!ok) return ARCH_ERR_NO_MEMORY;
        used += n;
        c->stream_offset += n;
        // Gathered bytes count as consumed even though the field is unfinished. A call that took
        // none answers ARCH_ERR_MORE, as 0 would mean the end.
        if (c->gather_fill < want) return used > 0 ? used : ARCH_ERR_MORE;
        if (c->state == 2) {
          r->url = Str_AtomFromBytes(c->gather, want);
          if (!r->url) return ARCH_ERR_NO_MEMORY;
        } else if (c->state == 3 && want > 0) {
          StrAtom a = Str_AtomFromBytes(c->gather, want);
          if (!a) return ARCH_ERR_NO_MEMORY;
          const int added = Arch_AliasAdd(&c->aliases, r->url, a, ARCH_ALIAS_REQUESTED);
          // Released before the result is tested, so the local reference is given up on both
          // paths.
          Str_AtomRelease(a);
          if (!added) return ARCH_ERR_NO_MEMORY;
        } else if (c->state == 4 && want > 0) {
          r->header_block = Str_BufFromBytes(c->gather, want);
          if (!r->header_block) return ARCH_ERR_NO_MEMORY;
          r->header_owned = 1;
        }
        c->gather_fill = 0;
        Arch_SetStreamState(c, c->state + 1);
        break;
      }
      case 5:
      case 6: {
        ArchiveResource* r = &c->resources[c->index];
        const int32_t want = c->state == 5 ? r->body_length : r->cert_length;
        MemHandle* target = c->state == 5 ? &r->body : &r->certs;
        const int64_t rest = want - c->position;
        const int32_t n = int32_t(rest < left ? rest : left);
        // With index_only the bytes are counted and passed over: the handle stays null while the
        // resource keeps its length.
        if (n > 0 && !c->index_only) {
          // Grown with the bytes that came, so a forged length reserves
          // nothing it does not receive.
          const int32_t needed = int32_t(c->position) + n;
          if (!*target) {
            const int32_t first = needed > 4096 ? needed : 4096;
            *target = Mem_NewBuffer(first < want ? first : want);
            if (!*target) return ARCH_ERR_NO_MEMORY;
          }
          const int32_t size_now = Mem_BufferSize(*target);
          if (size_now < needed) {
            const int64_t doubled = int64_t(size_now) * 2;
            // With 10000 bytes wanted, a 4096-byte buffer that must hold 4200 grows to 8192, and
            // the next growth stops at 10000. A piece that needs more than the doubled size sets
            // the size itself.
            const int32_t grown = int32_t(doubled > want ? want : doubled < needed ? needed : doubled);
            if (!Mem_ResizeBuffer(*target, grown)) return ARCH_ERR_NO_MEMORY;
          }
          std::memcpy(static_cast<char*>(Mem_LockBuffer(*target)) + c->position, p, size_t(n));
          Mem_UnlockBuffer(*target);
        }
        used += n < 0 ? 0 : n;
        c->position += n < 0 ? 0 : n;
        c->stream_offset += n < 0 ? 0 : n;
        if (c->position < want) return used > 0 ? used : ARCH_ERR_MORE;
        // An empty body still gets a buffer of length 0, whereas certificates of length 0 stay
        // null.
        if (c->state == 5 && want == 0 && !c->index_only) {
          r->body = Mem_NewBuffer(0);
          if (!r->body) return ARCH_ERR_NO_MEMORY;
        }
        if (c->state == 5) {
          Arch_SetStreamState(c, 6);
          break;
        }
        c->resource_end = c->stream_offset;
        Arch_NotifyResourceDone(c, r);
        NextResource(c);
        return used;
      }
      case 7:
        // Needs no input, so the closing call also works with an empty piece.
        if (used > 0) return used;
        Arch_NotifyResourceDone(c, nullptr);
        Arch_SetStreamState(c, 0);
        return 0;
      default:
        return ARCH_ERR_MALFORMED;
    }
  }
}
