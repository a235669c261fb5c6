/*
 * Two separate readers work over bytes already in memory. Plg_FindElfSection goes through an ELF
 * section header table to a named section and yields its offset and size; that span can then be
 * passed as the block to Plg_QueryVersionValue, which descends from the root through the string
 * information and one string table to an entry. ReadNode does the bounds checking for each level,
 * and FindChild steps across siblings with it. Tree offsets count from the start of the block, so
 * padding is aligned to the block and not to the memory address. Nothing is kept between calls.
 */
#include "plugins/plugin_version.h"

#include <cstring>
#include <vector>

namespace {

uint16_t U16(const uint8_t* p) {
  // Built byte by byte, so the pointer needs no alignment and the host's byte order does not
  // matter: bytes 34 12 give 0x1234.
  return uint16_t(p[0] | (p[1] << 8));
}
uint32_t U32(const uint8_t* p) {
  // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more shifted by
  // 24 would run into the sign bit.
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint64_t U64(const uint8_t* p) {
  return uint64_t(U32(p)) | uint64_t(U32(p + 4)) << 32;
}

// One node of the version tree, all offsets inside its parent's span.
struct Node {
  size_t start = 0;        // of the node
  size_t end = 0;          // start + its length
  uint16_t value_length = 0;
  uint16_t type = 0;       // 1 text
  std::u16string key;
  size_t value = 0;        // offset of the value
  size_t children = 0;     // offset of the first child
};

size_t Align4(size_t n) {
  // Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8.
  return (n + 3) & ~size_t(3);
}

// Reads the node at `at`, which must end within `limit`.
bool ReadNode(const uint8_t* b, size_t at, size_t limit, Node* n) {
  // The three 16-bit header fields take 6 bytes and must fit before the length among them may be
  // read.
  if (at + 6 > limit) return false;
  const uint16_t length = U16(b + at);
  // A length under 6 could not cover its own header. Refusing it also means that each accepted
  // node moves the sibling walk in FindChild forward.
  if (length < 6 || at + length > limit) return false;
  n->start = at;
  n->end = at + length;
  n->value_length = U16(b + at + 2);
  n->type = U16(b + at + 4);
  n->key.clear();
  size_t p = at + 6;
  for (;;) {
    // The key's terminator has to lie inside the node; a key that runs to the end without one
    // fails the whole node.
    if (p + 2 > n->end) return false;
    const char16_t c = char16_t(U16(b + p));
    p += 2;
    if (c == 0) break;
    n->key.push_back(c);
  }
  n->value = Align4(p);
  // Text counts its value in UTF-16 units, other types in bytes: a value length of 5 is 10 bytes
  // for type 1 and 5 bytes otherwise.
  const size_t value_bytes = n->type == 1 ? size_t(n->value_length) * 2 : n->value_length;
  // A node may stop right after its key, so that padding alone passes the end: a key ending at 10
  // in a 10-byte node puts the value at 12. With no value that is accepted and the value is pulled
  // back to the end. The first test also keeps the subtraction from wrapping.
  if (n->value > n->end || value_bytes > n->end - n->value) {
    if (n->value_length != 0) return false;
    n->value = n->end;
  }
  // Rounding can put this up to 3 bytes past the end, so callers compare it with the end before
  // they read a child.
  n->children = Align4(n->value + value_bytes);
  return true;
}

bool KeyEquals(const std::u16string& key, const std::string& text, bool no_case) {
  if (key.size() != text.size()) return false;
  for (size_t i = 0; i < key.size(); ++i) {
    // Going through unsigned char keeps bytes above 0x7F from being sign-extended. Folding covers
    // the letters A to Z only.
    char16_t a = key[i], b = char16_t(static_cast<unsigned char>(text[i]));
    if (no_case) {
      if (a >= 'A' && a <= 'Z') a = char16_t(a + 32);
      if (b >= 'A' && b <= 'Z') b = char16_t(b + 32);
    }
    if (a != b) return false;
  }
  return true;
}

// The child of `parent` whose key matches, or false.
bool FindChild(const uint8_t* b, const Node& parent, const std::string& key, bool no_case,
               Node* out) {
  size_t at = parent.children;
  while (at < parent.end) {
    // The same output node is reused for each sibling, so after a failure it holds leftovers and
    // must not be read. One malformed sibling ends the search, even if a match would follow it.
    if (!ReadNode(b, at, parent.end, out)) return false;
    if (KeyEquals(out->key, key, no_case)) return true;
    const size_t next = Align4(out->end);
    if (next <= at) return false;
    at = next;
  }
  return false;
}

// Picks one to four bytes by the size of the code point: 0x20AC takes the three-byte branch and
// gives E2 82 AC. TextValue has already replaced lone surrogates by the time it calls this.
void AppendUtf8(std::string* out, uint32_t c) {
  if (c < 0x80) {
    out->push_back(char(c));
  } else if (c < 0x800) {
    out->push_back(char(0xC0 | (c >> 6)));
    out->push_back(char(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(char(0xE0 | (c >> 12)));
    out->push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(char(0x80 | (c & 0x3F)));
  } else {
    out->push_back(char(0xF0 | (c >> 18)));
    out->push_back(char(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(char(0x80 | (c & 0x3F)));
  }
}

// A text value: UTF-16 units up to its length field or its first NUL.
std::string TextValue(const uint8_t* b, const Node& n) {
  std::string out;
  // ReadNode checked a non-text node's length as bytes, while it is used here as a count of units,
  // so it is capped by what the node really holds.
  const size_t units = std::min<size_t>(n.value_length, (n.end - n.value) / 2);
  for (size_t i = 0; i < units; ++i) {
    uint32_t c = U16(b + n.value + 2 * i);
    if (c == 0) break;
    // A high half followed by a low half is joined: D83D DE00 gives 0x1F600. Without its partner
    // it becomes 0xFFFD, and the unit after it is still read on its own.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < units) {
      const uint32_t d = U16(b + n.value + 2 * (i + 1));
      if (d >= 0xDC00 && d < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00);
        ++i;
      } else {
        c = 0xFFFD;
      }
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    AppendUtf8(&out, c);
  }
  return out;
}

}  // namespace

bool Plg_FindElfSection(const uint8_t* image, size_t length, const char* name, size_t* offset,
                        size_t* size) {
  // 52 bytes is the 32-bit ELF header, the smaller of the two, so the class byte can be read
  // before the 64-byte test. The literal is split because E is a hex digit and would be taken into
  // the \x7F escape.
  if (length < 52 || std::memcmp(image, "\x7F" "ELF", 4) != 0 || image[5] != 1) return false;
  const bool wide = image[4] == 2;
  if (!wide && image[4] != 1) return false;
  if (wide && length < 64) return false;
  const uint64_t table = wide ? U64(image + 40) : U32(image + 32);
  const uint16_t entry_size = U16(image + (wide ? 58 : 46));
  const uint16_t count = U16(image + (wide ? 60 : 48));
  const uint16_t names_index = U16(image + (wide ? 62 : 50));
  const size_t min_entry = wide ? 64 : 40;
  // The order matters: the table offset is compared with the length before being subtracted from
  // it. A count of 0 fails through the names index, and the minimum entry size ensures that the
  // fields read by the lambda lie inside an entry.
  if (entry_size < min_entry || names_index >= count || table > length ||
      uint64_t(entry_size) * count > length - table)
    return false;
  auto section = [&](uint16_t i, uint32_t* name_at, uint64_t* at, uint64_t* bytes) {
    const uint8_t* e = image + table + size_t(i) * entry_size;
    *name_at = U32(e);
    *at = wide ? U64(e + 24) : U32(e + 16);
    *bytes = wide ? U64(e + 32) : U32(e + 20);
  };
  uint32_t unused;
  uint64_t names_at, names_size;
  section(names_index, &unused, &names_at, &names_size);
  if (names_at > length || names_size > length - names_at) return false;
  const size_t wanted = std::strlen(name);
  for (uint16_t i = 0; i < count; ++i) {
    uint32_t name_at;
    uint64_t at, bytes;
    section(i, &name_at, &at, &bytes);
    // A name too near the end of the name table to hold the wanted text and its terminator is
    // skipped, not treated as an error.
    if (name_at >= names_size || names_size - name_at < wanted + 1) continue;
    const uint8_t* text = image + names_at + name_at;
    if (std::memcmp(text, name, wanted) != 0 || text[wanted] != 0) continue;
    // The first section of that name decides: if its bytes leave the image the search fails, with
    // both outputs unwritten.
    if (at > length || bytes > length - at) return false;
    *offset = size_t(at);
    *size = size_t(bytes);
    return true;
  }
  return false;
}

bool Plg_QueryVersionValue(const uint8_t* block, size_t length, const char* key,
                           std::string* value) {
  // Cleared first, so that a failed lookup leaves an empty string and not an earlier result.
  value->clear();
  if (!key || key[0] != '\\') return false;
  Node root;
  if (!ReadNode(block, 0, length, &root) || !KeyEquals(root.key, "VS_VERSION_INFO", false))
    return false;
  if (std::strcmp(key, "\\") == 0) {
    // The root's value is copied as raw bytes, NULs included, with its length taken as bytes
    // whatever the node's type.
    value->assign(reinterpret_cast<const char*>(block + root.value),
                  std::min<size_t>(root.value_length, root.end - root.value));
    return true;
  }
  static const char kPrefix[] = "\\StringFileInfo\\";
  const size_t prefix = sizeof kPrefix - 1;
  if (std::strncmp(key, kPrefix, prefix) != 0) return false;
  const std::string rest = key + prefix;
  // Eight characters of table name, a backslash and at least one character of value name make 10.
  // In 040904B0\ProductName the backslash is at index 8 and the name starts at 9.
  if (rest.size() < 10 || rest[8] != '\\') return false;
  const std::string table = rest.substr(0, 8);
  const std::string name = rest.substr(9);
  // The root's first child must be the string information.
  Node info;
  if (root.children >= root.end || !ReadNode(block, root.children, root.end, &info) ||
      !KeyEquals(info.key, "StringFileInfo", false))
    return false;
  Node strings, entry;
  if (!FindChild(block, info, table, true, &strings)) return false;
  if (!FindChild(block, strings, name, false, &entry)) return false;
  *value = TextValue(block, entry);
  return true;
}
