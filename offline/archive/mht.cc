// The MHT writer and reader.
#include "offline/archive/mht.h"

#include <cstdio>
#include <cstring>

#include "base/charset.h"
#include "net/http_codec.h"
#include "net/http_headers.h"
#include "net/mime.h"
#include "offline/archive/mime_parser.h"

// Writes an archive context as MIME text into the caller's buffers and rebuilds a context from
// such text. The writer is a state machine: it prepares a header or boundary text in the holder
// kept in c->scratch, copies it out over as many calls as the buffers need, and encodes bodies
// straight from the resources. The reader keeps a MIME parser in the same holder, reports entities
// through a hook while data arrives, and fills the resource array once the parser has finished.
// Both need c->state and c->scratch kept between calls, so a context runs one of them at a time.
const char kArchMhtBoundary[] = "---------------------------=.3943144700513";

namespace {

// Lowers the text but not the prefix, so callers pass the prefix in lower case.
bool PrefixNoCase(const char* text, int32_t length, const char* prefix) {
  const auto n = int32_t(std::strlen(prefix));
  if (length < n) return false;
  for (int32_t i = 0; i < n; ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
    if (c != prefix[i]) return false;
  }
  return true;
}

bool IsZero(const TimeValue& t) { return t.days == 0 && t.milliseconds == 0; }

// What the scratch word holds while a writer or reader runs: the
// writer's pending text, or the reader's parser.
struct MhtWriter {
  std::string text;
  // Null while writing. Both directions keep this same struct in the scratch word, so
  // Arch_MhtDropState can free it without knowing which one ran.
  MimeParser* parser = nullptr;
};

MhtWriter* Writer(ArchiveContext* c) { return reinterpret_cast<MhtWriter*>(c->scratch); }

}  // namespace

const char* Arch_MhtTypeName(const ArchiveContext* context, int32_t type) {
  return Arch_TypeName(context, type);
}

// Prints the local clock reading, then finds the zone by reading the same fields back as UTC and
// taking the distance to the real time. At 21:05 local and 12:05 UTC that is 540 minutes, hence
// "+0900". An empty string means the formatting failed.
std::string Arch_MhtDate(const TimeValue* time) {
  TimeFields local;
  Time_ToLocalFields(time, &local);
  char text[64];
  if (Time_Format(text, sizeof text, "%a, %d %b %Y %H:%M:%S ", &local) == 0) return std::string();
  TimeValue as_utc;
  Time_FromFields(&local, &as_utc);
  const int64_t minutes = Time_DiffSeconds(&as_utc, time) / 60;
  std::string out = text;
  if (minutes == 0) return out + "Z";
  // The sign is taken off before dividing: -210 gives 210, then 3 and 30, printed as "-0330".
  const int64_t a = minutes < 0 ? -minutes : minutes;
  char zone[16];
  std::snprintf(zone, sizeof zone, "%c%02d%02d", minutes < 0 ? '-' : '+', int(a / 60), int(a % 60));
  return out + zone;
}

// A call with a null out gives the same length as one that stores the text, which the sizing pass
// relies on. A single part gets just the version line, 19 bytes, and its part header continues the
// same header section.
int32_t Arch_MhtFileHeader(const char* boundary, const char* root_type, const TimeValue* date,
                           int multipart, std::string* out) {
  std::string t = "Mime-Version: 1.0\r\n";
  if (multipart) {
    if (!boundary) return -1;
    if (date && !IsZero(*date)) t += "Date: " + Arch_MhtDate(date) + "\r\n";
    t += "Content-Type: multipart/related; \r\n\tboundary=\"";
    t += boundary;
    if (root_type) {
      t += "\";\r\n\ttype=\"";
      t += root_type;
    }
    t += "\"\r\n\r\nThis is a multi-part message in MIME format.\r\n";
  }
  if (out) *out = t;
  return int32_t(t.size());
}

int32_t Arch_MhtBoundaryLine(const char* boundary, int last, std::string* out) {
  if (!boundary) return -1;
  std::string t = std::string("--") + boundary + (last ? "--\r\n" : "\r\n");
  if (out) *out = t;
  return int32_t(t.size());
}

// Fields beyond type, encoding and address are written only when the resource has a stored header
// block. The blank line at the end must stay: it separates the headers from the body.
int32_t Arch_MhtPartHeader(const ArchiveContext* c, const ArchiveResource* r, std::string* out) {
  if (!r->url) return -1;
  std::string t;
  const char* type = Arch_MhtTypeName(c, r->type);
  t += "Content-Type: ";
  t += type;
  const MimeRegistry* registry = c->klass ? c->klass->registry : nullptr;
  // Type ids past the built-in range can be tested only against a registry, so without one they
  // get no charset.
  if (c->klass && r->charset && *r->charset && r->type >= 0 &&
      (r->type < MIME_BUILTIN_COUNT || registry) && Mime_TestTypeFlags(registry, r->type, 1)) {
    t += ";\r\n\tcharset=\"";
    t += r->charset;
    t += "\"";
  }
  t += "\r\nContent-Transfer-Encoding: base64\r\n";
  const char* url = Str_AtomText(r->url);
  const int32_t url_length = Str_AtomLength(r->url);
  // The scheme is cut off because the field implies it: "cid:a@b" becomes "Content-ID: a@b", and
  // UrlOf puts the scheme back on reading.
  if (PrefixNoCase(url, url_length, "cid:")) {
    t += "Content-ID: ";
    t.append(url + 4, size_t(url_length - 4));
  } else if (PrefixNoCase(url, url_length, "mid:")) {
    t += "Message-ID: ";
    t.append(url + 4, size_t(url_length - 4));
  } else {
    t += "Content-Location: ";
    t.append(url, size_t(url_length));
  }
  t += "\r\n";
  const int32_t block_length = r->header_block ? Str_BufLength(r->header_block) : 0;
  if (block_length > 0) {
    StrAtom alias = Arch_AliasOf(&c->aliases, r->url);
    if (alias) {
      t += "Content-Alias: ";
      t.append(Str_AtomText(alias), size_t(Str_AtomLength(alias)));
      t += "\r\n";
    }
    if (!IsZero(r->date)) t += "Date: " + Arch_MhtDate(&r->date) + "\r\n";
    if (r->expiry_kind == 1 && !IsZero(r->expiry))
      t += "Expires: " + Arch_MhtDate(&r->expiry) + "\r\n";
    if (r->flags & ARCH_FLAG_INCOMPLETE) t += "Incomplete-Copy: \r\n";
    const char* block = static_cast<const char*>(*r->header_block);
    int32_t offset = 0, length = 0;
    if (Http_ParseStatusLine(r->header_block, &offset, &length) >= 0 && length > 0) {
      t += "X-HTTP-Status-Line: ";
      t.append(block + offset, size_t(length));
      // The stored status line may include its own line end; a second one would make an empty line
      // and end the headers early.
      if (block[offset + length - 1] != '\n') t += "\r\n";
    }
    HttpSpan span = {block, block_length};
    if (Http_FindHeader(&span, "ETag", 0)) {
      t += "X-HTTP-ETag: ";
      t.append(span.data, size_t(span.length));
      t += "\r\n";
    }
    // The search narrowed the span to the value it found, so the next one starts again from the
    // whole block.
    span = {block, block_length};
    if (Http_FindHeader(&span, "Last-Modified", 0)) {
      t += "X-HTTP-Last-Modified: ";
      t.append(span.data, size_t(span.length));
      t += "\r\n";
    }
    std::string control;
    if (r->flags & ARCH_FLAG_NO_CACHE) control += "no-cache";
    if (r->flags & ARCH_FLAG_NO_STORE) control += control.empty() ? "no-store" : ",no-store";
    if (r->expiry_kind == 2) control += control.empty() ? "must-revalidate" : ",must-revalidate";
    if (!control.empty()) t += "X-HTTP-Cache-Control: " + control + "\r\n";
  }
  t += "\r\n";
  if (out) *out = t;
  return int32_t(t.size());
}

// Base64 makes 4 characters of 3 bytes, rounded up, and a line end follows each started line. For
// 57 bytes: 76 characters plus 2 is 78. For 100 bytes: 136 characters on 2 lines is 140.
int64_t Arch_MhtBodySize(int64_t n) {
  if (n <= 0) return 0;
  const int64_t chars = 4 * ((n + 2) / 3);
  return chars + 2 * ((chars + 75) / 76);
}

void Arch_MhtDropState(ArchiveContext* c) {
  // Whatever format the context moved on to: a writer left part-way is
  // still the MHT writer's.
  if (!c->scratch) return;
  MhtWriter* w = Writer(c);
  if (w->parser) Arch_MimeFreeParser(w->parser);
  delete w;
  c->scratch = 0;
}

// ---- Writer ----

namespace {

int32_t BodyLength(const ArchiveResource* r) { return r->body && r->body_length > 0 ? r->body_length : 0; }

// Clears the scratch word so that Arch_MhtDropState does not free the holder again. The null
// resource reports the end of the run, as it does after a complete one.
int32_t Fail(ArchiveContext* c) {
  delete Writer(c);
  c->scratch = 0;
  Arch_NotifyResourceDone(c, nullptr);
  return -1;
}

// Copies what the pending text still holds; true when all of it is out.
bool CopyText(ArchiveContext* c, char* buffer, int32_t size, int32_t* written) {
  // position counts within the text at hand, stream_offset within the whole archive. With 19 bytes
  // pending and room for 10, this copies 10 and answers false; the next call resumes at byte 10.
  MhtWriter* w = Writer(c);
  const int64_t left = int64_t(w->text.size()) - c->position;
  const int64_t room = size - *written;
  const int32_t n = int32_t(left < room ? left : room);
  std::memcpy(buffer + *written, w->text.data() + c->position, size_t(n));
  *written += n;
  c->position += n;
  c->stream_offset += n;
  return c->position >= int64_t(w->text.size());
}

}  // namespace

// States 0, 2 and 4 prepare a text, 1, 3 and 5 copy it out, 6 encodes a body and 7 finishes.
// Multipart runs 2 to 6 per resource, then 2 and 3 for the closing line; a single resource runs 4
// to 6 once, without boundary lines. When the buffer is full the state stays put, and the next
// call goes on from there.
int32_t Arch_WriteMht(ArchiveContext* c, char* buffer, int32_t size) {
  c->format = (c->format & 0xFFFF0000u) | ARCH_FORMAT_MHT;
  const bool multipart = c->count >= 2;
  const char* root_type = c->count > 0 ? Arch_MhtTypeName(c, c->resources[0].type) : nullptr;
  // Sizing calls the same text builders as the writing below, so the two agree as long as both go
  // through them.
  if (!buffer) {
    int64_t total =
        Arch_MhtFileHeader(kArchMhtBoundary, root_type, &c->capture_time, multipart, nullptr);
    for (int32_t i = 0; i < c->count; ++i) {
      const int32_t header = Arch_MhtPartHeader(c, &c->resources[i], nullptr);
      if (header < 0) return -1;
      if (multipart) total += Arch_MhtBoundaryLine(kArchMhtBoundary, 0, nullptr);
      total += header + Arch_MhtBodySize(BodyLength(&c->resources[i]));
    }
    if (multipart) total += Arch_MhtBoundaryLine(kArchMhtBoundary, 1, nullptr);
    // The total is kept in 64 bits, so an archive too large for the 32-bit answer is refused
    // instead of wrapping.
    return total > 0x7FFFFFFF ? -1 : int32_t(total);
  }
  int32_t written = 0;
  for (;;) {
    switch (c->state) {
      case 0: {
        c->resource_start = c->resource_end = -1;
        if (!c->scratch) {
          auto* w = new (std::nothrow) MhtWriter;
          if (!w) return Fail(c);
          c->scratch = reinterpret_cast<intptr_t>(w);
        }
        Arch_MhtFileHeader(kArchMhtBoundary, root_type, &c->capture_time, multipart,
                           &Writer(c)->text);
        c->index = 0;
        Arch_SetStreamState(c, 1);
        break;
      }
      case 1:
        if (!CopyText(c, buffer, size, &written)) return written;
        Arch_SetStreamState(c, c->count > 0 ? (multipart ? 2 : 4) : 7);
        break;
      case 2: {
        c->resource_start = c->resource_end = -1;
        // index moved on after the previous body, so reaching count means that all parts are out
        // and this line closes the message.
        const bool last = c->index >= c->count;
        Arch_MhtBoundaryLine(kArchMhtBoundary, last, &Writer(c)->text);
        Arch_SetStreamState(c, 3);
        break;
      }
      case 3:
        if (!CopyText(c, buffer, size, &written)) return written;
        Arch_SetStreamState(c, c->index >= c->count ? 7 : 4);
        break;
      case 4: {
        if (Arch_MhtPartHeader(c, &c->resources[c->index], &Writer(c)->text) < 0) return Fail(c);
        if (c->resource_start == -1) c->resource_start = c->stream_offset;
        Arch_SetStreamState(c, 5);
        break;
      }
      case 5:
        if (!CopyText(c, buffer, size, &written)) return written;
        Arch_SetStreamState(c, 6);
        break;
      case 6: {
        ArchiveResource* r = &c->resources[c->index];
        const int32_t length = BodyLength(r);
        const uint8_t* body =
            length > 0 ? static_cast<const uint8_t*>(Mem_LockBuffer(r->body)) : nullptr;
        while (c->position < length) {
          const int64_t left = length - c->position;
          // 57 bytes fill one line of 76 characters exactly, so encoding by chunks gives the size
          // Arch_MhtBodySize computes for the whole body. A line that does not fit is left for the
          // next buffer.
          const int32_t chunk = int32_t(left < 57 ? left : 57);
          const int32_t encoded = int32_t(Arch_MhtBodySize(chunk));
          if (size - written < encoded) break;
          Http_Base64Encode(buffer + written, body + c->position, chunk, nullptr, 76, "\r\n");
          written += encoded;
          c->position += chunk;
          c->stream_offset += encoded;
        }
        if (body) Mem_UnlockBuffer(r->body);
        if (c->position < length) return written;
        c->resource_end = c->stream_offset;
        Arch_NotifyResourceDone(c, r);
        StrAtom alias = Arch_AliasOf(&c->aliases, r->url);
        if (alias) Arch_NotifyAlias(c, r->url, alias, ARCH_ALIAS_REQUESTED);
        ++c->index;
        Arch_SetStreamState(c, multipart ? 2 : (c->index < c->count ? 4 : 7));
        // Returns after each part, while resource_start and resource_end still describe it; state
        // 2 resets both.
        if (written > 0 && multipart) return written;
        break;
      }
      case 7:
        // The first pass frees the holder and returns the last bytes with the state still 7. The
        // following call finds no holder and answers 0.
        if (c->scratch) {
          delete Writer(c);
          c->scratch = 0;
          Arch_NotifyResourceDone(c, nullptr);
          if (written > 0) return written;
        }
        Arch_SetStreamState(c, 0);
        return 0;
      default:
        return -1;
    }
  }
}

// ---- Reader ----

namespace {

// "<a@b>" gives "a@b"; an id without brackets, as this writer produces, passes unchanged.
std::string Address(MimeEntity* e, const char* field) {
  const char* v = Arch_MimeHeaderValue(e, field);
  if (!v) return std::string();
  std::string s = v;
  // Identifiers are written in angle brackets; their URLs are without.
  if (s.size() >= 2 && s.front() == '<' && s.back() == '>') s = s.substr(1, s.size() - 2);
  return s;
}

// The URL of an entity: Content-Location, else cid:, else mid:, else empty.
std::string UrlOf(MimeEntity* e) {
  const char* location = Arch_MimeHeaderValue(e, "Content-Location");
  if (location) return location;
  std::string id = Address(e, "Content-ID");
  if (!id.empty()) return "cid:" + id;
  id = Address(e, "Message-ID");
  if (!id.empty()) return "mid:" + id;
  return std::string();
}

bool ParseTime(MimeEntity* e, const char* field, TimeValue* out) {
  const char* v = Arch_MimeHeaderValue(e, field);
  return v && Time_Parse(v, int32_t(std::strlen(v)), 2, out);
}

// Fills the words of a resource that the headers give (not its type or
// body). 0, or -6.
int32_t EntityToResource(ArchiveContext*, MimeEntity* e, ArchiveResource* r, int32_t index) {
  // The nearest date wins: a part without a Date takes that of the multipart around it, up to the
  // file header.
  for (MimeEntity* at = e; at; at = at->parent)
    if (ParseTime(at, "Date", &r->date)) break;
  if (ParseTime(e, "Expires", &r->expiry)) r->expiry_kind = 1;
  if (Arch_MimeFindHeader(&e->headers, "Incomplete-Copy")) r->flags |= ARCH_FLAG_INCOMPLETE;
  if (const char* cc = Arch_MimeHeaderValue(e, "X-HTTP-Cache-Control")) {
    int no_cache = 0, no_store = 0, must = 0;
    Http_ParseCacheControl(cc, int32_t(std::strlen(cc)), nullptr, &no_cache, &no_store, &must);
    if (no_cache) r->flags |= ARCH_FLAG_NO_CACHE;
    if (no_store) r->flags |= ARCH_FLAG_NO_STORE;
    // Comes after Expires and overrides its kind, so a part with both ends up as must-revalidate.
    if (must) r->expiry_kind = 2;
  }
  const char* status = Arch_MimeHeaderValue(e, "X-HTTP-Status-Line");
  const char* type = Arch_MimeContentType(e);
  const char* etag = Arch_MimeHeaderValue(e, "X-HTTP-ETag");
  const char* modified = Arch_MimeHeaderValue(e, "X-HTTP-Last-Modified");
  const char* charset = type ? Arch_MimeHeaderParam(e, "Content-Type", "charset") : nullptr;
  if (charset && *charset) {
    const CharsetInfo* info = Cs_FindCharset(charset, int32_t(std::strlen(charset)));
    if (info) r->charset = Cs_Name(info->id);
  }
  // Rebuilds an HTTP header block from the MIME fields, status line first. Arch_MhtPartHeader
  // needs such a block to write the extra fields again.
  if (status || type || etag || modified) {
    std::string block;
    if (status) block += std::string(status) + "\r\n";
    if (type) {
      block += "Content-Type: ";
      block += type;
      if (charset && *charset) block += std::string(";charset=\"") + charset + "\"";
      block += "\r\n";
    }
    if (etag) block += std::string("ETag: ") + etag + "\r\n";
    if (modified) block += std::string("Last-Modified: ") + modified + "\r\n";
    block += "\r\n";
    r->header_block = Str_BufFromBytes(block.data(), int32_t(block.size()));
    if (!r->header_block) return -6;
    r->header_owned = 1;
    r->header_length = int32_t(block.size());
  }
  std::string url = UrlOf(e);
  // A leaf without an address gets its position as URL, so the third one is "2". EntityDone passes
  // -1 and leaves such an entity without a URL.
  if (url.empty() && index >= 0) url = std::to_string(index);
  if (!url.empty()) {
    r->url = Str_AtomFromBytes(url.data(), int32_t(url.size()));
    if (!r->url) return -6;
    r->url_length = int32_t(url.size());
  }
  return 0;
}

// The listener hears of the pair only if the table accepted it; the atom made here is released
// either way.
void AddAlias(ArchiveContext* c, StrAtom url, const std::string& text, int32_t kind) {
  StrAtom alias = Str_AtomFromBytes(text.data(), int32_t(text.size()));
  if (!alias) return;
  if (Arch_AliasAdd(&c->aliases, url, alias, kind)) Arch_NotifyAlias(c, url, alias, kind);
  Str_AtomRelease(alias);
}

// Called by the parser at most once per entity, multiparts included. It builds a throwaway
// resource from the headers for the report and the aliases; the lasting resources are made later
// by BuildResources.
void EntityDone(MimeParser* p, MimeEntity* e) {
  auto* c = reinterpret_cast<ArchiveContext*>(p->user);
  c->resource_start = p->start_offset;
  c->resource_end = p->end_offset;
  ArchiveResource temp;
  const int saved_reading = c->reading;
  c->reading = 1;  // the temporary record owns what it made
  // The record is cleared before use, and the call with 1 at the end releases what was filled in,
  // also after a failure.
  Arch_ClearResource(c, &temp, 0);
  if (EntityToResource(c, e, &temp, -1) == 0) {
    Arch_NotifyResourceDone(c, &temp);
    if (temp.url) {
      const char* alias = Arch_MimeHeaderValue(e, "Content-Alias");
      if (alias) AddAlias(c, temp.url, alias, ARCH_ALIAS_REQUESTED);
      const bool location = Arch_MimeHeaderValue(e, "Content-Location") != nullptr;
      const std::string id = Address(e, "Content-ID");
      // Aliases cover the ids UrlOf passed over. With a Content-Location both ids are added; with
      // a Content-ID alone the URL is already "cid:", which leaves just the Message-ID.
      if (location && !id.empty()) AddAlias(c, temp.url, "cid:" + id, ARCH_ALIAS_IDENTIFIER);
      const std::string mid = Address(e, "Message-ID");
      if ((location || !id.empty()) && !mid.empty())
        AddAlias(c, temp.url, "mid:" + mid, ARCH_ALIAS_IDENTIFIER);
    }
  }
  Arch_ClearResource(c, &temp, 1);
  c->reading = saved_reading;
}

// Searches depth first for the entity whose leaves make up the page. Related and mixed multiparts
// are taken whole, an alternative yields its direct text/html child. On null the caller falls back
// to the message's root.
MimeEntity* FindRoot(MimeEntity* e) {
  if (Arch_MimeTypeIs(e, "multipart/related") || Arch_MimeTypeIs(e, "multipart/mixed")) return e;
  if (Arch_MimeTypeIs(e, "multipart/alternative")) {
    for (MimeEntity* child : e->children)
      if (Arch_MimeTypeIs(child, "text/html")) return child;
  }
  for (MimeEntity* child : e->children)
    if (MimeEntity* found = FindRoot(child)) return found;
  return nullptr;
}

// Leaves come out in message order, so the first becomes resource 0, whose type the writer names
// as the root type. A multipart without children counts as a leaf.
void CollectLeaves(MimeEntity* e, std::vector<MimeEntity*>* out) {
  if (e->children.empty()) {
    out->push_back(e);
    return;
  }
  for (MimeEntity* child : e->children) CollectLeaves(child, out);
}

int32_t LookupType(ArchiveContext* c, const char* name) {
  if (!name) return -1;
  const auto n = int32_t(std::strlen(name));
  if (c->klass && c->klass->registry) return Mime_LookupType(c->klass->registry, name, n, MIME_BY_NAME);
  const MimeTypeRecord* record = Mime_LookupBuiltinType(name, n);
  return record ? int32_t(record->id) : -1;
}

int32_t BuildResources(ArchiveContext* c, MimeParser* p) {
  if (!p->root) return -1;
  MimeEntity* root = FindRoot(p->root);
  if (!root) root = p->root;
  std::vector<MimeEntity*> leaves;
  CollectLeaves(root, &leaves);
  c->count = int32_t(leaves.size());
  c->reading = 1;
  // The count is set first because the allocation gets nothing but the context. On failure it goes
  // back to 0, so nobody walks an array that was not made.
  if (c->count > ARCH_MAX_RESOURCES || !Arch_AllocResources(c)) {
    c->count = 0;
    return -6;
  }
  for (int32_t i = 0; i < c->count; ++i) {
    MimeEntity* e = leaves[size_t(i)];
    ArchiveResource* r = &c->resources[i];
    // Index-only reading notes the length and leaves the bytes to be freed with the parser;
    // otherwise the body moves to the resource.
    if (c->index_only) {
      r->body_length = e->body_length;
    } else {
      r->body = Arch_MimeTakeBody(e, &r->body_length);
    }
    r->type = LookupType(c, Arch_MimeContentType(e));
    // The generic type is refined from the bytes themselves, so an index-only context, which has
    // none, keeps it.
    if (r->type == MIME_APPLICATION_OCTET_STREAM && r->body && r->body_length > 0) {
      const auto* bytes = static_cast<const uint8_t*>(Mem_LockBuffer(r->body));
      const int32_t refined = Mime_RefineGenericType(bytes, r->body_length, 0, r->type);
      Mem_UnlockBuffer(r->body);
      if (refined >= 0) r->type = refined;
    }
    if (EntityToResource(c, e, r, i) != 0) return -6;
  }
  return 0;
}

}  // namespace

// The call that consumes the closing delimiter still answers its byte count; the next one gets 0
// from the parser and builds the resources. A length of 0 marks the end of the data.
int32_t Arch_ReadMht(ArchiveContext* c, const char* data, int32_t length) {
  c->format = (c->format & 0xFFFF0000u) | ARCH_FORMAT_MHT;
  if (c->state != 0 && c->state != 5) return ARCH_ERR_MORE;
  if (c->state == 0) {
    auto* holder = new (std::nothrow) MhtWriter;
    MimeParser* parser = holder ? Arch_MimeNewParser() : nullptr;
    if (!parser) {
      delete holder;
      return -1;
    }
    holder->parser = parser;
    Arch_MimeSetUser(parser, reinterpret_cast<intptr_t>(c));
    Arch_MimeSetEntityHook(parser, EntityDone);
    c->scratch = reinterpret_cast<intptr_t>(holder);
    c->reading = 1;
    c->state = 5;
  }
  MimeParser* parser = Writer(c)->parser;
  const int32_t result = Arch_MimeFeed(parser, data, length);
  if (result > 0) return result;
  // Frees the parser with its entity tree, so on success it must run after BuildResources has
  // taken the bodies.
  auto finish = [&](int32_t answer) {
    Arch_MhtDropState(c);
    c->state = 0;
    return answer;
  };
  if (result < 0) {
    Arch_NotifyResourceDone(c, nullptr);
    return finish(-1);
  }
  if (length > 0 && parser->state != 5) return ARCH_ERR_MORE;
  Arch_NotifyResourceDone(c, nullptr);
  const int32_t built = BuildResources(c, parser);
  return finish(built == 0 ? 0 : -1);
}
