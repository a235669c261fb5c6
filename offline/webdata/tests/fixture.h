// A fresh web-data store per test, helpers that add values by plain texts,
// and a toy cipher for the host callbacks (XOR with the key, a 4-byte
// digest), so that enciphered entries can be told from plain ones.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/strings.h"
#include "offline/webdata/input_history.h"
#include "offline/webdata/webdata.h"

namespace wdtest {

inline std::string Str(StrBuf buf) {
  return buf ? std::string(static_cast<const char*>(*buf), size_t(Str_BufLength(buf))) : "<none>";
}

// Owns an atom or a buffer made from a text for the length of a statement.
struct Atom {
  explicit Atom(const std::string& text)
      : atom(Str_AtomFromBytes(text.data(), int32_t(text.size()))) {}
  ~Atom() { Str_AtomRelease(atom); }
  Atom(const Atom&) = delete;
  Atom& operator=(const Atom&) = delete;
  StrAtom atom;
};
struct Buf {
  explicit Buf(const std::string& text) : buf(Str_BufFromBytes(text.data(), int32_t(text.size()))) {}
  ~Buf() { Mem_FreeBuffer(buf); }
  Buf(const Buf&) = delete;
  Buf& operator=(const Buf&) = delete;
  StrBuf buf;
};

inline int32_t ToyDigest(const uint8_t* data, int32_t length, uint8_t* out) {
  if (out) {
    uint32_t h = 2166136261u;
    for (int32_t i = 0; i < length; ++i) h = (h ^ data[i]) * 16777619u;
    for (int i = 0; i < 4; ++i) out[i] = uint8_t(h >> (8 * i));
  }
  return 4;
}
inline int32_t ToyEncode(const uint8_t* data, int32_t length, const uint8_t* key, int32_t key_length,
                         uint8_t* out) {
  if (out)
    for (int32_t i = 0; i < length; ++i) out[i] = uint8_t(data[i] ^ key[i % key_length] ^ 0x80);
  return length;
}
inline StrBuf ToyDecode(const uint8_t* data, int32_t length, const uint8_t* key, int32_t key_length) {
  std::string plain(size_t(length), '\0');
  for (int32_t i = 0; i < length; ++i) plain[size_t(i)] = char(data[i] ^ key[i % key_length] ^ 0x80);
  return Str_BufFromBytes(plain.data(), length);
}

class StoreTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(Store_InitWebData(&store_), 1); }
  void TearDown() override { Store_TermWebData(&store_); }

  // A form value recorded for a page and control.
  WebDataEntry* Add(const std::string& url, const std::string& control, const std::string& value,
                    const std::string& form_name = "") {
    Atom u(url), c(control), f(form_name);
    Buf v(value);
    EXPECT_EQ(Store_AddInputValue(&store_, u.atom, form_name.empty() ? nullptr : f.atom, nullptr,
                                  c.atom, v.buf),
              1);
    return store_.most_recent;
  }

  // The values a search for the page and control offers, in cursor order.
  std::vector<std::string> Offered(const std::string& url, const std::string& control,
                                   const std::string& prefix = "") {
    Atom u(url), c(control);
    WebDataKey key;
    Store_KeyInit(&key, 2);
    Store_KeyAdd(&key, intptr_t(u.atom), WDK_URL);
    Store_KeyAdd(&key, intptr_t(c.atom), WDK_CONTROL);
    uint16_t match = 0;
    std::vector<std::string> out;
    WebDataEntry* e = Store_FindFirst(&store_, &key, prefix.data(), int32_t(prefix.size()), &match);
    Store_KeyFree(&key);
    if (!e) return out;
    WebDataCursor* cursor =
        Store_OpenCursor(&store_, e, match, prefix.data(), int32_t(prefix.size()));
    do out.push_back(Str(cursor->entry->value));
    while (Store_CursorNext(cursor));
    Store_CloseCursor(cursor);
    return out;
  }

  // Every entry's first text from the most recent on.
  std::vector<std::string> Recency() {
    std::vector<std::string> out;
    for (WebDataEntry* e = store_.most_recent; e; e = e->older)
      out.push_back(Str(e->kind == WD_KIND_INPUT ? e->value : e->user_name));
    return out;
  }

  void Unlock(const std::string& key) {
    Store_SetDigestCallbacks(&store_, ToyDigest, ToyEncode, ToyDecode);
    ASSERT_EQ(Store_CheckDataDigest(&store_, key.data(), int32_t(key.size())), 1);
  }

  std::vector<uint8_t> Save() {
    const int32_t size = Store_SaveWebData(&store_, nullptr, 0);
    std::vector<uint8_t> bytes(size_t(size > 0 ? size : 0));
    if (size > 0) {
      EXPECT_EQ(Store_SaveWebData(&store_, bytes.data(), size), size);
    }
    return bytes;
  }

  WebDataStore store_;
};

}  // namespace wdtest
