/*
 * Turns an attribute's stored bytes into decoded text or a resolved URL. Each decode runs Expand
 * twice over the same input, once with a null destination to measure and once into a block of that
 * size, so both passes must get the same text, charsets and mode. Doc_DecodeAttr then hands out
 * the block or builds a StrBuf or atom from it. Doc_ResolveUrlAttribute uses its decoded block
 * only as input to Doc_ResolveUrlText and frees it before returning.
 */
#include "markup/attr_decode.h"

#include "base/charset.h"
#include "base/cs_names.h"
#include "base/mem.h"
#include "markup/text_references.h"
#include "net/url.h"

namespace {

// Expands into dst (null: measures) with the parse's converter or a default
// one that knows the HTML entity names and reads C1 controls as windows-1252.
int32_t Expand(uint8_t* dst, const char* text, int32_t length, ParserInstance* instance,
               int32_t from, int32_t to, int32_t mode) {
  // The mode indexes converter.flags further down, so its range has to be tested first; calls that
  // use the parse's converter get the same test.
  if (mode < 0 || mode >= CS_TEXT_CONTEXTS) return CS_TEXT_FAILED;
  const auto* src = reinterpret_cast<const uint8_t*>(text);
  if (instance != nullptr) return Doc_DecodeText(instance, dst, src, length, from, to, mode);
  TextOptions options;
  TextConverter converter;
  Cs_InitTextOptions(&options, nullptr);
  Cs_InitTextConverter(&converter, &options, nullptr);
  converter.lookup = Doc_EntityLookupHook;
  // Cs_ExpandText takes the target charset before the source, the reverse of Expand's own order.
  int32_t n = Cs_ExpandText(&converter, dst, src, length, to, from,
                            converter.flags[mode] | CS_TEXT_C1_AS_1252);
  Cs_TermTextConverter(&converter);
  Cs_TermTextOptions(&options);
  return n;
}

}  // namespace

void* Doc_DecodeAttr(const char* text, int32_t length, ParserInstance* instance, int32_t from,
                     int32_t to, int32_t mode, int32_t kind) {
  // Absent text counts as empty and gives an empty result, which leaves null to mean a failure.
  if (text == nullptr || length < 0) length = 0;
  int32_t need = length > 0 ? Expand(nullptr, text, length, instance, from, to, mode) : 0;
  if (need < 0) return nullptr;
  auto* block = static_cast<uint8_t*>(Mem_Alloc(need + 1));
  if (block == nullptr) return nullptr;
  int32_t written = length > 0 ? Expand(block, text, length, instance, from, to, mode) : 0;
  // The block holds need bytes and a terminator, so a larger count from the second pass would put
  // the terminator out of bounds.
  if (written < 0 || written > need) {
    Mem_Free(block);
    return nullptr;
  }
  block[written] = 0;
  // A block result passes to the caller as it is; for the other two kinds the block is scratch,
  // freed once the result is built.
  if (kind == DOC_DECODE_BLOCK) return block;
  const char* bytes = reinterpret_cast<const char*>(block);
  void* result = kind == DOC_DECODE_ATOM ? static_cast<void*>(Str_AtomFromBytes(bytes, written))
                                         : static_cast<void*>(Str_BufFromBytes(bytes, written));
  Mem_Free(block);
  return result;
}

char* Doc_DecodeAttrToBlock(const char* text, int32_t length, ParserInstance* instance,
                            int32_t from, int32_t to, int32_t mode) {
  return static_cast<char*>(
      Doc_DecodeAttr(text, length, instance, from, to, mode, DOC_DECODE_BLOCK));
}
StrBuf Doc_DecodeAttrToStrBuf(const char* text, int32_t length, ParserInstance* instance,
                              int32_t from, int32_t to, int32_t mode) {
  return static_cast<StrBuf>(
      Doc_DecodeAttr(text, length, instance, from, to, mode, DOC_DECODE_STRBUF));
}
StrAtom Doc_DecodeAttrToAtom(const char* text, int32_t length, ParserInstance* instance,
                             int32_t from, int32_t to, int32_t mode) {
  return static_cast<StrAtom>(
      Doc_DecodeAttr(text, length, instance, from, to, mode, DOC_DECODE_ATOM));
}

int32_t Doc_UrlCharsetFor(int32_t document_charset) {
  if (document_charset < 0) return 0;
  return Cs_Group(document_charset) == CS_GROUP_UNICODE ? int32_t(CS_UTF8) : document_charset;
}

int32_t Doc_ResolveUrlText(StrAtom base, const char* text, int32_t length, int32_t text_charset,
                           int32_t document_charset, const SchemeRegistry* schemes, StrAtom* out,
                           int32_t* url_charset) {
  int32_t charset = Doc_UrlCharsetFor(document_charset);
  // Reported before resolving, so the caller has the charset even when the resolver fails.
  if (url_charset) *url_charset = charset;
  return Url_ResolveAndEncode(base, text, length, text_charset, charset, schemes, out);
}

int32_t Doc_ResolveUrlAttribute(StrAtom base, const char* text, int32_t length,
                                int32_t text_charset, int32_t document_charset,
                                const SchemeRegistry* schemes, ParserInstance* instance,
                                StrAtom* out, int32_t* url_charset) {
  *out = nullptr;
  if (text == nullptr || length < 0) length = 0;
  // Source and target charset are the same here, so this step expands references and leaves the
  // document's charset to the resolver.
  int32_t need = length > 0 ? Expand(nullptr, text, length, instance, text_charset, text_charset,
                                     DOC_DECODE_URL)
                            : 0;
  if (need < 0) return -8;
  auto* block = static_cast<char*>(Mem_Alloc(need + 1));
  if (block == nullptr) return -6;
  int32_t written = length > 0 ? Expand(reinterpret_cast<uint8_t*>(block), text, length, instance,
                                        text_charset, text_charset, DOC_DECODE_URL)
                               : 0;
  // A failed second pass skips the resolver, and *url_charset then stays unwritten.
  int32_t result = written < 0 ? -8
                               : Doc_ResolveUrlText(base, block, written, text_charset,
                                                    document_charset, schemes, out, url_charset);
  Mem_Free(block);
  return result;
}
