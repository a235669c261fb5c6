// The chunk file: load, save, checksum check, text export, and the small
// buffered file layer the store's callbacks default to.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "offline/regstore/regstore.h"
#include "offline/regstore/regstore_internal.h"
#include "port/files.h"

namespace {

// Sizes both buffers and also decides when they are bypassed: a read still short after draining
// the buffer goes straight to the platform if it asked for 1024 bytes or more, and a write does so
// above 1024.
constexpr int32_t kBufferSize = 1024;   // file layer buffer
constexpr int32_t kHeader = 4;          // chunk letter + 24-bit length
constexpr int32_t kSumBlock = 256;      // checksum read block
constexpr int32_t kPadBlock = 64;       // zero padding written per call
// Bounds how far Reader::Bytes grows its vector ahead of the data. A chunk header can claim up to
// 0xFFFFFF bytes, so memory follows what was really read, not the claim.
constexpr int32_t kReadBlock = 65536;   // chunk content read per step
constexpr char kNewSuffix[] = ".new";   // a save is written here first

enum RegFileKind : int32_t {
  REG_FILE_PLAIN = 0,
  REG_FILE_READER = 1,
  REG_FILE_WRITER = 2,
};

}  // namespace

// State of one open file. The kind is fixed at open and decides which calls work: a reader refuses
// writes, a writer refuses reads, and a plain file goes to the platform unbuffered.
struct RegFile {
  int32_t kind = REG_FILE_PLAIN;  // RegFileKind
  PortFile handle = PORT_INVALID_FILE;
  int32_t changed = 0;    // writer: the buffer holds unwritten bytes
  int32_t position = -1;  // reader: next unread buffer byte; -1 empty
  int32_t count = -1;     // bytes in the buffer; -1 empty
  uint8_t buffer[kBufferSize];
};

namespace {

// ---- File layer helpers ----

void EmptyBuffer(RegFile* f) {
  f->position = -1;
  f->count = -1;
  f->changed = 0;
}

// Turns the empty mark -1 into 0, so the result can serve as an offset or be added to a length.
int32_t Buffered(const RegFile* f) {
  return f->count < 0 ? 0 : f->count;
}

// Reads until n bytes came or the file ended; -1 when nothing came and the
// platform failed.
int32_t ReadFully(PortFile handle, uint8_t* bytes, int32_t n) {
  int32_t done = 0;
  while (done < n) {
    int32_t got = Port_FileRead(handle, bytes + done, n - done);
    // An error after some bytes arrived is reported as a short count, not as -1. With 300 of 1024
    // bytes read before the failure the caller gets 300, and callers that need an exact length see
    // the mismatch.
    if (got < 0) return done ? done : -1;
    if (got == 0) break;
    done += got;
  }
  return done;
}

bool WriteFully(PortFile handle, const uint8_t* bytes, int32_t n) {
  int32_t done = 0;
  while (done < n) {
    int32_t put = Port_FileWrite(handle, bytes + done, n - done);
    // Zero bytes written counts as failure too; otherwise a platform call that makes no progress
    // would keep this loop running forever.
    if (put <= 0) return false;
    done += put;
  }
  return true;
}

// The buffer is emptied even when the write fails, so those bytes are gone and a later flush finds
// nothing to do. The false result is the one sign of the loss, which is why Sink keeps its own
// failed flag.
bool FlushWriter(RegFile* f) {
  int32_t n = Buffered(f);
  bool ok = n == 0 || WriteFully(f->handle, f->buffer, n);
  EmptyBuffer(f);
  return ok;
}

// Takes up to n bytes out of a reader's buffer.
int32_t TakeBuffered(RegFile* f, uint8_t* bytes, int32_t n) {
  if (f->position < 0 || f->position >= f->count) return 0;
  int32_t take = f->count - f->position;
  if (take > n) take = n;
  memcpy(bytes, f->buffer + f->position, size_t(take));
  f->position += take;
  // Draining the last byte marks the buffer empty, and Store_RegFileRead counts on that when it
  // refills from offset 0.
  if (f->position >= f->count) EmptyBuffer(f);
  return take;
}

// ---- Checksum: RFC 1071 over a byte stream cut anywhere ----

struct Checksum {
  // Kept below 0x80000000 between words, so adding one more word of at most 0xFFFF cannot overflow
  // 32 bits.
  uint32_t sum = 0;   // 16-bit words added, carries folded lazily
  bool odd = false;   // the last byte added sat at an even offset
  uint8_t high = 0;   // that byte

  void Add(const uint8_t* bytes, int32_t n) {
    // The odd flag and the held byte survive between calls, so the result does not depend on how
    // the stream is cut: adding 3 bytes and then 5 gives the same sum as adding 8 at once.
    for (int32_t i = 0; i < n; ++i) {
      if (odd) {
        sum += uint32_t(high) << 8 | bytes[i];
        if (sum & 0x80000000u) sum = (sum & 0xFFFF) + (sum >> 16);
      } else {
        high = bytes[i];
      }
      odd = !odd;
    }
  }
  uint16_t Folded() const {
    // A byte left without a partner counts as the high half of a word with a zero low half: 01 02
    // 03 sums to 0x0102 + 0x0300 = 0x0402. The state is not changed, so more bytes can be added
    // afterwards.
    uint32_t s = sum + (odd ? uint32_t(high) << 8 : 0);
    while (s >> 16) s = (s & 0xFFFF) + (s >> 16);
    return uint16_t(s);
  }
  // The stored value is the complement of the sum of all other words, so an intact stream folds to
  // 0xFFFF. For example 0x1234 plus its complement 0xEDCB is 0xFFFF. Zero comes only from input
  // that is all zeros.
  bool Holds() const {
    uint16_t s = Folded();
    return s == 0xFFFF || s == 0;
  }
};

// Length bits above the low 24 are dropped without notice, so the size has to be checked before
// writing begins; Store_SaveRegStore does this once for the whole tree. A length of 0x012345
// becomes the bytes 01 23 45.
void PutHeader(uint8_t* out, char letter, uint32_t length) {
  out[0] = uint8_t(letter);
  out[1] = uint8_t(length >> 16);
  out[2] = uint8_t(length >> 8);
  out[3] = uint8_t(length);
}

// The result lies between 0 and 0xFFFFFF, never negative, so callers need to compare it only with
// an upper limit.
int32_t HeaderLength(const uint8_t* h) {
  return int32_t(uint32_t(h[1]) << 16 | uint32_t(h[2]) << 8 | h[3]);
}

// Rounds up to a multiple of 4: 0 stays 0, 5 gives 8, 8 stays 8. The 64-bit argument keeps the
// addition from overflowing.
int32_t Padded(int64_t n) {
  return int32_t((n + 3) & ~int64_t(3));
}

// ---- Writing ----

// Where the writer's bytes go: into the checksum only, or to the file.
struct Sink {
  RegStore* store;
  RegFile* file = nullptr;  // null: only summed
  // Filled by a pass without a file and then read by the pass that writes one, so both passes must
  // use the same Sink.
  Checksum sum;
  bool failed = false;

  // Once a write has failed or come up short, later calls do nothing. Writers can therefore run to
  // the end and the caller checks the flag once.
  void Put(const void* bytes, int32_t n) {
    if (failed || n <= 0) return;
    if (!file) {
      sum.Add(static_cast<const uint8_t*>(bytes), n);
      return;
    }
    if (store->files.write(file, static_cast<const uint8_t*>(bytes), n) != n) failed = true;
  }
  void Header(char letter, int32_t length) {
    uint8_t h[kHeader];
    PutHeader(h, letter, uint32_t(length));
    Put(h, kHeader);
  }
  void Text(const std::string& text) {
    int32_t length = Reg_NameChunkSize(int32_t(text.size())) - kHeader;
    Header('s', length);
    Put(text.data(), int32_t(text.size()));
    // These zeros are the terminating NUL and the padding together: "abc" needs 1 to fill 4 bytes,
    // "abcd" needs 4 to fill 8.
    Zeros(length - int32_t(text.size()));
  }
  void Zeros(int32_t n) {
    static const uint8_t zeros[kPadBlock] = {};
    while (n > 0) {
      int32_t step = n < kPadBlock ? n : kPadBlock;
      Put(zeros, step);
      n -= step;
    }
  }
};

void WriteValue(Sink& out, const RegValue* v) {
  // The header goes out before the content, so the size kept in the value must already match what
  // the switch below writes. A size out of step would make the file unreadable to LoadChunks.
  out.Header('K', v->size);
  out.Text(v->name);
  switch (v->type) {
    case REG_TYPE_DWORD: {
      out.Header('i', 4);
      uint8_t number[4] = {uint8_t(v->number >> 24), uint8_t(v->number >> 16),
                           uint8_t(v->number >> 8), uint8_t(v->number)};
      out.Put(number, 4);
      break;
    }
    case REG_TYPE_STRING:
      out.Text(v->text);
      break;
    case REG_TYPE_BINARY: {
      int32_t n = int32_t(v->bytes.size());
      // The header carries the padded length and the true one is not stored: 5 bytes are written
      // as length 8 with 3 zeros, and load as 8 bytes.
      out.Header('b', Padded(n));
      out.Put(v->bytes.data(), n);
      out.Zeros(Padded(n) - n);
      break;
    }
    case REG_TYPE_MULTI: {
      // The 'm' length is what remains of the 'K' content after the name chunk and the 'm' header.
      // With a name chunk of 8 and two strings of 8 each, the size is 36, and 36 - 8 - 4 = 24
      // covers the count chunk (8) and the strings (16).
      out.Header('m', v->size - Reg_NameChunkSize(int32_t(v->name.size())) - kHeader);
      out.Header('i', 4);
      uint32_t n = uint32_t(v->strings.size());
      uint8_t count[4] = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
      out.Put(count, 4);
      for (const std::string& s : v->strings) out.Text(s);
      break;
    }
  }
}

// The next key in pre-order below the root: first child, else the next
// sibling of the key or of its nearest ancestor that has one.
const RegKey* NextKey(const RegKey* key, const RegKey* root) {
  if (key->child) return key->child;
  // Climbing stops at the root without looking at its siblings. For a root with children A and C,
  // where A has a child B, the walk gives A, B, C: B has no sibling, so the loop climbs to A and
  // takes its next.
  for (; key && key != root; key = key->parent)
    if (key->next) return key->next;
  return nullptr;
}

// Runs twice for a store with a checksum, first to sum and then to write. Both passes must emit
// the same bytes apart from the checksum value, so nothing may change the tree or minimum_size
// between them.
void WriteFile(Sink& out, const RegStore* store, int32_t minimum_size) {
  const RegKey* root = &store->root;
  int32_t length = root->size + (store->checksum ? kHeader : 0);
  out.Header('P', length);
  if (store->checksum) {
    uint8_t c[kHeader] = {'C', 0, 0, 0};
    // In the summing pass the value bytes stay zero and add nothing. They sit at file offsets 6
    // and 7, a whole 16-bit word, so putting the complement there in the second pass brings the
    // total to 0xFFFF.
    if (out.file) {
      uint16_t value = uint16_t(~out.sum.Folded());
      c[2] = uint8_t(value >> 8);
      c[3] = uint8_t(value);
    }
    out.Put(c, kHeader);
  }
  // No end marks are needed: a key's size covers its name, values and children, and pre-order
  // places all of these directly after its header.
  for (const RegKey* k = root->child; k; k = NextKey(k, root)) {
    out.Header('S', k->size);
    out.Text(k->name);
    for (const RegValue* v = k->values; v; v = v->next) WriteValue(out, v);
  }
  int32_t written = length + kHeader;
  // The filler lies beyond the 'P' length, so loading never parses it, and being zero it leaves
  // the checksum as it was. With 60 bytes written and a minimum of 100, 40 zeros follow.
  if (minimum_size > written) out.Zeros(minimum_size - written);
}

// ---- Reading ----

struct Reader {
  RegStore* store;
  const char* path;
  RegFile* file = nullptr;

  bool Open() {
    file = store->files.open(path, REG_FILE_READ);
    return file != nullptr;
  }
  void Close() {
    if (file) store->files.close(file);
    file = nullptr;
  }
  bool Exact(uint8_t* bytes, int32_t n) {
    return n == 0 || store->files.read(file, bytes, n) == n;
  }
  // Reads n bytes in steps, so that a length the file does not hold costs
  // no more memory than the file has.
  bool Bytes(std::vector<uint8_t>* out, int32_t n) {
    out->clear();
    try {
      // A length of 150000 is read as 65536, 65536 and 18928 bytes. If the file ends early, the
      // vector has grown by at most one step more than the data.
      while (int32_t(out->size()) < n) {
        int32_t step = n - int32_t(out->size());
        if (step > kReadBlock) step = kReadBlock;
        size_t at = out->size();
        out->resize(at + size_t(step));
        if (!Exact(out->data() + at, step)) return false;
      }
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }
};

// A cursor over one chunk's content held in memory.
struct Span {
  const uint8_t* p;
  int32_t left;

  bool Header(char* letter, int32_t* length) {
    if (left < kHeader) return false;
    *letter = char(p[0]);
    *length = HeaderLength(p);
    p += kHeader;
    left -= kHeader;
    // The cursor has already moved past the header when the length turns out too large, so a false
    // result must end the parse; it cannot be retried from here.
    return *length <= left;
  }
  // An 's' chunk whose length is exactly what its text needs.
  bool Text(std::string* out) {
    char letter;
    int32_t length;
    if (!Header(&letter, &length) || letter != 's' || length == 0) return false;
    const void* nul = memchr(p, 0, size_t(length));
    if (!nul) return false;
    int32_t text = int32_t(static_cast<const uint8_t*>(nul) - p);
    // Accepts one length per text, so sizes computed from the loaded text agree with the file.
    // Three characters need 4 bytes and four need 8; "ab" in an 8-byte chunk is refused.
    if (Padded(int64_t(text) + 1) != length) return false;
    try {
      out->assign(reinterpret_cast<const char*>(p), size_t(text));
    } catch (const std::bad_alloc&) {
      return false;
    }
    p += length;
    left -= length;
    return true;
  }
  bool Number(uint32_t* out) {
    char letter;
    int32_t length;
    if (!Header(&letter, &length) || letter != 'i' || length != 4) return false;
    *out = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    p += 4;
    left -= 4;
    return true;
  }
};

bool HasValue(const RegKey* key, const std::string& name) {
  for (const RegValue* v = key->values; v; v = v->next)
    if (v->name == name) return true;
  return false;
}

bool HasChild(const RegKey* key, const std::string& name) {
  for (const RegKey* k = key->child; k; k = k->next)
    if (k->name == name) return true;
  return false;
}

// One 'K' chunk's content: its name and one data chunk, nothing more.
bool ParseValue(const std::vector<uint8_t>& content, RegKey* key) {
  Span in{content.data(), int32_t(content.size())};
  // Owned here until Reg_AddValue at the end; each failure goes through done, which deletes it.
  RegValue* v = new (std::nothrow) RegValue;
  if (!v) return false;
  bool ok = false;
  char letter;
  int32_t length;
  try {
    // A second value of the same name in one key fails the whole load, since lookups by name could
    // reach only one of them.
    if (!in.Text(&v->name) || HasValue(key, v->name)) goto done;
    if (in.left < kHeader) goto done;
    // Only peeks at the letter. The cursor stays before the header, because Number, Text and
    // Header each consume it themselves.
    letter = char(in.p[0]);
    length = HeaderLength(in.p);
    switch (letter) {
      case 'i':
        v->type = REG_TYPE_DWORD;
        ok = in.Number(&v->number);
        break;
      case 's':
        v->type = REG_TYPE_STRING;
        ok = in.Text(&v->text);
        break;
      case 'b':
        v->type = REG_TYPE_BINARY;
        if (!in.Header(&letter, &length) || length % 4) break;
        v->bytes.assign(in.p, in.p + length);
        in.p += length;
        in.left -= length;
        ok = true;
        break;
      case 'm': {
        v->type = REG_TYPE_MULTI;
        uint32_t count = 0;
        // The multi-string chunk must fill the rest of the value exactly, so in.left can serve
        // below as the space its strings have.
        if (!in.Header(&letter, &length) || length != in.left || !in.Number(&count)) break;
        // Even an empty string takes 8 bytes, a header and 4 zeros. With 24 bytes left at most 3
        // strings can follow, so a larger count is refused before the resize allocates for it.
        if (count > uint32_t(in.left / 8)) break;
        v->strings.resize(count);
        ok = true;
        for (uint32_t i = 0; ok && i < count; ++i) ok = in.Text(&v->strings[i]);
        break;
      }
    }
  } catch (const std::bad_alloc&) {
    ok = false;
  }
done:
  // Bytes left over after the data chunk are an error, which keeps the nesting exact.
  if (!ok || in.left != 0) {
    delete v;
    return false;
  }
  Reg_AddValue(key, v);
  return true;
}

// Sums every byte after the 'P' header and the 'C' chunk to the end of the
// file and checks the total with those 8 bytes.
bool ChecksumHolds(Reader& in, const uint8_t* header, const uint8_t* c) {
  Checksum sum;
  sum.Add(header, kHeader);
  // The chunk is added with its stored value in place, so a matching file folds to 0xFFFF and no
  // separate comparison is needed.
  sum.Add(c, kHeader);
  uint8_t block[kSumBlock];
  for (;;) {
    // Reads up to the end of the file, past the 'P' length if there is filler, and leaves the file
    // used up; LoadChunks has to open it again.
    int32_t got = in.store->files.read(in.file, block, kSumBlock);
    if (got < 0) return false;
    if (got == 0) break;
    sum.Add(block, got);
  }
  return sum.Holds();
}

bool LoadChunks(Reader& in) {
  RegStore* store = in.store;
  uint8_t header[kHeader];
  if (!in.Exact(header, kHeader) || header[0] != 'P') return false;
  // The key whose chunk is being read. Descending into a child and climbing back through parent
  // replaces recursion, so deep nesting uses no call stack.
  RegKey* current = &store->root;
  current->to_read = HeaderLength(header);
  bool first = true;
  std::vector<uint8_t> content;
  while (current->to_read > 0) {
    uint8_t h[kHeader];
    if (current->to_read < kHeader || !in.Exact(h, kHeader)) return false;
    current->to_read -= kHeader;
    int32_t length = HeaderLength(h);
    switch (h[0]) {
      case 'C': {
        // The low 16 bits here are the checksum, not a length: C 00 12 34 holds 0x1234 and has no
        // content, so only the 4 header bytes are taken off to_read.
        if (!first || h[1] != 0) return false;
        if (!ChecksumHolds(in, header, h)) return false;
        // The callbacks have no seek, so the file is reopened and its first 8 bytes are read
        // again. They must equal those already summed, or the path now leads to a different file.
        in.Close();
        uint8_t skip[2 * kHeader];
        if (!in.Open() || !in.Exact(skip, 2 * kHeader) || memcmp(skip, header, kHeader) ||
            memcmp(skip + kHeader, h, kHeader))
          return false;
        break;
      }
      case 'K':
        // The root holds keys only.
        if (!current->parent || length > current->to_read || !in.Bytes(&content, length)) return false;
        current->to_read -= length;
        if (!ParseValue(content, current)) return false;
        break;
      case 'S': {
        if (length > current->to_read) return false;
        // The parent is charged for the whole child chunk at once, and the child then counts its
        // own bytes. With 40 bytes unread in the parent and a child of 28, the parent keeps 12;
        // after a 4-byte name the child has 28 - 4 - 4 = 20 left.
        current->to_read -= length;
        uint8_t s[kHeader];
        if (length < kHeader || !in.Exact(s, kHeader) || s[0] != 's') return false;
        int32_t name_length = HeaderLength(s);
        if (name_length > length - kHeader || !in.Bytes(&content, name_length)) return false;
        // The header is put back before the name because Span::Text parses a complete chunk,
        // header included.
        std::vector<uint8_t> chunk(s, s + kHeader);
        chunk.insert(chunk.end(), content.begin(), content.end());
        Span span{chunk.data(), int32_t(chunk.size())};
        std::string name;
        if (!span.Text(&name) || HasChild(current, name)) return false;
        RegKey* key = Reg_AddChildKey(current, name.data(), name.size());
        if (!key) return false;
        key->to_read = length - kHeader - name_length;
        // Becomes current even when nothing follows its name; the loop at the bottom then climbs
        // straight back to the nearest ancestor with unread bytes.
        current = key;
        break;
      }
      default:
        return false;
    }
    first = false;
    while (current->to_read == 0 && current->parent) current = current->parent;
  }
  // Reached only with the root current and its count at 0, because the climb stops early only at a
  // key with bytes left.
  return true;
}

// ---- Text export ----

struct TextOut {
  RegStore* store;
  RegFile* file;
  bool failed = false;

  void Put(const std::string& text) {
    if (!failed && !text.empty() &&
        store->files.write(file, reinterpret_cast<const uint8_t*>(text.data()),
                           int32_t(text.size())) != int32_t(text.size()))
      failed = true;
  }
};

constexpr char kLineBreak[] = "\r\n";

std::string KeyPath(const RegKey* key) {
  std::string path = key->name;
  // Stops before the root, whose name is not part of a path; a key b below a gives "/a/b".
  for (const RegKey* k = key->parent; k && k->parent; k = k->parent) path = k->name + "/" + path;
  return "/" + path;
}

std::string Decimal(int64_t n) {
  char text[24];
  snprintf(text, sizeof text, "%lld", static_cast<long long>(n));
  return text;
}

std::string Hex(uint32_t n, int digits) {
  char text[16];
  snprintf(text, sizeof text, "%0*x", digits, n);
  return text;
}

std::string ValueText(const RegValue* v) {
  std::string out = "\"" + v->name + "\"=";
  switch (v->type) {
    case REG_TYPE_DWORD:
      out += "dword:" + Hex(v->number, 8);
      break;
    case REG_TYPE_STRING:
      // The length before the quotes tells where the text ends, since quotes and line breaks
      // inside it are written as they are.
      out += "string:" + Decimal(int64_t(v->text.size())) + ":\"" + v->text + "\"";
      break;
    case REG_TYPE_BINARY: {
      size_t n = v->bytes.size();
      out += "binary:" + Decimal(int64_t(n)) + kLineBreak;
      for (size_t i = 0; i < n; ++i) {
        if (i % 8 == 0) out += kLineBreak;
        out += " " + Hex(v->bytes[i], 2);
      }
      // Ends a partly filled row. Ten bytes give rows of 8 and 2 and need this break; after
      // exactly 8 the break on return is enough.
      if (n % 8) out += kLineBreak;
      break;
    }
    case REG_TYPE_MULTI:
      out += "multi-string:" + Decimal(int64_t(v->strings.size())) + kLineBreak;
      for (const std::string& s : v->strings)
        out += Decimal(int64_t(s.size())) + ":\"" + s + "\"" + kLineBreak;
      break;
  }
  return out + kLineBreak;
}

}  // namespace

// ---- Store file operations ----

int Store_LoadRegStore(RegStore* store, const char* path) {
  if (!store || !path || store->store) return 0;
  // Loading replaces the tree, and clearing comes before the file is opened, so a path that cannot
  // be opened also leaves the store empty.
  Store_ClearRegStore(store);
  store->changed = 0;
  Reader in{store, path};
  bool ok = in.Open() && LoadChunks(in);
  in.Close();
  // A file that fails halfway has already added keys and values; they are dropped, so callers see
  // a whole tree or an empty one.
  if (!ok) Store_ClearRegStore(store);
  // Cleared again because building or clearing the tree on the way must not count as a change to
  // save.
  store->changed = 0;
  return ok ? 1 : 0;
}

int Store_SaveRegStore(RegStore* store, const char* path, int32_t minimum_size) {
  if (!store || !path || store->store) return 0;
  // The 'P' length must fit in 24 bits; every inner chunk is shorter.
  if (store->root.size > Reg_kMaxChunk - kHeader) return 0;
  const std::string temporary = std::string(path) + kNewSuffix;
  Sink out{store, nullptr, {}, false};
  // Without a file the sink only sums. The total must be known before writing starts, as the 'C'
  // chunk stands ahead of the data it covers.
  if (store->checksum) WriteFile(out, store, minimum_size);
  out.file = store->files.open(temporary.c_str(), REG_FILE_WRITE);
  if (!out.file) return 0;
  WriteFile(out, store, minimum_size);
  // Closing writes out the last buffered bytes, so its result matters as much as that of the
  // writes, and it has to come before the rename.
  bool closed = store->files.close(out.file) != 0;
  if (out.failed || !closed || store->files.rename(temporary.c_str(), path) != 0) {
    store->files.remove(temporary.c_str());
    return 0;
  }
  // Reached only after the rename, so a failed save leaves the store marked as it was.
  store->changed = 0;
  return 1;
}

// Needs no store and builds no tree. It uses the default file layer, not a store's callbacks, and
// a file without a 'C' chunk right after 'P' fails.
int Store_VerifyRegStoreFile(const char* path) {
  if (!path) return 0;
  RegFile* f = Store_RegFileOpen(path, REG_FILE_READ);
  if (!f) return 0;
  uint8_t head[2 * kHeader];
  bool ok = Store_RegFileRead(f, head, 2 * kHeader) == 2 * kHeader && head[0] == 'P' &&
            head[4] == 'C' && head[5] == 0 && HeaderLength(head) >= kHeader;
  if (ok) {
    Checksum sum;
    sum.Add(head, 2 * kHeader);
    // Only bytes inside the 'P' length are summed. Filler behind them is zero and would not alter
    // the total, so the result agrees with the load, which reads to the end.
    int32_t left = HeaderLength(head) - kHeader;
    uint8_t block[kSumBlock];
    while (ok && left > 0) {
      int32_t step = left < kSumBlock ? left : kSumBlock;
      ok = Store_RegFileRead(f, block, step) == step;
      if (ok) sum.Add(block, step);
      left -= step;
    }
    ok = ok && sum.Holds();
  }
  Store_RegFileClose(f);
  return ok ? 1 : 0;
}

int Store_ExportRegStoreText(RegStore* store, const char* path) {
  if (!store || !path || store->store) return 0;
  RegFile* f = store->files.open(path, REG_FILE_WRITE);
  if (!f) return 0;
  TextOut out{store, f};
  const RegKey* root = &store->root;
  // Visits keys and values in the same order as a save, but writes directly to the path, without a
  // temporary file, and leaves the changed flag alone.
  for (const RegKey* k = root->child; k; k = NextKey(k, root)) {
    out.Put(std::string(kLineBreak) + "[" + KeyPath(k) + "]" + kLineBreak);
    for (const RegValue* v = k->values; v; v = v->next) out.Put(ValueText(v));
  }
  store->files.close(f);
  return 1;
}

// ---- File layer ----

RegFile* Store_RegFileOpen(const char* path, uint32_t mode) {
  if (!path) return nullptr;
  RegFile* f = new (std::nothrow) RegFile;
  if (!f) return nullptr;
  f->handle = Port_FileOpen(path, mode);
  if (f->handle == PORT_INVALID_FILE) {
    delete f;
    return nullptr;
  }
  f->kind = mode == REG_FILE_READ ? REG_FILE_READER
            : mode == REG_FILE_WRITE ? REG_FILE_WRITER
                                     : REG_FILE_PLAIN;
  EmptyBuffer(f);
  return f;
}

int Store_RegFileClose(RegFile* file) {
  if (!file) return 0;
  bool ok = file->kind != REG_FILE_WRITER || FlushWriter(file);
  // The close stands first in the expression so that the handle is released even when the flush
  // failed; the object is deleted either way.
  ok = Port_FileClose(file->handle) != 0 && ok;
  delete file;
  return ok ? 1 : 0;
}

int32_t Store_RegFileRead(RegFile* file, uint8_t* bytes, int32_t n) {
  if (!file || !bytes || n < 0 || file->kind == REG_FILE_WRITER) return 0;
  if (file->kind == REG_FILE_PLAIN) return ReadFully(file->handle, bytes, n);
  // The buffer goes first to keep the bytes in file order. If it could not satisfy the request it
  // is now empty, so the refill below overwrites nothing unread.
  int32_t done = TakeBuffered(file, bytes, n);
  if (done == n) return done;
  if (n >= kBufferSize) {
    int32_t got = ReadFully(file->handle, bytes + done, n - done);
    return got < 0 ? (done ? done : -1) : done + got;
  }
  int32_t got = ReadFully(file->handle, file->buffer, kBufferSize);
  // A failure or end of file after some buffered bytes returns those bytes; the caller sees a
  // short count.
  if (got <= 0) return done ? done : got;
  file->position = 0;
  file->count = got;
  // With 10 bytes buffered and 100 wanted, 10 are taken above, the buffer is refilled, and 90 come
  // from its start. Near the end of the file the result can still be short.
  return done + TakeBuffered(file, bytes + done, n - done);
}

int32_t Store_RegFileWrite(RegFile* file, const uint8_t* bytes, int32_t n) {
  if (!file || !bytes || n < 0 || file->kind == REG_FILE_READER) return 0;
  if (file->kind == REG_FILE_PLAIN) return WriteFully(file->handle, bytes, n) ? n : -1;
  if (n > kBufferSize) {
    // Earlier small writes must reach the file before this large one, or the bytes would change
    // places.
    if (!FlushWriter(file) || !WriteFully(file->handle, bytes, n)) return -1;
    return n;
  }
  // With 1000 bytes held and 100 to add, the 1000 are written out first and the new ones start at
  // offset 0. As n is at most 1024 here, it fits after a flush.
  if (Buffered(file) + n > kBufferSize && !FlushWriter(file)) return -1;
  int32_t at = Buffered(file);
  memcpy(file->buffer + at, bytes, size_t(n));
  file->count = at + n;
  file->position = 0;
  file->changed = 1;
  return n;
}
