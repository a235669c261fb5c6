// The page store index file: the cursor over the collector's page chains,
// the resumable block writer and the reader.
#include "offline/archive/page_index.h"

#include <cstring>

namespace {

// Stores the word lowest byte first, whatever the host's byte order: 0x01020304 becomes 04 03 02
// 01. Get32 undoes it, and neither needs an aligned address.
void Put32(char* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = char(v >> (8 * i));
}

uint32_t Get32(const char* at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | uint8_t(at[i]);
  return v;
}

int32_t TextLength(StrBuf text) { return text ? Str_BufLength(text) : 0; }

// Must agree byte for byte with what WriteRecord emits: 16 bytes of lengths, 36 of fields, the
// URL, both texts and, with PCOPY_HAS_EXPIRY, 8 more. The sum is 64-bit so that long texts can't
// wrap it.
int64_t RecordSize(const StoredCopy* r) {
  return int64_t(PINDEX_RECORD_FIXED) + Str_AtomLength(Arch_StoredCopyUrl(r)) +
         TextLength(r->etag) + TextLength(r->last_modified) +
         ((r->flags & PCOPY_HAS_EXPIRY) ? PINDEX_EXPIRY : 0);
}

int64_t HeaderSize(const IndexCursor* cursor) { return 8 + int64_t(Str_AtomLength(cursor->block_path)); }

// Does no bounds check: the caller must first have found room for RecordSize(r) bytes. Returns the
// position just past the record.
char* WriteRecord(char* out, const StoredCopy* r) {
  StrAtom url = Arch_StoredCopyUrl(r);
  const int32_t url_length = Str_AtomLength(url);
  const int32_t etag = TextLength(r->etag);
  const int32_t modified = TextLength(r->last_modified);
  // Drops the low flags, such as PCOPY_MARKED. PCOPY_HAS_EXPIRY lies in the kept half, so this
  // test and the one in RecordSize agree.
  const uint32_t flags = r->flags & PCOPY_KEPT_IN_FILE;
  const uint32_t words[] = {uint32_t(RecordSize(r)), uint32_t(url_length), uint32_t(etag),
                            uint32_t(modified)};
  for (uint32_t w : words) Put32(out, w), out += 4;
  std::memcpy(out, Str_AtomText(url), size_t(url_length));
  out += url_length;
  const uint32_t fields[] = {flags,
                             r->group,
                             r->format,
                             uint32_t(r->start),
                             uint32_t(r->end),
                             uint32_t(r->date.days),
                             uint32_t(r->date.milliseconds),
                             uint32_t(r->status),
                             uint32_t(r->length)};
  for (uint32_t w : fields) Put32(out, w), out += 4;
  if (flags & PCOPY_HAS_EXPIRY) {
    Put32(out, uint32_t(r->expiry.days));
    Put32(out + 4, uint32_t(r->expiry.milliseconds));
    out += 8;
  }
  if (etag) std::memcpy(out, static_cast<const char*>(*r->etag), size_t(etag)), out += etag;
  if (modified)
    std::memcpy(out, static_cast<const char*>(*r->last_modified), size_t(modified)), out += modified;
  return out;
}

// Walks all records of the collector. Marked ones don't count, so a page marked for replacement
// doesn't block loading a new chain for the same file.
bool HoldsUnmarkedFile(PageCollector* c, StrAtom file) {
  for (CollectorUrl* u = c->first; u; u = u->next)
    for (StoredCopy* r = u->first; r; r = r->sibling)
      if (r->file == file && !(r->flags & PCOPY_MARKED)) return true;
  return false;
}

void DropBlockPath(IndexCursor* cursor) {
  if (cursor->block_path) Str_AtomRelease(cursor->block_path);
  cursor->block_path = nullptr;
}

}  // namespace

// Overwrites the fields without releasing anything, so a cursor already in use has to go through
// Arch_IndexCursorFree instead.
void Arch_IndexCursorInit(IndexCursor* cursor) { *cursor = IndexCursor{}; }

void Arch_IndexCursorFree(IndexCursor* cursor) {
  if (cursor->folder) Mem_FreeBuffer(cursor->folder);
  DropBlockPath(cursor);
  *cursor = IndexCursor{};
}

// Makes block paths relative to the folder: with "/a/" the path "/a/b.mht" becomes "b.mht". No
// separator is added or removed, so the folder must carry its own. When writing, call it after
// Arch_IndexNextChain, which drops the folder, and before the header goes out; when reading,
// before the header is read.
int Arch_IndexSetFolder(IndexCursor* cursor, const char* folder, int32_t length) {
  StrBuf next = folder ? Str_BufFromBytes(folder, length) : nullptr;
  if (folder && !next) return 0;
  if (cursor->folder) Mem_FreeBuffer(cursor->folder);
  cursor->folder = next;
  StrAtom path = cursor->block_path;
  const int32_t path_length = Str_AtomLength(path);
  if (path && length > 0 && path_length > length &&
      std::memcmp(Str_AtomText(path), folder, size_t(length)) == 0) {
    StrAtom rest = Str_AtomFromBytes(Str_AtomText(path) + length, path_length - length);
    // The new folder is already in place here; only the path keeps its old form.
    if (!rest) return 0;
    Str_AtomRelease(path);
    cursor->block_path = rest;
  }
  return 1;
}

// Finds the next unmarked chain head after cursor->first, or the first one when that is null. The
// old head is only compared by address; if it has left the collector, the walk ends with 0. The
// returned atom is the cursor's own reference, valid until the cursor drops its path.
StrAtom Arch_IndexNextChain(IndexCursor* cursor, PageCollector* c) {
  cursor->collector = c;
  bool passed = cursor->first == nullptr;
  StoredCopy* found = nullptr;
  for (CollectorUrl* u = c->first; u && !found; u = u->next) {
    for (StoredCopy* r = u->first; r && !found; r = r->sibling) {
      if (!passed) {
        passed = r == cursor->first;
        continue;
      }
      if (!r->previous && !(r->flags & PCOPY_MARKED)) found = r;
    }
  }
  cursor->first = cursor->current = found;
  cursor->state = PINDEX_HEADER_DUE;
  DropBlockPath(cursor);
  if (cursor->folder) Mem_FreeBuffer(cursor->folder);
  cursor->folder = nullptr;
  if (!found) return nullptr;
  cursor->block_path = found->file ? Str_AtomAddRef(found->file) : nullptr;
  cursor->group = found->group;
  return cursor->block_path;
}

// Writes one block in as many calls as the buffer needs: header, records, then a zero word. Header
// and records are not split across calls. Answers the bytes written, 0 once the block is done, or
// ARCH_ERR_MORE when not even the next item fits. The cursor holds a bare record pointer between
// calls, so the chain must stay unchanged until the block ends.
int32_t Arch_IndexWrite(PageCollector*, IndexCursor* cursor, char* buffer, int32_t size) {
  if (!cursor->first || cursor->state == PINDEX_BLOCK_DONE) return 0;
  // The reader rejects a path length below 1, so such a block could not be loaded again.
  if (Str_AtomLength(cursor->block_path) < 1) return -1;
  // Without a buffer the answer is the size of the whole block, however much has been written
  // already; the 4 is the closing zero word.
  if (!buffer) {
    int64_t total = HeaderSize(cursor) + 4;
    for (const StoredCopy* r = cursor->first; r; r = r->next) total += RecordSize(r);
    return total > 0x7FFFFFFF ? -1 : int32_t(total);
  }
  int64_t written = 0;
  if (cursor->state == PINDEX_HEADER_DUE) {
    if (HeaderSize(cursor) > size) return ARCH_ERR_MORE;
    std::memcpy(buffer, kIndexMagic, 4);
    Put32(buffer + 4, uint32_t(Str_AtomLength(cursor->block_path)));
    std::memcpy(buffer + 8, Str_AtomText(cursor->block_path),
                size_t(Str_AtomLength(cursor->block_path)));
    written = HeaderSize(cursor);
    cursor->state = PINDEX_IN_RECORDS;
    cursor->current = cursor->first;
    cursor->group = cursor->first->group;
  }
  while (cursor->current) {
    const StoredCopy* r = cursor->current;
    // The last record goes out together with the closing word: if it takes 100 bytes it needs 104,
    // and with 102 left it waits for the next call.
    const int64_t need = RecordSize(r) + (r->next ? 0 : 4);
    if (written + need > size) return written > 0 ? int32_t(written) : ARCH_ERR_MORE;
    char* end = WriteRecord(buffer + written, r);
    if (!r->next) {
      Put32(end, 0);
      cursor->state = PINDEX_BLOCK_DONE;
    }
    written += need;
    cursor->current = r->next;
  }
  return int32_t(written);
}

// Takes in whole items only and answers the bytes used; the caller passes the unused rest again
// with more data behind it. Answers ARCH_ERR_MORE if no item was complete, -1 for malformed data,
// -6 out of memory. Records stored before an error stay in the collector.
int32_t Arch_IndexRead(PageCollector* c, IndexCursor* cursor, const char* data, int32_t length) {
  cursor->collector = c;
  if (!data || length <= 0) return ARCH_ERR_MORE;
  int32_t used = 0;
  auto incomplete = [&]() { return used > 0 ? used : int32_t(ARCH_ERR_MORE); };
  while (used < length) {
    const char* at = data + used;
    const int32_t left = length - used;
    if (cursor->state != PINDEX_IN_RECORDS) {
      if (left < 4) return incomplete();
      const bool magic = std::memcmp(at, kIndexMagic, 4) == 0;
      // Without the magic, the same four bytes are already the path length, and the block's
      // records have the shorter version 0 layout.
      const int32_t skip = magic ? 4 : 0;
      if (left < skip + 4) return incomplete();
      const auto path_length = int32_t(Get32(at + skip));
      if (path_length < 1) return -1;
      if (int64_t(left) < int64_t(skip) + 4 + path_length) return incomplete();
      StrBuf path = cursor->folder ? Str_BufDuplicate(cursor->folder) : Str_BufFromCStr("");
      if (!path || !Str_BufAppendBytes(path, at + skip + 4, path_length)) {
        if (path) Mem_FreeBuffer(path);
        return -6;
      }
      StrAtom atom = Str_AtomFromBuf(path);
      Mem_FreeBuffer(path);
      if (!atom) return -6;
      DropBlockPath(cursor);
      cursor->block_path = atom;
      cursor->version = magic ? 1 : 0;
      cursor->state = PINDEX_IN_RECORDS;
      cursor->current = nullptr;
      used += skip + 4 + path_length;
      continue;
    }
    if (left < 4) return incomplete();
    const auto first_word = int32_t(Get32(at));
    // A zero word closes the block; another header may follow directly, so one index can hold many
    // chains.
    if (first_word == 0) {
      DropBlockPath(cursor);
      cursor->state = PINDEX_HEADER_DUE;
      cursor->current = nullptr;
      used += 4;
      continue;
    }
    if (first_word < 0) return -1;
    StoredCopy image;
    // Release is 0 because the image is still uninitialised and has nothing to free.
    Arch_ClearStoredCopy(c, &image, 0);
    image.owner = nullptr;
    image.sibling = nullptr;
    const char* url = nullptr;
    int32_t url_length = 0, etag_length = 0, modified_length = 0;
    int64_t record = 0;
    const char* p = nullptr;
    if (cursor->version == 1) {
      if (left < 16) return incomplete();
      url_length = int32_t(Get32(at + 4));
      etag_length = int32_t(Get32(at + 8));
      modified_length = int32_t(Get32(at + 12));
      if (url_length < 1 || etag_length < 0 || modified_length < 0) return -1;
      const int64_t plain = int64_t(PINDEX_RECORD_FIXED) + url_length + etag_length + modified_length;
      // Checked before waiting for the rest, so a bad size fails at once instead of asking for
      // more data. A 20-byte URL and 5-byte etag allow 77 bytes, or 85 with an expiry; the flags
      // decide between the two below.
      if (first_word != plain && first_word != plain + PINDEX_EXPIRY) return -1;
      record = first_word;
      if (left < record) return incomplete();
      url = at + 16;
      p = url + url_length;
      image.flags = Get32(p) & PCOPY_KEPT_IN_FILE;
      if (record != plain + ((image.flags & PCOPY_HAS_EXPIRY) ? PINDEX_EXPIRY : 0)) return -1;
      image.group = Get32(p + 4);
      image.format = Get32(p + 8);
      image.start = int32_t(Get32(p + 12));
      image.end = int32_t(Get32(p + 16));
      image.date = {int32_t(Get32(p + 20)), int32_t(Get32(p + 24))};
      image.status = int32_t(Get32(p + 28));
      image.length = int32_t(Get32(p + 32));
      p += 36;
      if (image.flags & PCOPY_HAS_EXPIRY) {
        image.expiry = {int32_t(Get32(p)), int32_t(Get32(p + 4))};
        p += 8;
      }
    } else {
      // In version 0 the first word is the URL length, and six fields follow: a 30-byte URL makes
      // a 58-byte record. Flags, status, length and texts keep their cleared values.
      url_length = first_word;
      record = int64_t(4) + url_length + 24;
      if (left < record) return incomplete();
      url = at + 4;
      p = url + url_length;
      image.group = Get32(p);
      image.format = Get32(p + 4);
      image.start = int32_t(Get32(p + 8));
      image.end = int32_t(Get32(p + 12));
      image.date = {int32_t(Get32(p + 16)), int32_t(Get32(p + 20))};
      p += 24;
    }
    // Only the first record is tested against the collector, since later ones would find their own
    // chain there. The rest must repeat its group.
    if (!cursor->current) {
      if (HoldsUnmarkedFile(c, cursor->block_path)) return -1;
      cursor->group = image.group;
    } else if (image.group != cursor->group) {
      return -1;
    }
    // Borrows the cursor's reference. The file stores no links, so the chain order comes from the
    // order of the records.
    image.file = cursor->block_path;
    image.previous = cursor->current;
    StrAtom url_atom = Str_AtomFromBytes(url, url_length);
    if (etag_length) image.etag = Str_BufFromBytes(p, etag_length);
    if (modified_length) image.last_modified = Str_BufFromBytes(p + etag_length, modified_length);
    StoredCopy* made = nullptr;
    // A null text is a failure only when its length is not zero.
    if (url_atom && (!etag_length || image.etag) && (!modified_length || image.last_modified))
      made = Arch_CollectorPutRecord(c, url_atom, &image, 1);
    if (url_atom) Str_AtomRelease(url_atom);
    if (image.etag) Mem_FreeBuffer(image.etag);
    if (image.last_modified) Mem_FreeBuffer(image.last_modified);
    if (!made) return -6;
    cursor->current = made;
    used += int32_t(record);
  }
  return used;
}
