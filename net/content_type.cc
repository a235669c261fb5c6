#include "net/content_type.h"

#include <cstring>

#include "base/cs_names.h"
#include "base/strings_convert.h"
#include "net/loader.h"
#include "net/mime.h"
#include "net/url.h"

namespace {

// Share of zero bytes on one side of 16-bit units (out of 8) above which
// text without a mark is taken as UTF-16: Latin text in UTF-16 has a zero
// high byte in nearly every unit; 8-bit text has no zero bytes at all.
constexpr int32_t kZeroShareEighths = 3;
constexpr int32_t kMinUnitsFor16Bit = 4;

int32_t ByteOrderMark(const uint8_t* b, int32_t n, int complete, int32_t* out) {
  if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
    *out = CS_UTF8;
    return CHARSET_DONE;
  }
  if (n >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
    *out = CS_UTF16_BE;
    return CHARSET_DONE;
  }
  if (n >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
    *out = CS_UTF16_LE;
    return CHARSET_DONE;
  }
  // A prefix of the UTF-8 mark may still become one.
  if (!complete && n < 3 && (n == 0 || b[0] == 0xEF || b[0] == 0xFE || b[0] == 0xFF))
    return CHARSET_AGAIN;
  return CHARSET_FAILED;
}

// UTF-16 without a mark, from where the zero bytes stand.
int32_t SixteenBit(const uint8_t* b, int32_t n) {
  int32_t units = n / 2;
  if (units < kMinUnitsFor16Bit) return -1;
  int32_t even_zero = 0;
  int32_t odd_zero = 0;
  for (int32_t i = 0; i < units; i++) {
    if (b[2 * i] == 0) even_zero++;
    if (b[2 * i + 1] == 0) odd_zero++;
  }
  if (odd_zero * 8 >= units * kZeroShareEighths && even_zero == 0) return CS_UTF16_LE;
  if (even_zero * 8 >= units * kZeroShareEighths && odd_zero == 0) return CS_UTF16_BE;
  return -1;
}

bool IsPlainDeclared(int32_t type) {
  switch (type) {
    case MIME_TEXT_PLAIN:
    case MIME_TEXT_CSS:
    case MIME_TEXT_JAVASCRIPT:
    case MIME_APPLICATION_X_JAVASCRIPT:
    case MIME_TEXT_VND_WAP_WMLSCRIPT:
      return true;
    default:
      return false;
  }
}

bool IsDocumentType(int32_t type) {
  if (type < 0 || type >= MIME_BUILTIN_COUNT) return false;
  uint32_t flags = kMimeTypeRecords[type].flags;
  return (flags & (MIME_CLASS_HTML | MIME_CLASS_XML | MIME_CLASS_WML)) != 0;
}

}  // namespace

int32_t Load_ResolveCharset(const CharsetQuery* q, const ResolverHooks* hooks, int32_t* out) {
  *out = -1;
  if (q->forced >= 0 && q->forced < kCharsetCount) {
    *out = q->forced;
    return CHARSET_DONE;
  }
  int32_t length = q->length < 0 ? 0 : q->length;
  int32_t bom = ByteOrderMark(q->bytes, length, q->complete, out);
  if (bom != CHARSET_FAILED) return bom;
  // A labelled charset decides before anything is guessed from the text.
  if (q->header_charset >= 0 && q->header_charset < kCharsetCount) {
    *out = q->header_charset;
    return CHARSET_DONE;
  }
  int32_t probe = length < CHARSET_PROBE_BYTES ? length : CHARSET_PROBE_BYTES;
  int32_t wide = SixteenBit(q->bytes, probe);
  if (wide >= 0) {
    *out = wide;
    return CHARSET_DONE;
  }
  if (hooks && hooks->declared_charset && q->type >= 0) {
    int32_t declared = hooks->declared_charset(hooks->context, q->bytes, probe, q->type);
    if (declared == CHARSET_DECL_NEED_MORE && !q->complete && length < CHARSET_PROBE_BYTES)
      return CHARSET_AGAIN;
    if (declared >= 0 && declared < kCharsetCount) {
      *out = declared;
      return CHARSET_DONE;
    }
  }
  *out = q->fallback >= 0 && q->fallback < kCharsetCount ? q->fallback : CS_WINDOWS_1252;
  return CHARSET_DONE;
}

int32_t Load_ResolveType(const uint8_t* bytes, int32_t length, int complete, uint32_t load_flags,
                         int32_t declared) {
  if (length < 0) length = 0;
  int32_t sniffed = Mime_RefineGenericType(bytes, length, load_flags, declared);
  if (sniffed == MIME_NEED_MORE) return complete ? (declared >= 0 ? declared : -1) : sniffed;
  // A text the server calls plain, a style sheet or a script is never shown
  // as a page or a feed, whatever it starts with: its scripts would run.
  if (IsPlainDeclared(declared) && sniffed != declared && IsDocumentType(sniffed)) return declared;
  if (sniffed < 0 && declared >= 0) return declared;
  return sniffed;
}

int32_t Load_GuessTypeFromExtension(LoadJob* job) {
  UrlParts parts;
  Url_Parse(Str_AtomText(job->url), Str_AtomLength(job->url), &parts);
  int32_t dot = -1;
  for (int32_t i = 0; i < parts.path.length; i++) {
    if (parts.path.text[i] == '.') dot = i;
    if (parts.path.text[i] == '/') dot = -1;
  }
  if (dot < 0 || dot + 1 >= parts.path.length) return -1;
  return Mime_LookupType(job->loader->mime_registry, parts.path.text + dot + 1,
                         parts.path.length - dot - 1, MIME_BY_EXTENSION);
}

void Load_ResolveJobType(LoadJob* job) {
  ResponseInfo* r = job->response;
  int32_t declared = r->type_id >= 0 ? r->type_id : Load_GetHeaderContentType(job, nullptr);
  if (declared < 0) declared = Load_GuessTypeFromExtension(job);
  int32_t unread = r->received - job->consumed;
  const uint8_t* bytes = nullptr;
  if (r->body && unread > 0) bytes = static_cast<const uint8_t*>(Mem_LockBuffer(r->body));
  int32_t type = Load_ResolveType(bytes, bytes ? unread : 0, (job->flags & JOB_COMPLETE) != 0,
                                  job->flags, declared);
  if (bytes) Mem_UnlockBuffer(r->body);
  if (type == MIME_NEED_MORE) return;
  r->type_id = type;
  job->flags |= JOB_TYPE_KNOWN;
}

MemHandle Load_GetBodyText(LoadHandle handle, int32_t from, int32_t to) {
  StrBuf text = Str_BufFromCStr("");
  if (!text) return nullptr;
  MemHandle body = Load_GetDataBuffer(handle);
  int32_t length = Load_GetUnreadLength(handle);
  if (!Load_IsComplete(handle) || !body || length <= 0) return text;
  const char* bytes = static_cast<const char*>(Mem_LockBuffer(body));
  StrBuilder builder;
  Str_BuilderBegin(text, &builder);
  int ok = from < 0 || from == to
               ? Str_BuilderAppendBytes(text, &builder, bytes, length)
               : Str_BuilderAppendConverted(text, &builder, bytes, length, to, from, nullptr);
  Str_BuilderEnd(text, &builder);
  Mem_UnlockBuffer(body);
  if (!ok) {
    Mem_FreeBuffer(text);
    return nullptr;
  }
  return text;
}
