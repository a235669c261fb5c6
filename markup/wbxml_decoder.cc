/*
 * Cuts WBXML input into tokens, one per Process call: the header first, then content. Process
 * clears the token, calls ReadHeader while header_pending is set and ReadContent afterwards, and
 * turns the byte count or failure code they return into a step result. The readers share the
 * charset, code pages and string table kept in the decoder, and a failed step leaves the code
 * pages as they were. Text and span pointers in a token refer to the source window, not to copies.
 * Attribute lists are only measured here; the parser walks the same bytes again through
 * Xml_WbxmlReadAttrToken.
 */
#include "markup/wbxml_decoder.h"

#include <new>

#include "base/cs_names.h"
#include "markup/wbxml_charsets.names.h"
#include "markup/wbxml_public_ids.names.h"

namespace {

// Readers return a positive byte count on success, so callers can test used <= 0 and pass either
// failure on unchanged.
constexpr int32_t kNeedMore = 0;
constexpr int32_t kMalformed = -1;
constexpr int32_t kMaxUintvarBytes = 5;

// A WAP uintvar: bytes used, kNeedMore or kMalformed (more than 32 bits).
int32_t ReadNumber(const uint8_t* bytes, int32_t n, uint32_t* value) {
  // When no number comes back, the bytes themselves tell the two failures apart. 81 00 gives 128
  // in two bytes; 81 alone has no final byte yet and needs more; 90 80 80 80 00 ends properly but
  // means 2^32, so it is malformed, as are five bytes that all have the top bit set.
  int32_t used = Num_ReadUintvar(bytes, n, value);
  if (used > 0) return used;
  for (int32_t i = 0; i < n && i < kMaxUintvarBytes; ++i)
    if (bytes[i] < 0x80) return kMalformed;  // ended, but too large
  return n >= kMaxUintvarBytes ? kMalformed : kNeedMore;
}

// The width of the terminator in a charset: NUL is one code unit.
int32_t UnitBytes(int32_t charset) {
  // An unknown charset (-1) falls to the default and is scanned byte by byte.
  switch (charset) {
    case CS_UTF16_BE:
    case CS_UTF16_LE:
    case CS_UCS2_BE:
    case CS_UCS2_LE:
      return 2;
    case CS_UCS4_BE:
    case CS_UCS4_LE:
      return 4;
    default:
      return 1;
  }
}

// The length of the string before its terminator, or -1 without one.
int32_t FindTerminator(const uint8_t* bytes, int32_t n, int32_t charset) {
  int32_t unit = UnitBytes(charset);
  // Steps by whole code units, counted from the start of the string. In UTF-16BE the bytes 01 00
  // 00 41 hold two adjacent zeros, but they belong to different characters and do not end the
  // string; 00 41 00 00 gives length 2.
  for (int32_t i = 0; i + unit <= n; i += unit) {
    bool zero = true;
    for (int32_t k = 0; k < unit; ++k) zero = zero && bytes[i + k] == 0;
    if (zero) return i;
  }
  return -1;
}

// EXT_I_0..2, EXT_T_0..2 and EXT_0..2.
bool IsExtension(uint8_t byte) { return (byte & 0x3F) <= 2 && (byte & 0xC0) != 0; }

// An inline string at bytes: used count (with the terminator) or kNeedMore.
int32_t ReadInline(const uint8_t* bytes, int32_t n, int32_t charset, WbxmlToken* token) {
  int32_t length = FindTerminator(bytes, n, charset);
  if (length < 0) return kNeedMore;
  token->text = bytes;
  token->text_length = length;
  // The terminator is counted, so an empty string still returns at least 1 and cannot be mistaken
  // for kNeedMore.
  return length + UnitBytes(charset);
}

// The tokens shared by content and attribute lists at bytes[0] (not a
// SWITCH_PAGE): used count, kNeedMore, kMalformed, or -2 for a byte that is
// none of them.
int32_t ReadCommon(const uint8_t* bytes, int32_t n, int32_t charset, int32_t page,
                   WbxmlToken* token) {
  // Only bytes[0] is known to be there; each operand reader gets n - 1 and reports a shortage
  // itself. The token may be partly filled when a failure code is returned, so callers must not
  // use it then.
  uint8_t byte = bytes[0];
  token->token_byte = byte;
  int32_t used = 0;
  switch (byte) {
    case WBXML_ENTITY:
      token->head.kind = WBXML_TOKEN_ENTITY;
      used = ReadNumber(bytes + 1, n - 1, &token->number);
      return used > 0 ? used + 1 : used;
    case WBXML_STR_I:
      token->head.kind = WBXML_TOKEN_STR_I;
      used = ReadInline(bytes + 1, n - 1, charset, token);
      return used > 0 ? used + 1 : used;
    case WBXML_STR_T:
      token->head.kind = WBXML_TOKEN_STR_T;
      used = ReadNumber(bytes + 1, n - 1, &token->number);
      return used > 0 ? used + 1 : used;
    case WBXML_OPAQUE: {
      token->head.kind = WBXML_TOKEN_OPAQUE;
      uint32_t length = 0;
      used = ReadNumber(bytes + 1, n - 1, &length);
      if (used <= 0) return used;
      // Compared unsigned against the bytes left, which also keeps the later casts to int32_t in
      // range. With C3 03 and three data bytes, n is 5, used is 1, 3 bytes are left and the result
      // is 5.
      if (length > uint32_t(n - 1 - used)) return kNeedMore;
      token->text = bytes + 1 + used;
      token->text_length = int32_t(length);
      return 1 + used + int32_t(length);
    }
    default:
      break;
  }
  // Callers test for -2 before they test for failure, because it means the byte has to be read as
  // a tag or an attribute code instead.
  if (!IsExtension(byte)) return -2;
  token->page = page;
  token->ext_number = byte & 0x0F;
  switch (byte & 0xC0) {
    case WBXML_EXT_I_0:
      token->head.kind = WBXML_TOKEN_EXT_I;
      used = ReadInline(bytes + 1, n - 1, charset, token);
      return used > 0 ? used + 1 : used;
    case WBXML_EXT_T_0:
      token->head.kind = WBXML_TOKEN_EXT_T;
      used = ReadNumber(bytes + 1, n - 1, &token->number);
      return used > 0 ? used + 1 : used;
    default:
      token->head.kind = WBXML_TOKEN_EXT;
      return 1;
  }
}

// A separate code is needed because 0 is a valid span length: an attribute list may start with its
// END.
constexpr int32_t kSpanNeedsMore = -3;

// An attribute span up to its END: bytes to the END (not included), or
// kSpanNeedsMore / kMalformed.
// *attr_page ends as the page in force at the END.
int32_t ReadAttrSpan(const uint8_t* bytes, int32_t n, int32_t charset, int32_t* end_page) {
  int32_t attr_page = *end_page;
  int32_t at = 0;
  for (;;) {
    WbxmlToken scratch{};
    // The tokens are parsed in full and not just searched for the byte 01, since that value can
    // also occur inside strings, opaque data and numbers.
    int32_t used = Xml_WbxmlReadAttrToken(bytes + at, n - at, charset, &attr_page, &scratch);
    if (used == kNeedMore) return kSpanNeedsMore;
    if (used < 0) return used;
    if (scratch.head.kind == WBXML_TOKEN_END) {
      *end_page = attr_page;
      return at;
    }
    at += used;
  }
}

// A tag at bytes[0]: used count (the END of its attributes included).
int32_t ReadTag(WbxmlDecoder* decoder, const uint8_t* bytes, int32_t n, WbxmlToken* token) {
  uint8_t byte = bytes[0];
  int32_t at = 1;
  token->token_byte = byte;
  token->has_content = (byte & WBXML_TAG_CONTENT) != 0;
  // The two top bits are flags and the low six the tag code. C5 is tag 5 with attributes and
  // content; 04, 44, 84 and C4 all have index 4 and take the literal branch, where the name is a
  // string table offset.
  token->tag_index = byte & WBXML_TAG_INDEX;
  token->attr_page = decoder->attr_page;
  if (token->tag_index == WBXML_LITERAL) {
    token->head.kind = WBXML_TOKEN_LITERAL_TAG;
    int32_t used = ReadNumber(bytes + 1, n - 1, &token->number);
    if (used <= 0) return used;
    at += used;
  } else {
    token->head.kind = WBXML_TOKEN_TAG;
  }
  token->span = bytes + at;
  if ((byte & WBXML_TAG_ATTRIBUTES) == 0) return at;
  // The page is tracked in a local and stored once the END has been found. An incomplete list
  // therefore leaves decoder->attr_page alone, and the repeated step starts with the right page.
  int32_t end_page = decoder->attr_page;
  int32_t span = ReadAttrSpan(bytes + at, n - at, decoder->charset, &end_page);
  if (span == kSpanNeedsMore) return kNeedMore;
  if (span < 0) return span;
  decoder->attr_page = end_page;
  token->span_length = span;
  return at + span + 1;  // the END
}

// Nothing is stored in the decoder until the string table has arrived completely, so an early
// return lets the next step parse the header afresh.
int32_t ReadHeader(WbxmlDecoder* decoder, const uint8_t* bytes, int32_t n) {
  if (n < 1) return kNeedMore;
  int32_t at = 1;
  uint32_t public_number = 0, public_offset = 0, mib = 0, length = 0;
  int32_t used = ReadNumber(bytes + at, n - at, &public_number);
  if (used <= 0) return used;
  at += used;
  // Number 0 announces that the identifier is a string in the table, and its offset follows.
  if (public_number == 0) {
    used = ReadNumber(bytes + at, n - at, &public_offset);
    if (used <= 0) return used;
    at += used;
  }
  used = ReadNumber(bytes + at, n - at, &mib);
  if (used <= 0) return used;
  at += used;
  used = ReadNumber(bytes + at, n - at, &length);
  if (used <= 0) return used;
  at += used;
  if (length > uint32_t(n - at)) return kNeedMore;
  decoder->version_major = (bytes[0] >> 4) + 1;
  decoder->version_minor = bytes[0] & 0x0F;
  // A charset already set to something other than -2 wins over the one the header declares.
  if (decoder->charset == -2)
    decoder->charset = mib > 0x7FFFFFFF ? -1 : Xml_WbxmlCharsetOfMib(int32_t(mib));
  decoder->string_table.assign(reinterpret_cast<const char*>(bytes + at), length);
  at += int32_t(length);
  decoder->public_id_number = int32_t(public_number & 0x7FFFFFFF);
  decoder->has_public_id = 1;
  if (public_number != 0) {
    decoder->public_id = Xml_WbxmlPublicIdText(decoder->public_id_number);
  } else {
    const uint8_t* text = nullptr;
    int32_t text_length = 0;
    // The lookup uses both the string table and the charset, so it has to come after they are set
    // above.
    if (Xml_WbxmlStringAt(decoder, public_offset, &text, &text_length))
      decoder->public_id.assign(reinterpret_cast<const char*>(text), size_t(text_length));
    else
      decoder->has_public_id = 0;
  }
  decoder->token.head.kind = WBXML_TOKEN_HEADER;
  decoder->header_pending = 0;
  return at;
}

int32_t ReadContent(WbxmlDecoder* decoder, const uint8_t* bytes, int32_t n) {
  WbxmlToken* token = &decoder->token;
  int32_t at = 0;
  int32_t page = decoder->tag_page;
  if (bytes[0] == WBXML_SWITCH_PAGE) {
    // A page switch is handled together with the token after it: two bytes for the switch and at
    // least one for the token. The new page is thus never kept without its token.
    if (n < 3) return kNeedMore;
    page = bytes[1];
    at = 2;
  }
  uint8_t byte = bytes[at];
  int32_t used = 0;
  if (byte == WBXML_SWITCH_PAGE) return kMalformed;  // two switches in a row
  if (byte == WBXML_END) {
    token->head.kind = WBXML_TOKEN_END;
    used = 1;
  } else if (byte == WBXML_PI) {
    token->head.kind = WBXML_TOKEN_PI;
    token->attr_page = decoder->attr_page;
    token->span = bytes + at + 1;
    int32_t end_page = decoder->attr_page;
    int32_t span = ReadAttrSpan(bytes + at + 1, n - at - 1, decoder->charset, &end_page);
    if (span == kSpanNeedsMore) return kNeedMore;
    if (span < 0) return span;
    decoder->attr_page = end_page;
    token->span_length = span;
    used = span + 2;
  } else {
    used = ReadCommon(bytes + at, n - at, decoder->charset, page, token);
    if (used == -2) {
      decoder->tag_page = page;  // the tag reads its page from the decoder
      used = ReadTag(decoder, bytes + at, n - at, token);
    }
  }
  // On failure tag_page may already hold the new page; Process puts the old one back.
  if (used <= 0) return used;
  decoder->tag_page = page;
  token->page = page;
  return at + used;
}

FilterToken* Output(Filter* filter) { return &reinterpret_cast<WbxmlDecoder*>(filter)->token.head; }

void SetMode(Filter* filter, int32_t) {
  auto* decoder = reinterpret_cast<WbxmlDecoder*>(filter);
  decoder->token = WbxmlToken{};
  Strm_ResetToken(&decoder->token.head);
}

int Process(Filter* filter, PipeSource* source) {
  auto* decoder = reinterpret_cast<WbxmlDecoder*>(filter);
  ByteWindow* window = Strm_SourceWindow(source);
  const uint8_t* bytes = window->data ? window->data + window->read : nullptr;
  int32_t n = window->end - window->read;
  WbxmlToken* token = &decoder->token;
  // Remembered because ReadContent can change the page before it knows that the token is complete.
  int32_t page_before = decoder->tag_page;
  *token = WbxmlToken{};
  token->head.mode = decoder->charset;
  token->head.data = bytes;
  // Empty input asks for more even when the source is final; WBXML_STEP_MALFORMED needs at least
  // one byte left over.
  if (bytes == nullptr || n < 1) return WBXML_STEP_MORE;
  int32_t used;
  try {
    used = decoder->header_pending ? ReadHeader(decoder, bytes, n) : ReadContent(decoder, bytes, n);
  } catch (const std::bad_alloc&) {
    return WBXML_STEP_NO_MEMORY;
  }
  if (used > 0) {
    token->head.length = used;
    return WBXML_STEP_TOKEN;
  }
  decoder->tag_page = page_before;
  if (used == kNeedMore && !source->final_flag) {
    token->head.length = 0;
    return WBXML_STEP_MORE;
  }
  // Truncated or malformed: the rest of the input goes with the failure.
  token->head.kind = -1;
  token->head.length = n;
  return WBXML_STEP_MALFORMED;
}

int Init(Filter* filter, const FilterClass*) {
  auto* decoder = reinterpret_cast<WbxmlDecoder*>(filter);
  // The strings are constructed in place, as the filter class hands the pipe layer only a byte
  // size. Term destroys the same two by hand and leaves the storage alone.
  new (&decoder->public_id) std::string();
  new (&decoder->string_table) std::string();
  decoder->header_pending = 1;
  decoder->tag_page = decoder->attr_page = 0;
  decoder->version_major = decoder->version_minor = -1;
  decoder->charset = -2;
  decoder->public_id_number = 0;
  decoder->has_public_id = 0;
  SetMode(filter, 0);
  return 1;
}

void Term(Filter* filter) {
  auto* decoder = reinterpret_cast<WbxmlDecoder*>(filter);
  using std::string;
  decoder->public_id.~string();
  decoder->string_table.~string();
}

}  // namespace

void Xml_WbxmlConverterInit(FilterClass* decoder_class) {
  Strm_InitFilterClass(decoder_class, int32_t(sizeof(WbxmlDecoder)), Output, Process, SetMode,
                       Init, Term);
}

int32_t Xml_WbxmlReadAttrToken(const uint8_t* bytes, int32_t n, int32_t charset,
                               int32_t* attr_page, WbxmlToken* token) {
  if (n < 1) return kNeedMore;
  int32_t at = 0;
  int32_t page = *attr_page;
  if (bytes[0] == WBXML_SWITCH_PAGE) {
    // Besides the switch and its page number, one byte of the following token must be there, as it
    // is read right below.
    if (n < 3) return kNeedMore;
    page = bytes[1];
    at = 2;
    if (bytes[at] == WBXML_SWITCH_PAGE) return kMalformed;
  }
  uint8_t byte = bytes[at];
  token->page = page;
  token->token_byte = byte;
  // The parser passes the same token for one attribute piece after another, so text left from an
  // earlier string is cleared.
  token->text = nullptr;
  token->text_length = 0;
  int32_t used;
  if (byte == WBXML_END) {
    token->head.kind = WBXML_TOKEN_END;
    used = 1;
  } else if (byte == WBXML_LITERAL) {
    token->head.kind = WBXML_TOKEN_ATTR_LITERAL;
    used = ReadNumber(bytes + at + 1, n - at - 1, &token->number);
    if (used > 0) ++used;
  } else {
    used = ReadCommon(bytes + at, n - at, charset, page, token);
    if (used == -2) {
      // Codes not shared with content split at 80: 05 starts an attribute, 85 is a piece of its
      // value.
      token->head.kind = byte < 0x80 ? WBXML_TOKEN_ATTR_START : WBXML_TOKEN_ATTR_VALUE;
      used = 1;
    }
  }
  // *attr_page stays untouched on failure, so the caller can retry from the same place.
  if (used <= 0) return used;
  *attr_page = page;
  return at + used;
}

int Xml_WbxmlStringAt(const WbxmlDecoder* decoder, uint32_t offset, const uint8_t** bytes,
                      int32_t* length) {
  const std::string& table = decoder->string_table;
  // An offset may point into the middle of a string. With a one-byte charset and the table "ab",
  // NUL, "cd", offset 1 gives "b", offset 3 gives "cd" up to the table's end, and offset 5 fails.
  // The result points into string_table and lasts as long as that is unchanged.
  if (offset >= table.size()) return 0;
  int32_t charset = decoder->charset;
  const auto* start = reinterpret_cast<const uint8_t*>(table.data()) + offset;
  int32_t rest = int32_t(table.size() - offset);
  int32_t found = FindTerminator(start, rest, charset);
  *bytes = start;
  *length = found < 0 ? rest : found;
  return 1;
}

const char* Xml_WbxmlPublicIdText(int32_t number) {
  // Records hold offsets into one shared block of names; the first record with the number wins.
  for (int32_t i = 0; i < kWbxmlPublicIdCount; ++i) {
    const WbxmlPublicIdRecord& record = kWbxmlPublicIdRecords[i];
    if (record.number == number) return kWbxmlPublicIdNames + record.name_offset;
  }
  return "";
}

int32_t Xml_WbxmlCharsetOfMib(int32_t mib) {
  for (int32_t i = 0; i < kWbxmlCharsetCount; ++i)
    if (kWbxmlCharsetRecords[i].mib == mib) return kWbxmlCharsetRecords[i].charset;
  return -1;
}
