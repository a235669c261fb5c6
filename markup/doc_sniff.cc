/*
 * Finds a document's type or charset by running the HTML tokenizer over its first bytes and
 * showing the tokens to a callback. Doc_SniffRootType and Doc_SniffMetaCharset each start a fresh
 * result record and choose the callback; Doc_SniffTokens builds the source, tokenizer and sink,
 * and WriteToken carries tokens from the sink to the callback. A callback stores its decision in
 * the record and returns 2 to stop the pump. The entry points read the record before the pump's
 * status, so a decision counts however the scan ended.
 */
#include "markup/doc_sniff.h"

#include <cstring>

#include "base/bytes.h"
#include "base/charset.h"
#include "base/cs_names.h"
#include "net/content_type.h"
#include "net/mime.h"

namespace {

// `base` must stay first: WriteToken gets a PipeSink pointer and casts it back to this record.
struct SniffSink {
  PipeSink base;           // the writer
  DocSniffTokenFn token;   // the sniff's callback
  DocSniffResult* result;  // its record
};

int WriteToken(PipeSink* sink, const FilterToken* token, void*) {
  auto* s = reinterpret_cast<SniffSink*>(sink);
  // Any answer other than 2 is passed on as 0, so a callback can stop the scan or let it go on,
  // nothing else.
  return s->token(s->result, reinterpret_cast<const MarkupToken*>(token)) == 2 ? 2 : 0;
}

bool Is(const MarkupSpan& span, const char* text) {
  return Str_SpanEqualsCStr(reinterpret_cast<const char*>(span.data), span.length, text);
}
bool IsNoCase(const MarkupSpan& span, const char* text) {
  return Str_SpanEqualsCStrNoCase(reinterpret_cast<const char*>(span.data), span.length, text);
}
bool IsNoCase(const char* bytes, int32_t length, const char* text) {
  return Str_SpanEqualsCStrNoCase(bytes, length, text);
}

int32_t HtmlOrXhtml(const DocSniffResult* result) {
  // Depends on token order: the declaration has to be seen before the html name for the answer to
  // be XHTML.
  return result->xmlDeclaration ? MIME_APPLICATION_XHTML_XML : MIME_TEXT_HTML;
}

// The charset an XML declaration names, -1 when none or unknown.
int32_t DeclaredEncoding(const MarkupToken* token, bool* well_formed) {
  MarkupSpan encoding{nullptr, 0};
  *well_formed = Xml_ParseXmlDeclaration(token->data.data, token->data.length, CS_UTF8, nullptr,
                                         &encoding, nullptr) != 0;
  // A malformed declaration and a good one without a known encoding both give -1; `well_formed`
  // tells them apart for the root sniffer.
  if (!*well_formed || encoding.data == nullptr || encoding.length <= 0) return -1;
  const CharsetInfo* info =
      Cs_FindCharset(reinterpret_cast<const char*>(encoding.data), encoding.length);
  return info != nullptr ? info->id : -1;
}

bool IsStartTag(const MarkupToken* token) {
  // An empty-element tag counts too, so `<rss/>` decides as `<rss>` does.
  return token->head.kind == XML_TOKEN_START_TAG || token->head.kind == XML_TOKEN_EMPTY_TAG;
}

// The charset a label names, white space around it ignored; null when it
// names none we know.
const CharsetInfo* CharsetLabel(const char* label, int32_t length) {
  if (label == nullptr) return nullptr;
  // Trims both ends, so a 7-byte label of a space, `utf-8` and a newline is looked up as 5 bytes.
  // A label of blanks alone shrinks to length 0 and gives null.
  while (length > 0 && Str_IsControlOrBlank(uint8_t(label[0]))) {
    ++label;
    --length;
  }
  while (length > 0 && Str_IsControlOrBlank(uint8_t(label[length - 1]))) --length;
  return length > 0 ? Cs_FindCharset(label, length) : nullptr;
}

const MimeRegistry* Registry(const ContentTypeResolver* resolver) {
  return resolver->callbacks != nullptr ? resolver->callbacks->mime_registry : nullptr;
}

uint32_t TypeFlags(const ContentTypeResolver* resolver, int32_t type, uint32_t mask) {
  const MimeRegistry* registry = Registry(resolver);
  if (registry != nullptr) return Mime_TestTypeFlags(registry, type, mask);
  // The range check keeps an undecided or registry-only type from indexing the built-in table;
  // such a type has no flags here.
  if (type < 0 || type >= MIME_BUILTIN_COUNT) return 0;
  return kMimeTypeRecords[type].flags & mask;
}

}  // namespace

int Doc_SniffTokens(ContentTypeResolver*, const uint8_t* bytes, int32_t n, int enough,
                    DocSniffTokenFn sink, DocSniffResult* result) {
  MarkupTokenizerClass tokenizer_class;
  Xml_TokenizerInitHtml(&tokenizer_class);
  HtmlTokenizer tokenizer{};
  if (!Strm_InitFilter(&tokenizer.base.base, &tokenizer_class.base)) return STRM_PUMP_ERROR;
  tokenizer.raw_detect = 1;
  SinkWriter writer;
  Strm_InitWriter(&writer, WriteToken);
  // The sink refers to the writer and to the caller's result, and both outlive the pump run below.
  SniffSink s{{&writer}, sink, result};
  Pump pump;
  Strm_InitPump(&pump, &tokenizer.base.base, &s.base, nullptr);
  PipeSource source;
  // Null bytes or a length of 0 or less become an empty source instead of an error.
  Strm_InitSource(&source, const_cast<uint8_t*>(bytes), n > 0 && bytes != nullptr ? n : 0, -1,
                  enough);
  int status = Strm_RunPump(&pump, &source, -1);
  // Taken down in reverse order of use: the pump refers to the tokenizer, and the tokenizer to its
  // class.
  Strm_TermPump(&pump);
  Strm_TermFilter(&tokenizer.base.base);
  Strm_TermFilterClass(&tokenizer_class.base);
  return status;
}

int Doc_SniffRootToken(DocSniffResult* result, const MarkupToken* token) {
  const MarkupSpan& name = token->name;
  int32_t decided = -1;
  if (IsStartTag(token)) {
    // XML root names must match exactly while HTML names ignore case: `<RSS>` decides nothing,
    // `<HTML>` does.
    if (Is(name, "rdf:RDF") || Is(name, "RDF")) {
      decided = MIME_APPLICATION_RDF_XML;
    } else if (Is(name, "rss")) {
      decided = MIME_APPLICATION_RSS_XML;
    } else if (Is(name, "feed")) {
      decided = MIME_APPLICATION_ATOM_XML;
    } else if (Is(name, "wml")) {
      decided = MIME_TEXT_VND_WAP_WML;
    } else if (Is(name, "smil")) {
      decided = MIME_APPLICATION_SMIL;
    } else if (IsNoCase(name, "html") || IsNoCase(name, "head") || IsNoCase(name, "body")) {
      decided = HtmlOrXhtml(result);
    }
  } else if (token->head.kind == XML_TOKEN_PI && Is(name, "xml")) {
    // A declaration never decides the type; it affects what follows. For `<?xml
    // version="1.0"?><html>` this token sets xmlDeclaration and returns 0, then the html tag gives
    // XHTML and returns 2. A malformed declaration leaves the flag alone, so the same tag gives
    // plain HTML.
    bool well_formed;
    int32_t charset = DeclaredEncoding(token, &well_formed);
    if (well_formed) result->xmlDeclaration = 1;
    // Written only while the resolver's charset is still -1, so one settled earlier is not
    // overridden.
    if (well_formed && charset >= 0 && result->resolver->charset == -1)
      result->resolver->charset = charset;
  } else if (token->head.kind == XML_TOKEN_DOCTYPE) {
    if (IsNoCase(name, "html")) {
      decided = HtmlOrXhtml(result);
    } else if (IsNoCase(name, "rdf:RDF")) {
      decided = MIME_APPLICATION_RDF_XML;
    } else if (IsNoCase(name, "rss")) {
      decided = MIME_APPLICATION_RSS_XML;
    } else if (Is(name, "wml")) {
      decided = MIME_TEXT_VND_WAP_WML;
    } else if (Is(name, "smil")) {
      decided = MIME_APPLICATION_SMIL;
    }
  }
  // Unknown names do not end the scan, so the first recognised name decides even if other elements
  // came before it.
  if (decided < 0) return 0;
  result->type = decided;
  return 2;
}

int Doc_SniffMetaToken(DocSniffResult* result, const MarkupToken* token) {
  if (IsStartTag(token) && IsNoCase(token->name, "meta")) {
    // The scan walks the tag's own bytes, and its `rest` moves forward one attribute at a time.
    XmlAttrScan scan{{reinterpret_cast<const char*>(token->data.data), token->data.length, nullptr, 0},
                     nullptr, 0};
    bool http_equiv = false, content = false;
    int32_t charset = -1;
    uint32_t flags = XML_TOK_LENIENT;
    int32_t code = 0;
    while (!(http_equiv && content) && scan.scan.rest_length > 0) {
      const char* before = scan.scan.rest;
      if (Xml_ScanAttribute(&scan, 1, XML_TOK_LENIENT, &flags, &code) != XML_STEP_TOKEN) break;
      // Stops when the scanner made no progress or found no name; without this the loop could
      // repeat on the same bytes.
      if (scan.scan.rest == before || scan.name_length <= 0) break;
      if (IsNoCase(scan.name, scan.name_length, "charset")) {
        // <meta charset="..."> is the same declaration in its short form,
        // the one most pages use; a name we do not know declares nothing.
        const CharsetInfo* info = CharsetLabel(scan.scan.token, scan.scan.token_length);
        if (info != nullptr) {
          result->charset = info->id;
          return 2;
        }
      } else if (IsNoCase(scan.name, scan.name_length, "http-equiv")) {
        // Presence is enough, as the value is not compared. A content attribute that names no
        // charset leaves `charset` at -1, and the tag then declares nothing.
        http_equiv = true;
      } else if (IsNoCase(scan.name, scan.name_length, "content")) {
        content = true;
        // Parsed at once and judged after the loop, so http-equiv and content may come in either
        // order.
        if (scan.scan.token != nullptr && scan.scan.token_length > 0)
          Mime_ParseContentType(Registry(result->resolver), scan.scan.token,
                                scan.scan.token_length, nullptr, &charset);
      }
    }
    // Both attributes are needed: a meta tag with a name and a content that mentions a charset is
    // passed over.
    if (http_equiv && content && charset != -1) {
      result->charset = charset;
      return 2;
    }
    return 0;
  }
  if (token->head.kind == XML_TOKEN_PI && Is(token->name, "xml")) {
    bool well_formed;
    int32_t charset = DeclaredEncoding(token, &well_formed);
    // No need to test `well_formed`, since a malformed declaration already gives -1.
    if (charset >= 0) {
      result->charset = charset;
      return 2;
    }
  }
  return 0;
}

int32_t Doc_SniffRootType(ContentTypeResolver* resolver, const uint8_t* bytes, int32_t n, int enough) {
  DocSniffResult result{resolver, DOC_SNIFF_UNDECIDED, DOC_SNIFF_UNDECIDED, 0};
  int status = Doc_SniffTokens(resolver, bytes, n, enough, Doc_SniffRootToken, &result);
  // Checked before the status, because reaching a decision is itself what stops the pump.
  if (result.type >= 0) return result.type;
  return status == STRM_PUMP_PAUSED || status == STRM_PUMP_DONE ? DOC_SNIFF_UNDECIDED
                                                                 : DOC_SNIFF_FAILED;
}

int32_t Doc_SniffMetaCharset(ContentTypeResolver* resolver, const uint8_t* bytes, int32_t n,
                             int enough) {
  // Types that are neither HTML nor XML are refused before any scanning, so markup-like text in
  // other types cannot set a charset.
  if (TypeFlags(resolver, resolver->type, MIME_CLASS_HTML | MIME_CLASS_XML) == 0)
    return DOC_SNIFF_FAILED;
  DocSniffResult result{resolver, DOC_SNIFF_UNDECIDED, DOC_SNIFF_UNDECIDED, 0};
  int status = Doc_SniffTokens(resolver, bytes, n, enough, Doc_SniffMetaToken, &result);
  if (result.charset >= 0) return result.charset;
  // A pump that paused or finished has scanned its bytes without a find, which is undecided; any
  // other status is a failure.
  return status == STRM_PUMP_PAUSED || status == STRM_PUMP_DONE ? DOC_SNIFF_UNDECIDED
                                                                 : DOC_SNIFF_FAILED;
}
