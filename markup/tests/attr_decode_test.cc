// Decoding attribute values and resolving URL attributes.
#include "markup/attr_decode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/cs_names.h"
#include "base/mem.h"
#include "base/tree_store.h"
#include "markup/text_references.h"
#include "net/scheme.h"

namespace {

// Checks that one attribute value decodes to the same text as a heap block, a string buffer and an
// atom, and that a relative URL resolves against its base. The test owns each result and gives it
// back through the release call of its own kind. The resolving test builds a scheme registry on a
// tree store, so it takes the registry down before the store.
int32_t N(const char* s) {
  return int32_t(std::strlen(s));
}

TEST(AttrDecode, ExpandsReferencesIntoEachKind) {
  Xml_InstallTextScanners();
  const char* value = "a&amp;b &#150;&eacute &bogus; &lt;";
  // Code 150 reads as the en dash U+2013, bytes E2 80 93, eacute is taken without its semicolon,
  // and an unknown name stays as written.
  const char* expected = "a&b \xE2\x80\x93\xC3\xA9 &bogus; <";
  char* block =
      Doc_DecodeAttrToBlock(value, N(value), nullptr, CS_UTF8, CS_UTF8, DOC_DECODE_TARGET);
  ASSERT_NE(block, nullptr);
  EXPECT_STREQ(block, expected);
  Mem_Free(block);
  StrBuf buf =
      Doc_DecodeAttrToStrBuf(value, N(value), nullptr, CS_UTF8, CS_UTF8, DOC_DECODE_TARGET);
  ASSERT_NE(buf, nullptr);
  EXPECT_EQ(std::string(static_cast<const char*>(*buf), size_t(Str_BufLength(buf))), expected);
  Mem_FreeBuffer(buf);
  StrAtom atom =
      Doc_DecodeAttrToAtom(value, N(value), nullptr, CS_UTF8, CS_UTF8, DOC_DECODE_TARGET);
  ASSERT_NE(atom, nullptr);
  EXPECT_STREQ(Str_AtomText(atom), expected);
  Str_AtomRelease(atom);
  // Into Latin-1.
  block = Doc_DecodeAttrToBlock("&eacute;t&eacute;", 17, nullptr, CS_UTF8, CS_ISO_8859_1,
                                DOC_DECODE_TARGET);
  ASSERT_NE(block, nullptr);
  // The length 17 passed above is 8 + 1 + 8 bytes, and each eacute reference becomes the single
  // byte E9.
  EXPECT_STREQ(block, "\xE9t\xE9");
  Mem_Free(block);
  // Empty values decode to empty results; a bad mode to none.
  block = Doc_DecodeAttrToBlock("", 0, nullptr, CS_UTF8, CS_UTF8, DOC_DECODE_TARGET);
  ASSERT_NE(block, nullptr);
  EXPECT_STREQ(block, "");
  Mem_Free(block);
  EXPECT_EQ(Doc_DecodeAttrToBlock("x", 1, nullptr, CS_UTF8, CS_UTF8, 99), nullptr);
}

TEST(AttrDecode, ResolvesUrlAttributes) {
  TreeStore store;
  ASSERT_EQ(Coll_TreeInit(&store), 1);
  SchemeRegistry schemes;
  ASSERT_EQ(Url_InitSchemeRegistry(&schemes, &store), 1);
  StrAtom base = Str_AtomFromCStr("http://host/dir/page.html");
  StrAtom out = nullptr;
  // Starts at a value the call must overwrite, so the check below shows that it was written.
  int32_t url_charset = -1;
  const char* value = "sub/x.cgi?a=1&amp;b=2";
  ASSERT_EQ(Doc_ResolveUrlAttribute(base, value, N(value), CS_UTF8, CS_WINDOWS_1252, &schemes,
                                    nullptr, &out, &url_charset),
            0);
  EXPECT_STREQ(Str_AtomText(out), "http://host/dir/sub/x.cgi?a=1&b=2");
  EXPECT_EQ(url_charset, CS_WINDOWS_1252);
  Str_AtomRelease(out);
  EXPECT_EQ(Doc_UrlCharsetFor(CS_UTF8), CS_UTF8);
  EXPECT_EQ(Doc_UrlCharsetFor(-1), 0);
  Str_AtomRelease(base);
  Url_TermSchemeRegistry(&schemes);
  Coll_TreeTerm(&store);
}

}  // namespace
