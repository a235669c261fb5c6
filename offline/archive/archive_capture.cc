// Page capture into an archive context.
#include "offline/archive/archive_capture.h"

#include <cstring>
#include <string>
#include <vector>

#include "base/charset.h"
#include "crypto/cert_list.h"
#include "engine/instance.h"
#include "engine/page.h"
#include "engine/views.h"
#include "net/http_headers.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/mime.h"
#include "offline/archive/local_content.h"

namespace {

// Turns a loaded page into archive resources in two passes over the same frames: the first only
// counts the loads worth keeping, the second fills an array of that size. The outer calls go from
// a view to its root frame, lend the engine's archive class to a context that has none, and end in
// Arch_CaptureFramePage unless the class brings its own capture. There the frame documents are
// added first and the loads their pages list after them, each passing through AddResource and the
// resource filter. The records borrow bodies and URLs from the live loads, so the loads must
// outlast the context's use of them.
LoadHandle DocumentLoad(FrameRecord* f) {
  return (f->flags & FRAME_DOCUMENT) ? reinterpret_cast<LoadHandle>(f->document_load) : nullptr;
}

// The capture flags a load type adds, and the mode bit that leaves it out.
struct LoadTypeBits {
  uint32_t flags;
  uint32_t excluded_by;
};
// Each kind sets the same bit in both nibbles, 0x11 for images for example. The low nibble stays
// with the record; the high nibble is what a frame document later hands up to its parent.
LoadTypeBits TypeBits(int16_t type) {
  switch (type) {
    case LOAD_TYPE_IMAGE:
      return {0x11, ARCH_CAPTURE_NO_IMAGES};
    case LOAD_TYPE_PLUGIN_DATA:
      return {0x88, ARCH_CAPTURE_NO_PLUGIN_DATA};
    case LOAD_TYPE_STYLE_SHEET:
      // Style sheets are kept with the frames below: a page shown from
      // its archive would otherwise lose its look.
      return {0x22, 0};
    case LOAD_TYPE_SCRIPT:
      return {0x44, ARCH_CAPTURE_NO_SCRIPTS};
    case LOAD_TYPE_MEDIA:
      return {0, ARCH_CAPTURE_NO_MEDIA};
    default:
      // All ones marks a type that is not archived. AddLoads tests for this value itself, because
      // a mode of 0 would pass the ordinary mask test.
      return {0, 0xFFFFFFFFu};
  }
}

// These bits start at 0x1000, above everything Arch_CaptureViewFlags and TypeBits can set (at most
// 0xFFF), so the two sets combine without clashing. Mode 0 gives 0x1F000.
uint32_t ModeFlags(uint32_t mode) {
  uint32_t f = 0;
  if (!(mode & ARCH_CAPTURE_NO_IMAGES)) f |= 0x1000;
  if (!(mode & ARCH_CAPTURE_SUBFRAMES)) f |= 0x2000;
  if (!(mode & ARCH_CAPTURE_NO_SCRIPTS)) f |= 0x4000;
  if (!(mode & ARCH_CAPTURE_NO_PLUGIN_DATA)) f |= 0x8000;
  if (!(mode & ARCH_CAPTURE_NO_MEDIA)) f |= 0x10000;
  return f;
}

// The URL a resource is considered under.
StrAtom ConsideredUrl(LoadJob* job, int root) {
  if (root || !job->first_url) return job->url;
  return job->first_url;
}

struct Capture {
  ArchiveContext* context;
  uint32_t mode;
  bool fill;        // false in the counting pass
  int32_t counted;  // counting pass: resources that would be added
};

// Answers 0 when counted or added, -1 when there is no response or nothing in it, and
// ARCH_ERR_BAD_REFERENCE when the filter refuses; callers treat the last two as a skip, not a
// failure. A class filter is asked in both passes and must not keep in the second what it refused
// in the first, since the array is sized by the first.
int32_t AddResource(Capture* cap, LoadHandle load, uint32_t flags, int root) {
  ArchiveContext* c = cap->context;
  if (!load || !load->job || !load->job->response) return -1;
  LoadJob* job = load->job;
  ResponseInfo* response = job->response;
  if (response->total_length < 1 && response->received < 1) return -1;
  const int keep = c->klass && c->klass->filter ? c->klass->filter(c, load, cap->mode, root)
                                                 : Arch_DefaultResourceFilter(c, load, cap->mode, root);
  if (!keep) return ARCH_ERR_BAD_REFERENCE;
  if (!cap->fill) {
    ++cap->counted;
    return 0;
  }
  ArchiveResource* r = &c->resources[c->count];
  Arch_ClearResource(c, r, 0);
  const bool drm = (response->flags & RESP_DRM) != 0;
  r->type = drm ? response->type_id : Load_GetContentType(load);
  const int32_t charset = Load_GetHeaderCharset(job);
  const MimeRegistry* registry = c->klass ? c->klass->registry : nullptr;
  // Without a registry only built-in type ids can be tested for being text, so a higher id leaves
  // the charset unset.
  if (charset >= 0 && c->klass && r->type >= 0 && (r->type < MIME_BUILTIN_COUNT || registry) &&
      Mime_TestTypeFlags(registry, r->type, MIME_CLASS_TEXT))
    r->charset = Cs_Name(charset);
  if (response->header_block && ((cap->mode & ARCH_CAPTURE_WHOLE_HEADERS) || drm)) {
    // The response's own block is shared here, so header_owned is not set; only a filtered copy
    // belongs to the record.
    r->header_block = response->header_block;
    r->header_length = Str_BufLength(response->header_block);
  } else if (response->header_block) {
    StrBuf filtered = nullptr;
    const int32_t result = Arch_FilterHeaderBlock(
        response->header_block, (cap->mode & ARCH_CAPTURE_HTTP_FIELDS) ? 15 : 2, &filtered);
    if (result != 0) return result;
    r->header_block = filtered;
    r->header_owned = filtered ? 1 : 0;
    r->header_length = filtered ? Str_BufLength(filtered) : 0;
  }
  int32_t length = response->received;
  if (response->total_length >= 0 && response->received >= response->total_length)
    length = response->total_length;
  // The body buffer holds what was not consumed from its front; a load
  // that gave bytes away keeps only the rest.
  const int32_t held = response->body ? Mem_BufferSize(response->body) : 0;
  if (job->consumed > 0) r->flags |= ARCH_FLAG_INCOMPLETE;
  // With 400 bytes received and 100 consumed, the buffer holds 300: the length drops to 300 and
  // the record is flagged incomplete.
  if (length > held) length = held;
  r->body = response->body;
  r->body_length = response->body ? length : 0;
  r->content_length = response->content_length;
  // Must agree with ConsideredUrl, because the default filter looks for duplicates among the
  // stored URLs. With first_url A and url B, a root is stored as B with alias A, any other
  // resource as A with alias B.
  if (job->first_url && job->first_url != job->url) {
    if (root) {
      r->url = job->url;
      Arch_AliasAdd(&c->aliases, job->url, job->first_url, ARCH_ALIAS_REQUESTED);
    } else {
      r->url = job->first_url;
      Arch_AliasAdd(&c->aliases, job->first_url, job->url, ARCH_ALIAS_REQUESTED);
    }
  } else {
    r->url = job->url;
  }
  r->url_length = Str_AtomLength(r->url);
  Load_GetResponseDate(load, &r->date);
  // Combined rather than assigned, so that the incomplete flag set for consumed bytes survives.
  r->flags |= response->flags & ARCH_FLAG_MASK;
  r->expiry_kind = Load_GetResponseExpiry(load, &r->expiry);
  r->capture_flags = flags | ModeFlags(cap->mode);
  // Counted last, so a failed header filter leaves no half-filled record in the count.
  ++c->count;
  return 0;
}

// A skipped document answers 0 so that the walk goes on. The unchanged count then shows that there
// is no record to give certificates to.
int32_t AddDocument(Capture* cap, FrameRecord* frame, int root) {
  LoadHandle load = DocumentLoad(frame);
  const int32_t before = cap->context->count;
  const int32_t result = AddResource(cap, load, Arch_CaptureViewFlags(frame, 0), root);
  if (result == ARCH_ERR_BAD_REFERENCE || result == -1) return 0;
  if (result != 0 || !cap->fill || cap->context->count == before) return result;
  ArchiveResource* r = &cap->context->resources[before];
  if ((cap->mode & ARCH_CAPTURE_CERTS) && load->job->response->peer_certs) {
    r->certs = X509_SerializeCertList(load->job->response->peer_certs);
    if (!r->certs) return ARCH_ERR_NO_MEMORY;
    r->cert_length = X509_SerializedSize(load->job->response->peer_certs);
  }
  return 0;
}

int32_t AddLoads(Capture* cap, FrameRecord* frame) {
  PageObject* page = &frame->page;
  if (!(page->flags & PAGE_LISTS) || !page->load_list) return 0;
  struct Walk {
    Capture* cap;
    FrameRecord* frame;
    std::vector<std::pair<LoadHandle, int16_t>> loads;
  } walk{cap, frame, {}};
  Page_FindLoadRecordByCallback(
      page, 0,
      [](const LoadRecord* record, void* context) {
        auto* w = static_cast<Walk*>(context);
        if (record->load && !(record->flags & 2)) w->loads.emplace_back(record->load, record->type);
        return 0;
      },
      &walk);
  const uint32_t view_bits = Arch_CaptureViewFlags(frame, 1);
  for (const auto& [load, type] : walk.loads) {
    const LoadTypeBits bits = TypeBits(type);
    if (bits.excluded_by == 0xFFFFFFFFu || (cap->mode & bits.excluded_by)) continue;
    // Stricter than AddResource, which also accepts a response with a known length and no bytes
    // yet.
    if (!load->job || !load->job->response || load->job->response->received < 1) continue;
    const int32_t result = AddResource(cap, load, view_bits | bits.flags, 0);
    if (result == ARCH_ERR_NO_MEMORY) return result;
  }
  return 0;
}

}  // namespace

int Arch_IsDataUrl(StrAtom url) {
  const char* t = Str_AtomText(url);
  if (Str_AtomLength(url) < 5) return 0;
  for (int i = 0; i < 4; ++i)
    if ((t[i] | 32) != "data"[i]) return 0;
  return t[4] == ':';
}

int Arch_DefaultResourceFilter(ArchiveContext* c, LoadHandle load, uint32_t, int root) {
  StrAtom url = ConsideredUrl(load->job, root);
  if (!root && Arch_IsDataUrl(url)) return 0;
  // Atoms are interned, so equal URLs are equal pointers.
  for (int32_t i = 0; i < c->count; ++i)
    if (c->resources[i].url == url) return 0;
  return 1;
}

uint32_t Arch_CaptureViewFlags(FrameRecord* frame, int view_only) {
  const uint32_t w1 = frame->display.flags_a;
  const uint32_t w2 = frame->display.flags_b;
  uint32_t f = 0;
  if (!(w2 & 0x400)) f |= 0x400;
  const bool a = (w2 & 0x20) != 0, b = (w2 & 0x1) != 0;
  // 0x200 says that 0x20 is clear and 0x100 that 0x1 is clear: with only 0x20 set the result is
  // 0x100, with neither 0x300.
  f |= a && b ? 0 : a ? 0x100 : b ? 0x200 : 0x300;
  if (!(w1 & 0x10)) f |= 0x800;
  if (!view_only) {
    const uint32_t p = frame->page.flags;
    if (p & PAGE_HAS_IMAGES) f |= 0x11;
    if (p & PAGE_HAS_SHEETS) f |= 0x22;
    if (p & PAGE_HAS_SCRIPTS) f |= 0x44;
    if (p & PAGE_HAS_PLUGIN_DATA) f |= 0x88;
  }
  return f;
}

// Mask bit 1 asks for the status line, 2, 4 and 8 for the three fields.
int32_t Arch_FilterHeaderBlock(StrBuf block, uint32_t mask, StrBuf* out) {
  *out = nullptr;
  const char* text = static_cast<const char*>(*block);
  const int32_t length = Str_BufLength(block);
  std::string fields;
  static const struct {
    uint32_t bit;
    const char* name;
  } kFields[] = {{2, "Content-Type"}, {4, "ETag"}, {8, "Last-Modified"}};
  for (const auto& f : kFields) {
    if (!(mask & f.bit)) continue;
    // Set afresh for each field, because the search narrows the span to the value it found.
    HttpSpan span = {text, length};
    if (!Http_FindHeader(&span, f.name, 0)) continue;
    fields += std::string(f.name) + ": " + std::string(span.data, size_t(span.length)) + "\r\n";
  }
  // Without a matching field there is no block at all, even if the status line was asked for; that
  // is success with a null result.
  if (fields.empty()) return 0;
  std::string result;
  int32_t offset = 0, line = 0;
  if ((mask & 1) && Http_ParseStatusLine(block, &offset, &line) >= 0 && line > 0)
    result.assign(text + offset, size_t(line)) += text[offset + line - 1] == '\n' ? "" : "\r\n";
  result += fields + "\r\n";
  *out = Str_BufFromBytes(result.data(), int32_t(result.size()));
  return *out ? 0 : ARCH_ERR_NO_MEMORY;
}

int32_t Arch_CaptureFramePage(ArchiveContext* c, FrameRecord* frame, uint32_t mode) {
  if (!frame || !DocumentLoad(frame)) return -1;
  c->resource_start = c->resource_end = -1;
  const bool subframes = (mode & ARCH_CAPTURE_SUBFRAMES) != 0;
  auto walk = [&](Capture* cap) -> int32_t {
    std::vector<int32_t> stack;
    std::vector<FrameRecord*> order;
    if (!subframes) {
      const int32_t index = c->count;
      const int32_t result = AddDocument(cap, frame, 1);
      if (result != 0) return result;
      // A single-frame capture needs its own document; its other loads alone do not make an
      // archive.
      if (cap->fill && c->count == index) return -5;
      order.push_back(frame);
    } else {
      FrameWalk w(frame, 0);
      while (w.Next()) {
        // Skipped on entering and on leaving alike, which keeps the pushes and pops of the stack
        // paired.
        if (!DocumentLoad(w.frame)) continue;
        if (w.Entering()) {
          const int32_t index = c->count;
          const int32_t result = AddDocument(cap, w.frame, w.frame == frame ? 1 : 0);
          if (result != 0) return result;
          // -1 stands for a frame whose document was not added, which is every frame in the
          // counting pass.
          stack.push_back(c->count > index ? index : -1);
          order.push_back(w.frame);
        } else if (!stack.empty()) {
          const int32_t mine = stack.back();
          stack.pop_back();
          if (cap->fill && mine >= 0) {
            // Passes the high nibble to the nearest enclosing frame that has a record. Inner
            // frames are left first, so the bits climb level by level: a child with 0x11 turns a
            // parent's 0x22 into 0x32.
            for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
              if (*it < 0) continue;
              c->resources[*it].capture_flags |= c->resources[mine].capture_flags & 0xF0;
              break;
            }
          }
        }
      }
    }
    if (cap->fill && c->count == 0) return -5;
    // Loads wait until all documents are in, so the default filter drops a load whose URL a frame
    // document already holds.
    for (FrameRecord* f : order) {
      const int32_t result = AddLoads(cap, f);
      if (result != 0) return result;
    }
    return 0;
  };
  // The counting pass: duplicates are counted, so the array may be larger
  // than what is kept.
  Capture count = {c, mode, false, 0};
  const int32_t counted = walk(&count);
  if (counted != 0) return counted;
  if (count.counted == 0) return -5;
  auto* block = static_cast<ArchiveResource*>(
      Mem_AllocZeroed(int32_t(sizeof(ArchiveResource)) * count.counted));
  if (!block) return ARCH_ERR_NO_MEMORY;
  // Replaced without releasing an earlier array, so the context must hold no resources before a
  // capture.
  c->resources = block;
  c->count = 0;
  c->reading = 0;
  Capture fill = {c, mode, true, 0};
  // A failure here leaves the records made so far in the context, to be freed with it.
  const int32_t result = walk(&fill);
  Time_Now(&c->capture_time);
  return result;
}

int32_t Arch_Capture(ArchiveContext* c, FrameRecord* frame, uint32_t mode) {
  if (c->klass && c->klass->capture) return c->klass->capture(c, frame, mode);
  return Arch_CaptureFramePage(c, frame, mode);
}

int32_t Arch_CaptureFrame(EngineInstance* e, FrameRecord* frame, ArchiveContext* c,
                          uint32_t mode) {
  if (!frame || !frame->view || (frame->view->state & VIEW_STATE_HOST_NAVIGATED)) return -1;
  if (!c->klass) {
    EngineArchives* a = Arch_EngineArchives(e);
    if (a) {
      c->klass = &a->archive_class;
      // The pool has to come with the class, since the alias table stores nothing without one. If
      // the engine has no archives, capture goes on with the default filter and records no
      // charsets.
      c->aliases.pool = a->archive_class.pool;
    }
  }
  return Arch_Capture(c, frame, mode);
}

int32_t Arch_SaveFramePage(EngineInstance* e, EngineView* view, ArchiveContext* c, uint32_t mode) {
  if (!view) return -1;
  return Arch_CaptureFrame(e, view->root, c, mode | ARCH_CAPTURE_SUBFRAMES);
}
