// String conversion helpers over the engine's converters.
#include "port/text_convert.h"

#include <bit>
#include <cstdlib>
#include <cstring>

#include "base/bytes.h"
#include "base/charset.h"
#include "device/system.h"

namespace {

// UTF-16 in the host's byte order, as char16_t holds it.
constexpr int32_t kWideCharset =
    std::endian::native == std::endian::little ? CS_UTF16_LE : CS_UTF16_BE;

// Engine charset ids with a code page of their own.
struct CodePageEntry {
  int32_t charset;     // engine charset id
  uint32_t code_page;  // platform code page
};
constexpr CodePageEntry kCodePages[] = {
    {CS_SHIFT_JIS, 932},     {CS_ISO_8859_1, 28591},  {CS_WINDOWS_1252, 1252},
    {CS_EUC_KR, 949},        {CS_GB2312, 936},        {CS_BIG5, 950},
    {CS_ISO_8859_4, 28594},  {CS_WINDOWS_1257, 1257}, {CS_ISO_8859_2, 28592},
    {CS_WINDOWS_1250, 1250}, {CS_ISO_8859_5, 28595},  {CS_WINDOWS_1251, 1251},
    {CS_KOI8_R, 20866},      {CS_ISO_8859_7, 28597},  {CS_WINDOWS_1253, 1253},
    {CS_WINDOWS_874, 874},   {CS_WINDOWS_1254, 1254}, {CS_UTF8, 65001},
};

// The charset that converts a code page; 0 stands for the platform's default
// code page. CS_UNKNOWN when no charset has it.
int32_t CharsetForCodePage(uint32_t code_page) {
  if (code_page == 0) code_page = GetACP();
  for (const CodePageEntry& entry : kCodePages)
    if (entry.code_page == code_page) return entry.charset;
  return CS_UNKNOWN;
}

// The process-wide code-page memory.
uint32_t last_rejected = 0xFFFFFFFFu;  // last code page found missing
uint32_t last_accepted = 0xFFFFFFFFu;  // last code page found installed
PortCodePageCheck code_page_check = Port_IsCodePageInstalled;

// Converts count bytes of text from one charset to another into a new
// zero-filled malloc block with room for a terminator of terminator_size
// bytes. Answers the block and the bytes written, or null when the
// converter fails, memory runs out, or text with bytes in it yields none.
uint8_t* ConvertToBlock(const uint8_t* text, int32_t count, int32_t to, int32_t from,
                        int32_t terminator_size, int32_t* out_bytes) {
  CsText measure = {text, count};
  int32_t bound = count > 0 ? Cs_Convert(nullptr, &measure, to, from) : 0;
  if (bound < 0) return nullptr;
  auto* block = static_cast<uint8_t*>(calloc(size_t(bound) + size_t(terminator_size), 1));
  if (!block) return nullptr;
  int32_t written = 0;
  if (count > 0) {
    CsText source = {text, count};
    written = Cs_Convert(block, &source, to, from);
    if (written <= 0) {
      free(block);
      return nullptr;
    }
  }
  *out_bytes = written;
  return block;
}

}  // namespace

CTextConvList::CTextConvList() : first_{nullptr, 0, {}}, last_(&first_) {}

CTextConvList::~CTextConvList() {
  Block* block = &first_;
  while (block) {
    for (int32_t i = 0; i < block->used; ++i) free(block->items[i]);
    Block* next = block->next;
    if (block != &first_) free(block);
    block = next;
  }
}

int CTextConvList::Keep(void* buffer) {
  if (last_->used == 10) {
    auto* block = static_cast<Block*>(calloc(1, sizeof(Block)));
    if (!block) return 0;
    last_->next = block;
    last_ = block;
  }
  last_->items[last_->used++] = buffer;
  return 1;
}

char* CTextConvList::ToUtf8(const char16_t* text) {
  if (!text) return nullptr;
  int32_t units = 0;
  while (text[units]) ++units;
  int32_t bytes = 0;
  uint8_t* block = ConvertToBlock(reinterpret_cast<const uint8_t*>(text), units * 2, CS_UTF8,
                                  kWideCharset, 1, &bytes);
  if (!block) return nullptr;
  if (!Keep(block)) {
    free(block);
    return nullptr;
  }
  return reinterpret_cast<char*>(block);
}

char16_t* CTextConvList::ToWide(const char* text, int32_t charset) {
  return ToWideN(text, -1, charset, nullptr);
}

char16_t* CTextConvList::ToWideN(const char* text, int32_t length, int32_t charset,
                                 int32_t* out_count) {
  if (out_count) *out_count = 0;
  if (!text) return nullptr;
  uint32_t code_page = Port_CodePageForCharset(charset);
  if (code_page != last_accepted) {
    if (code_page == last_rejected) {
      code_page = 0;
    } else if (!code_page_check(code_page)) {
      last_rejected = code_page;
      code_page = 0;
    } else {
      last_accepted = code_page;
    }
  }
  int32_t from = CharsetForCodePage(code_page);
  if (from == CS_UNKNOWN) return nullptr;

  bool to_terminator = length < 0;
  int32_t count = to_terminator ? int32_t(strlen(text)) : length;
  int32_t bytes = 0;
  uint8_t* block =
      ConvertToBlock(reinterpret_cast<const uint8_t*>(text), count, kWideCharset, from, 2, &bytes);
  if (!block) return nullptr;
  if (!Keep(block)) {
    free(block);
    return nullptr;
  }
  if (out_count) *out_count = bytes / 2 + (to_terminator ? 1 : 0);
  return reinterpret_cast<char16_t*>(block);
}

int Port_SpanEqualsCStrNoCase(PortTextSpan span, const char* text) {
  return Str_SpanEqualsCStrNoCase(span.bytes, span.length, text);
}

uint32_t Port_CodePageForCharset(int32_t charset) {
  for (const CodePageEntry& entry : kCodePages)
    if (entry.charset == charset) return entry.code_page;
  return 0;
}

int Port_IsCodePageInstalled(uint32_t code_page) {
  if (code_page == 0) return 1;  // the default code page is always there
  for (const CodePageEntry& entry : kCodePages)
    if (entry.code_page == code_page) return Cs_CharsetAvailable(entry.charset) ? 1 : 0;
  return 0;
}

PortCodePageCheck Port_SetCodePageCheck(PortCodePageCheck check) {
  PortCodePageCheck previous = code_page_check;
  code_page_check = check ? check : Port_IsCodePageInstalled;
  last_rejected = last_accepted = 0xFFFFFFFFu;
  return previous;
}
