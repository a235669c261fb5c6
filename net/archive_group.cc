/*
 * Cuts an archive, while it is still loading, into its MIME parts and serves them as jobs of a
 * content group. Load_PumpArchive runs the newly received bytes through the splitter, and
 * PartEvent records where headers and bodies lie, as offsets into the archive, in the first list
 * of the job table. Jobs asked for before their part can serve them wait in the second list, and
 * SettleWaiters joins them to parts as these arrive. PollJob then copies and decodes body bytes
 * from the archive's own buffer, so the group keeps a handle on the archive for as long as it
 * lives.
 */
#include "net/archive_group.h"

#include <cstddef>
#include <cstring>

#include "base/bytes.h"
#include "base/cs_names.h"
#include "base/mem.h"
#include "net/http_codec.h"
#include "net/http_headers.h"
#include "net/job_table.h"
#include "net/load_groups.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/mime.h"
#include "net/url.h"

namespace {

// The low two bits of status hold the ARCHIVE_ state and are replaced as a unit; the other bits
// are lasting marks, so a change of state must mask with kStatusMask or it would wipe them.
constexpr uint32_t kStatusMask = 3;
constexpr uint32_t kBoundaryLookedUp = 4;
constexpr uint32_t kBoundaryGiven = 32;

// The cast holds because the group's base record sits at the start of ArchiveGroup; moving it
// would break every slot that receives a ContentGroup.
ArchiveGroup* Self(ContentGroup* group) { return reinterpret_cast<ArchiveGroup*>(group); }

TreeStore* Pool(const ArchiveGroup* g) { return g->base.klass->pool; }

// Entry payloads are read and written as whole copies: the pool may move
// them whenever the heap allocates.
template <typename T>
T GetEntry(const ArchiveGroup* g, CellRef entry) {
  // The caller gets a copy, so a change takes effect only after PutEntry. T must fit the list the
  // entry is in: ArchivePart for the first, ArchiveWaiter for the second.
  T value;
  std::memcpy(&value, Coll_TreePayload(Pool(g), entry), sizeof value);
  return value;
}
template <typename T>
void PutEntry(ArchiveGroup* g, CellRef entry, const T& value) {
  std::memcpy(Coll_TreePayload(Pool(g), entry), &value, sizeof value);
}
ArchivePart GetPart(const ArchiveGroup* g, CellRef entry) { return GetEntry<ArchivePart>(g, entry); }
void PutPart(ArchiveGroup* g, CellRef entry, const ArchivePart& part) { PutEntry(g, entry, part); }
ArchiveWaiter GetWaiter(const ArchiveGroup* g, CellRef entry) {
  return GetEntry<ArchiveWaiter>(g, entry);
}
void PutWaiter(ArchiveGroup* g, CellRef entry, const ArchiveWaiter& w) { PutEntry(g, entry, w); }

// Entries are the children of the list's root cell, in the order they were added, and a part's
// position is its place in that order. A list without a root reads as empty.
CellRef FirstOf(const ArchiveGroup* g, int second_list) {
  CellRef root = second_list ? g->base.table.second : g->base.table.first;
  return root ? Coll_TreeLinks(Pool(g), root)->first_child : 0;
}
CellRef NextOf(const ArchiveGroup* g, CellRef entry) {
  return Coll_TreeLinks(Pool(g), entry)->next;
}

StrAtom ArchiveUrl(const ArchiveGroup* g) {
  return g->archive && g->archive->job ? g->archive->job->url : nullptr;
}

// A failure is final: Load_PumpArchive returns at once from this state, and FindJob and PollJob
// turn it into LOAD_ERR_GENERIC.
void Fail(ArchiveGroup* g) { g->status = (g->status & ~kStatusMask) | ARCHIVE_FAILED; }
uint32_t StatusOf(const ArchiveGroup* g) { return g->status & kStatusMask; }

// The span still points into the caller's text, with nothing copied, and text of nothing but white
// space gives length 0.
HttpSpan Trim(const char* p, int32_t n) {
  while (n > 0 && Str_IsSpace(uint8_t(*p))) ++p, --n;
  while (n > 0 && Str_IsSpace(uint8_t(p[n - 1]))) --n;
  return {p, n};
}

bool NameIs(const MimeSpan& name, const char* text) {
  HttpSpan n = Trim(name.data, name.length);
  return Str_SpanEqualsCStrNoCase(n.data, n.length, text);
}

// ---- Recording parts ----

CellRef AppendPart(ArchiveGroup* g, int32_t depth) {
  ArchivePart part = {};
  part.depth = depth;
  // A negative type keeps the part out of searches by type until a Content-Type has been parsed,
  // and a start of -1 means not seen yet, since 0 is a real offset.
  part.type = -2;
  part.header_start = part.body_start = -1;
  CellRef entry = Load_AddJobTableEntry(&g->base, &part, int32_t(sizeof part), 0);
  // The new part becomes the one that following fields and data belong to. When the entry cannot
  // be made, current stays as it was and the caller gets 0.
  if (entry) g->current = entry;
  return entry;
}

void DefaultUrl(ArchiveGroup* g, ArchivePart* part) {
  // Called once the headers are over, so that a Content-Location wins over this default. Several
  // parts may end up sharing the archive's URL, and a lookup by it then finds the first of them.
  if (!part->url && ArchiveUrl(g)) part->url = Str_AtomAddRef(ArchiveUrl(g));
}

// Ends a part at the given archive offset and fills in whatever never arrived, so that a complete
// part has valid starts and lengths. A part cut off before any header gets an empty header and an
// empty body, both at that offset; a body begun at 300 and closed at 450 gets length 150.
void ClosePart(ArchiveGroup* g, CellRef entry, int32_t offset) {
  if (!entry) return;
  ArchivePart part = GetPart(g, entry);
  if (!(part.flags & ARCHIVE_HEADERS_COMPLETE)) {
    if (part.header_start < 0) {
      part.header_start = offset;
      part.header_length = 0;
    }
    part.flags |= ARCHIVE_HEADERS_COMPLETE;
  }
  if (!(part.flags & ARCHIVE_BODY_STARTED)) {
    part.body_start = offset;
    part.flags |= ARCHIVE_BODY_STARTED;
  }
  part.body_length = offset - part.body_start;
  if (part.body_length < 0) part.body_length = 0;
  part.flags |= ARCHIVE_PART_COMPLETE;
  DefaultUrl(g, &part);
  PutPart(g, entry, part);
}

int32_t Offset(const ArchiveGroup* g, const char* at) {
  // Valid only while the pump has the archive's body locked and window set. With a window that
  // starts at archive offset 1000, a pointer 20 bytes into it gives 1020, and this number stays
  // right when the buffer later moves or drops its front.
  return g->window_offset + int32_t(at - g->window);
}

// One header field of the current part. False when memory ran out.
bool RecordField(ArchiveGroup* g, const MimeEvent& e, bool last) {
  // A field may come with no part open, as when the archive carries its own headers on top; those
  // headers then get an entry of their own.
  if (!g->current && !AppendPart(g, Mime_BoundaryDepth(g->splitter))) return false;
  ArchivePart part = GetPart(g, g->current);
  const int32_t start = Offset(g, e.span1.data);
  if (part.header_start < 0) part.header_start = start;
  // The length always reaches from the first field to the end of this one. Fields at 100 (30
  // bytes) and 130 (20 bytes) give 130 + 20 - 100 = 50.
  part.header_length = start + e.span1.length - part.header_start;
  const HttpSpan value = Trim(e.span3.data, e.span3.length);
  const LoaderContext* loader = g->base.klass->loader;
  if (e.span2.length <= 0) {
    // An empty line: nothing to read.
  } else if (NameIs(e.span2, "content-location")) {
    StrAtom url = nullptr;
    int32_t scheme = -1;
    const int32_t r = Url_ResolveRelative(ArchiveUrl(g), value.data, value.length,
                                          loader->scheme_registry, &url, &scheme);
    // Running out of memory stops the split, while a URL that does not resolve is passed over and
    // leaves the part with the URL it had. Of several good Content-Location fields the last one
    // wins.
    if (r == URL_ERR_NO_MEMORY) return false;
    if (r == URL_OK && url) {
      if (part.url) Str_AtomRelease(part.url);
      part.url = url;
    }
  } else if (NameIs(e.span2, "content-type")) {
    int32_t type = -2;
    if (Mime_ParseContentType(loader->mime_registry, value.data, value.length, &type, nullptr))
      part.type = type;
  } else if (NameIs(e.span2, "content-id")) {
    StrAtom id = Str_AtomFromBytes(value.data, value.length);
    // Returning before the old atom is released and before PutPart leaves the entry as it was,
    // still owning its atoms.
    if (!id) return false;
    if (part.content_id) Str_AtomRelease(part.content_id);
    part.content_id = id;
  } else if (NameIs(e.span2, "content-transfer-encoding")) {
    // The encoding is the first word of the value, so "base64; x=1" counts as base64. A word that
    // is neither base64 nor quoted-printable gives ARCHIVE_ENCODING_NONE, and the body is then
    // copied byte for byte.
    int32_t n = 0;
    while (n < value.length && !std::strchr(" \t\r;", value.data[n])) ++n;
    uint32_t encoding = ARCHIVE_ENCODING_NONE;
    if (Str_SpanEqualsCStrNoCase(value.data, n, "base64")) encoding = ARCHIVE_ENCODING_BASE64;
    if (Str_SpanEqualsCStrNoCase(value.data, n, "quoted-printable")) encoding = ARCHIVE_ENCODING_QP;
    part.flags = (part.flags & ~ARCHIVE_ENCODING_MASK) | encoding;
  }
  if (last) {
    part.flags |= ARCHIVE_HEADERS_COMPLETE;
    DefaultUrl(g, &part);
  }
  PutPart(g, g->current, part);
  return true;
}

// The splitter's events: 0 go on, 4 stop (out of memory).
int PartEvent(PipeSink*, const FilterToken* token, void* argument) {
  auto* g = static_cast<ArchiveGroup*>(argument);
  // The token carries just the kind; the spans are in the splitter's event record: span1 the whole
  // piece, span2 a field's name, span3 its value.
  const MimeEvent& e = g->splitter->event;
  switch (token->kind) {
    case MIME_EVENT_FIELD:
    case MIME_EVENT_LAST_FIELD:
      return RecordField(g, e, token->kind == MIME_EVENT_LAST_FIELD) ? 0 : STRM_ERROR;
    case MIME_EVENT_DELIMITER:
    case MIME_EVENT_CLOSE:
      // The body ends where the delimiter begins. A closing delimiter leaves no part open, while
      // an ordinary one opens the next part right away, at the depth the splitter has after
      // reading it.
      ClosePart(g, g->current, Offset(g, e.span1.data));
      g->current = 0;
      if (token->kind == MIME_EVENT_DELIMITER && !AppendPart(g, Mime_BoundaryDepth(g->splitter)))
        return STRM_ERROR;
      return 0;
    case MIME_EVENT_DATA: {
      if (!g->current && !AppendPart(g, Mime_BoundaryDepth(g->splitter))) return STRM_ERROR;
      ArchivePart part = GetPart(g, g->current);
      const int32_t start = Offset(g, e.span1.data);
      if (!(part.flags & ARCHIVE_BODY_STARTED)) {
        part.body_start = start;
        // The first data also ends the headers, so a part without any header field still becomes
        // ready to be served and gets its default URL.
        part.flags |= ARCHIVE_BODY_STARTED | ARCHIVE_HEADERS_COMPLETE;
        DefaultUrl(g, &part);
      }
      // Measured from the body's start and not summed up, so a body that comes in several pieces
      // is covered as one stretch. The length grows from pump to pump, and waiting jobs can be fed
      // before the part is complete.
      part.body_length = start + e.span1.length - part.body_start;
      PutPart(g, g->current, part);
      return 0;
    }
    default:
      return 0;
  }
}

// Hands every "boundary" parameter of the archive's Content-Type to the
// splitter; the archive's body then starts with its first part.
bool GiveBoundaries(ArchiveGroup* g, StrBuf block) {
  // Http_FindHeader narrows this span from the whole block to the field's value. Without a
  // Content-Type the splitter gets no boundary from here, and that is no error.
  HttpSpan value = {static_cast<const char*>(*block), Str_BufLength(block)};
  if (!Http_FindHeader(&value, "Content-Type", -1)) return true;
  int32_t semi = 0;
  while (semi < value.length && value.data[semi] != ';') ++semi;
  TextScan scan = {value.data + semi, value.length - semi, value.data + semi, 0};
  HttpSpan name, param;
  while (Http_NextParam(&scan, &name, &param)) {
    if (!Str_SpanEqualsCStrNoCase(name.data, name.length, "boundary") || param.length <= 0)
      continue;
    if (!Mime_PushBoundary(g->splitter, param.data, param.length)) return false;
    g->status |= kBoundaryGiven;
  }
  // The header block has already played the part of the top headers, so the splitter must not look
  // for them again in the body. Without a boundary it still expects them there.
  if (g->status & kBoundaryGiven) Mime_SkipTopHeaders(g->splitter);
  return true;
}

// ---- Feeding jobs ----

bool IsBase64Char(uint8_t c) {
  return Str_IsAlnum(c) || c == '+' || c == '/';
}

// The end of the longest prefix of text[0, n) that holds whole groups of
// four base64 characters (and, when it reaches "=", everything).
int32_t WholeGroups(const char* text, int32_t n) {
  // Characters outside the alphabet, such as line ends, are skipped but may lie inside a group.
  // For "QUJDRA" and a line end the count reaches 4 after "QUJD", so the answer is 4, and "RA"
  // waits for the rest of its group.
  int32_t count = 0, end = 0;
  for (int32_t i = 0; i < n; ++i) {
    const uint8_t c = uint8_t(text[i]);
    if (c == '=') return n;
    if (!IsBase64Char(c)) continue;
    if (++count % 4 == 0) end = i + 1;
  }
  return end;
}

// Decodes quoted-printable text line by line; a line ending in a bare LF,
// or a last line without a line end in a complete part, is read as if it
// ended in CR LF (the CR LF made of it is dropped for the last line).
// Answers the input used; *made the output.
int32_t DecodeQuotedPrintable(const char* text, int32_t n, bool complete, char* out,
                              int32_t space, int32_t* made) {
  *made = 0;
  // The count moves on by whole lines, so what is left unread begins at the start of a line and
  // the next call can take it up there.
  int32_t used = 0;
  while (used < n) {
    const char* line = text + used;
    const int32_t left = n - used;
    const char* lf = static_cast<const char*>(std::memchr(line, '\n', size_t(left)));
    // An unfinished line may end in the middle of an escape or a soft line break, so it waits for
    // its line end or for the end of the part.
    if (!lf && !complete) break;
    const int32_t length = lf ? int32_t(lf - line) + 1 : left;
    // The output of a line is at most its length (plus CR LF).
    if (length + 2 > space - *made) break;
    int32_t produced = 0;
    if (lf && lf > line && lf[-1] == '\r') {
      Http_QuotedPrintableDecode(line, length, reinterpret_cast<uint8_t*>(out + *made), &produced);
    } else {
      const int32_t bare = lf ? length - 1 : length;
      // The line end is mended in a copy because the text lies in the archive's buffer, whose
      // bytes must stay as received: offsets and other jobs rely on them.
      char* copy = static_cast<char*>(Mem_Alloc(bare + 2));
      if (!copy) break;
      std::memcpy(copy, line, size_t(bare));
      copy[bare] = '\r';
      copy[bare + 1] = '\n';
      Http_QuotedPrintableDecode(copy, bare + 2, reinterpret_cast<uint8_t*>(out + *made),
                                 &produced);
      Mem_Free(copy);
      // A last line ending in "=" is a soft break and yields no line end, so there is nothing to
      // take back. For a last line "abc" the decoder sees "abc" with CR LF and gives 5 bytes, of
      // which 3 are kept.
      const bool soft = bare > 0 && line[bare - 1] == '=';
      if (!lf && !soft && produced >= 2) produced -= 2;  // the line end we added
    }
    *made += produced;
    used += length;
  }
  return used;
}

// Gives the job what is new of the part's body; *read counts the body
// bytes used. 1 when something was given, 0 when nothing was new, or an
// error.
int32_t CopyBody(ArchiveGroup* g, const ArchivePart& part, LoadJob* job, int32_t* read) {
  const bool complete = (part.flags & ARCHIVE_PART_COMPLETE) != 0;
  const int32_t unread = part.body_length - *read;
  if (unread <= 0) return 0;
  const uint32_t encoding = part.flags & ARCHIVE_ENCODING_MASK;
  if (encoding != ARCHIVE_ENCODING_NONE && encoding != ARCHIVE_ENCODING_BASE64 &&
      encoding != ARCHIVE_ENCODING_QP)
    return 0;
  LoadJob* archive = g->archive->job;
  // Offsets count from the archive's first byte, while the buffer starts after the consumed ones.
  // A body at 500 with 120 bytes read and 400 consumed continues at 220 in the buffer; a negative
  // result means that the bytes are gone.
  const int32_t at = part.body_start + *read - archive->consumed;
  if (at < 0 || !archive->response->body) return LOAD_ERR_GENERIC;  // the bytes were taken away
  if (!(job->flags & JOB_WRITE_OPEN)) Load_BeginBodyWrite(job, -1);
  int32_t space = 0;
  // The 2 extra bytes are room for the CR LF that the quoted-printable decoder may add to a line.
  char* out = Load_GetBodyWriteSpace(job, unread + 2, &space);
  if (!out) {
    Load_CommitBodyWrite(job, 0);
    return LOAD_ERR_NO_MEMORY;
  }
  const char* text = static_cast<const char*>(Mem_LockBuffer(archive->response->body)) + at;
  int32_t used = 0, made = 0;
  if (encoding == ARCHIVE_ENCODING_NONE) {
    used = made = unread < space ? unread : space;
    std::memcpy(out, text, size_t(made));
  } else if (encoding == ARCHIVE_ENCODING_BASE64) {
    // Whole lines of whole groups only, until the part is complete.
    int32_t n = unread;
    // Stopping at whole groups keeps the next call in step, since WholeGroups counts from the
    // first unread character. A complete part has nothing more to wait for, so its whole remainder
    // is decoded.
    if (!complete) {
      while (n > 0 && text[n - 1] != '\n') --n;
      n = WholeGroups(text, n);
    }
    // Goes in as the room in the output and comes back as the number of bytes decoded.
    made = space;
    Http_Base64DecodeLines(text, n, reinterpret_cast<uint8_t*>(out), &made);
    used = complete && n == unread ? unread : n;
  } else {
    used = DecodeQuotedPrintable(text, unread, complete, out, space, &made);
    if (complete && used == 0 && made == 0 && space >= unread) {
      // Nothing decodes: the bytes as they are.
      std::memcpy(out, text, size_t(unread));
      used = made = unread;
    }
  }
  Mem_UnlockBuffer(archive->response->body);
  Load_CommitBodyWrite(job, made);
  *read += used;
  return used > 0 || made > 0 ? 1 : 0;
}

// Sets the part's header lines as the job's header block, feeds the body
// and ends the job with the part. 1 progress, 0 nothing new, or an error.
int32_t FeedJob(ArchiveGroup* g, CellRef entry, LoadJob* job, int32_t* read) {
  ArchivePart part = GetPart(g, entry);
  int32_t progress = 0;
  // The header block is set once, after the last field is known; the check for an existing block
  // keeps later polls from setting it again.
  if ((part.flags & ARCHIVE_HEADERS_COMPLETE) && !job->response->header_block) {
    LoadJob* archive = g->archive->job;
    const int32_t at = part.header_start - archive->consumed;
    if (part.header_length > 0 && at >= 0 && archive->response->body) {
      const char* bytes = static_cast<const char*>(Mem_LockBuffer(archive->response->body));
      const int ok = Load_SetHeaderBlock(job, bytes + at, part.header_length);
      Mem_UnlockBuffer(archive->response->body);
      if (!ok) return LOAD_ERR_NO_MEMORY;
      progress = 1;
    }
  }
  if (part.flags & ARCHIVE_BODY_STARTED) {
    const int32_t r = CopyBody(g, part, job, read);
    if (r < 0) {
      if (job->flags & JOB_WRITE_OPEN) Load_EndBodyWrite(job);
      return r;
    }
    if (r > 0) {
      progress = 1;
      // The type is settled after the first body bytes are written, so that both the headers and
      // some content are there to judge by.
      if (!(job->flags & JOB_TYPE_KNOWN)) Load_ResolveJobType(job);
    }
  }
  // Being complete is not enough: the decoder may have stopped for lack of space, and the job
  // stays open until the raw bytes are used up. A part with an empty body passes at once, as 0 >=
  // 0.
  if ((part.flags & ARCHIVE_PART_COMPLETE) && *read >= part.body_length) {
    // A container that gave no bytes still has a body to show: an empty one.
    const bool container = part.type == MIME_MESSAGE_RFC822 || part.type == MIME_MULTIPART_ANY ||
                           (part.type >= MIME_MULTIPART_MIXED && part.type <= MIME_MULTIPART_BYTERANGES);
    if (!(job->flags & JOB_HAS_DATA) && container) {
      if (Load_WriteWholeBody(job, "", 0) != LOAD_OK) return LOAD_ERR_NO_MEMORY;
    }
    if (job->flags & JOB_WRITE_OPEN) Load_EndBodyWrite(job);
    job->flags |= JOB_COMPLETE;
    if (!(job->flags & JOB_TYPE_KNOWN)) Load_ResolveJobType(job);
    progress = 1;
  }
  return progress;
}

bool IsCid(StrAtom url) { return Url_HasSchemePrefix(url, "cid:", 4); }

// A part answering the URL: by Content-ID for "cid:" (byte for byte,
// without its angle brackets), else by URL in every component.
bool PartAnswers(const ArchivePart& part, StrAtom url) {
  if (IsCid(url)) {
    if (!part.content_id) return false;
    // The 2 are the angle brackets and the 4 is "cid:". A Content-ID "<a@b>" of 5 characters gives
    // 3, and "cid:a@b" of 7 characters also gives 3, so "a@b" is compared with "a@b". An ID
    // shorter than two characters gives a negative count and answers nothing.
    const int32_t n = Str_AtomLength(part.content_id) - 2;
    return n >= 0 && n == Str_AtomLength(url) - 4 &&
           std::memcmp(Str_AtomText(part.content_id) + 1, Str_AtomText(url) + 4, size_t(n)) == 0;
  }
  return part.url && Url_Equal(part.url, url, URL_PART_ALL);
}

// Feeds the job from the part, keeping the count of body bytes read in the
// entry that holds it (the part's own, or the waiter's): 0 progress, -2
// nothing new, or an error.
template <typename T>
int32_t FeedAndCount(ArchiveGroup* g, CellRef holder, CellRef part_entry, LoadJob* job) {
  int32_t read = GetEntry<T>(g, holder).body_read;
  const int32_t r = FeedJob(g, part_entry, job, &read);
  // The entry is read afresh after feeding and just the count is changed, so other fields altered
  // in the meantime are not overwritten by an old copy. The count is stored on errors too.
  T kept = GetEntry<T>(g, holder);
  kept.body_read = read;
  PutEntry(g, holder, kept);
  if (r < 0) return r;
  return r > 0 || (job->flags & JOB_COMPLETE) ? LOAD_OK : LOAD_ERR_NOT_COMPLETE;
}

// Whether the waiter's part is this one.
bool WaiterMatches(const ArchiveGroup* g, const ArchiveWaiter& w, CellRef entry, int32_t index) {
  // The order is a ranking: a position settles the matter alone, then a URL, and a type counts
  // when neither is given.
  if (w.position >= 0) return index == w.position;
  const ArchivePart part = GetPart(g, entry);
  if (w.url) return PartAnswers(part, w.url);
  if (w.type >= 0) {
    // Until the headers are complete a further field could still change the type. The match is
    // limited to direct children: below a container at depth 1 it takes parts at depth 2, and
    // without a container it takes depth 1.
    if (!(part.flags & ARCHIVE_HEADERS_COMPLETE) || part.type != w.type) return false;
    int32_t depth = 0;
    if (w.after) depth = GetPart(g, w.after).depth;
    return part.depth == depth + 1;
  }
  return false;
}

// The part a waiter describes, or 0; *out_index its position.
CellRef FindWaitedPart(const ArchiveGroup* g, const ArchiveWaiter& w, int32_t* out_index) {
  int32_t index = 0;
  CellRef at = FirstOf(g, 0);
  // A search by URL or type starts behind the part it is relative to, while the index keeps
  // counting from the first part. A position is already absolute, so that search begins at the
  // front.
  if (w.after && w.position < 0) {
    for (; at && at != w.after; at = NextOf(g, at)) ++index;
    if (at) at = NextOf(g, at), ++index;
  }
  for (; at; at = NextOf(g, at), ++index) {
    if (WaiterMatches(g, w, at, index)) {
      *out_index = index;
      return at;
    }
  }
  return 0;
}

// Moves waiting jobs into the parts that have arrived for them.
void SettleWaiters(ArchiveGroup* g) {
  for (CellRef at = FirstOf(g, 1); at;) {
    // Taken before anything else because the entry itself may be removed below.
    const CellRef next = NextOf(g, at);
    ArchiveWaiter w = GetWaiter(g, at);
    int32_t index = -1;
    CellRef entry = w.job ? FindWaitedPart(g, w, &index) : 0;
    if (entry) {
      ArchivePart part = GetPart(g, entry);
      // The part's own type replaces the waiting mark.
      if (!(w.job->flags & JOB_TYPE_KNOWN)) w.job->response->type_id = -2;
      // A part with a URL and no job takes the waiting one over. The part gets its own reference
      // before the waiter's entry is removed, so the job cannot lose its last holder in between.
      if (part.url && !part.job) {
        Load_SetJobUrl(w.job, part.url);
        part.job = w.job;
        Load_RetainJob(w.job);
        PutPart(g, entry, part);
        Load_RemoveJobTableEntry(&g->base, at);
      } else if (w.position < 0) {
        // The part has a job of its own already: this one is fed apart.
        w.position = index;
        if (part.url) Load_SetJobUrl(w.job, part.url);
        PutWaiter(g, at, w);
      }
    }
    at = next;
  }
}

// ---- Group operations ----

int32_t PollJob(ContentGroup* group, LoadJob* job);

// A part's job, one reference for the caller: -2 while an incomplete part
// has none, or the first poll's error.
int32_t PartJob(ArchiveGroup* g, CellRef entry, LoadJob** out) {
  *out = nullptr;
  ArchivePart part = GetPart(g, entry);
  if (part.job) {
    Load_RetainJob(part.job);
    *out = part.job;
    return LOAD_OK;
  }
  // The caller answers this by making a waiter, which SettleWaiters can then join to the
  // unfinished part.
  if (!(part.flags & ARCHIVE_PART_COMPLETE)) return LOAD_ERR_NOT_COMPLETE;
  LoadJob* job = nullptr;
  int32_t r = Load_NewGroupJob(&g->base, nullptr, &job);
  if (r != LOAD_OK) return r;
  if (!Load_SetJobUrl(job, part.url)) {
    Load_ReleaseJob(job, 1);
    return LOAD_ERR_NO_MEMORY;
  }
  part = GetPart(g, entry);
  part.job = job;
  Load_RetainJob(job);  // the entry's
  // Must come before the poll, because PollJob finds the part by looking the job up in the table.
  PutPart(g, entry, part);
  r = PollJob(&g->base, job);
  // Not complete is a good outcome here: the job exists, and later polls go on feeding it.
  if (r != LOAD_OK && r != LOAD_ERR_NOT_COMPLETE) {
    Load_ReleaseJob(job, 1);
    return r;
  }
  *out = job;
  return LOAD_OK;
}

// A new waiter with its job (one reference for the caller).
int32_t NewWaiter(ArchiveGroup* g, LoadRequest* request, int32_t position, int32_t type,
                  StrAtom url, CellRef after, LoadJob** out) {
  *out = nullptr;
  LoadJob* job = nullptr;
  int32_t r = Load_NewGroupJob(&g->base, request, &job);
  if (r != LOAD_OK) return r;
  // Needed only without a request, since the job made from a request is not given the URL here.
  if (!request && url && !Load_SetJobUrl(job, url)) {
    Load_ReleaseJob(job, 1);
    return LOAD_ERR_NO_MEMORY;
  }
  // Marks the job as waiting for its part; SettleWaiters replaces the mark when the part is found.
  job->response->type_id = MIME_WAITING;
  ArchiveWaiter w = {job, position, type, url ? Str_AtomAddRef(url) : nullptr, after, 0};
  if (!Load_AddJobTableEntry(&g->base, &w, int32_t(sizeof w), 1)) {
    if (w.url) Str_AtomRelease(w.url);
    Load_ReleaseJob(job, 1);
    return LOAD_ERR_NO_MEMORY;
  }
  // From here on the table entry and the caller each hold a reference, and the waiter has its own
  // reference to the URL atom.
  Load_RetainJob(job);
  *out = job;
  return LOAD_OK;
}

int32_t FindJob(ContentGroup* group, LoadRequest* request, LoadJob** out) {
  *out = nullptr;
  ArchiveGroup* g = Self(group);
  // Pumping first makes the lookup see everything received so far.
  if (Load_PumpArchive(group) == ARCHIVE_FAILED) return LOAD_ERR_GENERIC;
  if (!request) {
    // The group's own content: the archive's root document (a visit back
    // starts it again from the group).
    if (!g->archive) return LOAD_ERR_GENERIC;
    LoadHandle root = nullptr;
    const int32_t r = Load_StartArchiveRoot(group, g->archive, &root);
    if (r != LOAD_OK || !root) return r != LOAD_OK ? r : LOAD_ERR_GENERIC;
    Load_RetainJob(root->job);
    *out = root->job;
    Load_ReleaseHandle(root);
    return LOAD_OK;
  }
  // A document request is not looked up among the parts; a caller gets the archive's document
  // through the branch without a request.
  if (uint32_t(request->words[LREQ_FLAGS]) & LOAD_KIND_DOCUMENT) return LOAD_ERR_NOT_FOUND;
  StrAtom url = Load_RequestUrl(request);
  if (!url) return LOAD_ERR_NOT_FOUND;
  // The first part that answers decides. If it is still arriving and has no job, the search ends
  // and the request goes on to the waiters.
  for (CellRef at = FirstOf(g, 0); at; at = NextOf(g, at)) {
    if (!PartAnswers(GetPart(g, at), url)) continue;
    const int32_t r = PartJob(g, at, out);
    if (r != LOAD_ERR_NOT_COMPLETE) return r;
    break;
  }
  if (StatusOf(g) == ARCHIVE_FINISHED) return LOAD_ERR_NOT_FOUND;
  // Requests for the same URL, byte for byte, share one waiting job. Waiters tied to a position
  // are passed over, because their part was chosen by place or already has another job.
  for (CellRef at = FirstOf(g, 1); at; at = NextOf(g, at)) {
    const ArchiveWaiter w = GetWaiter(g, at);
    if (w.position < 0 && w.url && Str_AtomLength(w.url) == Str_AtomLength(url) &&
        std::memcmp(Str_AtomText(w.url), Str_AtomText(url), size_t(Str_AtomLength(url))) == 0) {
      Load_RetainJob(w.job);
      *out = w.job;
      return LOAD_OK;
    }
  }
  return NewWaiter(g, request, -1, -1, url, 0, out);
}

int32_t PollJob(ContentGroup* group, LoadJob* job) {
  ArchiveGroup* g = Self(group);
  if (job->flags & JOB_COMPLETE) return LOAD_OK;
  if (Load_PumpArchive(group) == ARCHIVE_FAILED) return LOAD_ERR_GENERIC;
  // The pump returns early when no new bytes have come, so a waiter added since its last run is
  // matched here.
  SettleWaiters(g);
  CellRef entry = Load_FindJobTableEntryByJob(group, job, 0);
  if (entry) return FeedAndCount<ArchivePart>(g, entry, entry, job);
  CellRef waiting = Load_FindJobTableEntryByJob(group, job, 1);
  if (waiting) {
    ArchiveWaiter w = GetWaiter(g, waiting);
    int32_t index = -1;
    // After settling, a waiter left without a position has no matching part yet. One with a
    // position is fed here from that part, using its own byte count, even while another job reads
    // the same part.
    CellRef part_entry = w.position >= 0 ? Load_GetJobTableEntry(group, w.position) : 0;
    if (!part_entry) part_entry = FindWaitedPart(g, w, &index);
    if (part_entry && w.position >= 0)
      return FeedAndCount<ArchiveWaiter>(g, waiting, part_entry, job);
  }
  // A finished archive brings no further parts, so waiting any longer would be useless.
  return StatusOf(g) == ARCHIVE_FINISHED ? LOAD_ERR_NOT_FOUND : LOAD_ERR_NOT_COMPLETE;
}

// Gives back the atoms an entry owns and writes the cleared pointers into the payload, so a second
// call would find nothing to release. The job pointer is left untouched here.
void ReleaseEntry(ContentGroup*, void* payload, int second_list) {
  if (second_list) {
    ArchiveWaiter w;
    std::memcpy(&w, payload, sizeof w);
    if (w.url) Str_AtomRelease(w.url);
    w.url = nullptr;
    std::memcpy(payload, &w, sizeof w);
    return;
  }
  ArchivePart part;
  std::memcpy(&part, payload, sizeof part);
  if (part.url) Str_AtomRelease(part.url);
  if (part.content_id) Str_AtomRelease(part.content_id);
  part.url = part.content_id = nullptr;
  std::memcpy(payload, &part, sizeof part);
}

void Destroy(ContentGroup* group) {
  ArchiveGroup* g = Self(group);
  // The table goes first, since releasing its entries still needs the group and its class. The
  // pump refers to the splitter and the sink and so ends before them; the archive handle is given
  // up last.
  Load_FreeJobTable(group);
  Strm_TermPump(&g->pump);
  Strm_TermSink(&g->sink);
  if (g->splitter) Strm_DeleteFilter(&g->splitter->base);
  if (g->archive) Load_ReleaseHandle(g->archive);
  Load_FreeRecord(g);
}

// ---- Saved state: the request that loaded the archive ----

struct ArchiveState {
  // The class and the saved request are enough to load the archive again; none of its bytes or
  // parts are kept. The base must stay first, because the state is passed around as a GroupState.
  GroupState base;
  LoadRequest request;
  MemHandle self;
};

GroupState* SaveState(GroupStateSaver* saver, ContentGroup* group, intptr_t) {
  ArchiveGroup* g = Self(group);
  auto* state = Load_NewRecord<ArchiveState>();
  if (!state) return nullptr;
  state->base.klass = reinterpret_cast<const GroupStateClass*>(saver->klass);
  state->base.ref_count = 1;
  if (Load_InitRequestFromHandle(&state->request, g->archive->flags, g->archive) != LOAD_OK) {
    Load_FreeRequest(&state->request);
    Load_FreeRecord(state);
    return nullptr;
  }
  return &state->base;
}

int CompareStates(const GroupState* a, const GroupState* b) {
  return Load_RequestsEqual(&reinterpret_cast<const ArchiveState*>(a)->request,
                            &reinterpret_cast<const ArchiveState*>(b)->request, 0);
}

// The class record of a state: the saver's class word points at the
// GroupStateClass inside an ArchiveGroupClass.
const ArchiveGroupClass* GroupClassOf(const GroupState* state) {
  // Steps back from the embedded state_class to the record around it. This holds just for states
  // whose class pointer was set by SaveState from this class's saver.
  const auto* base = reinterpret_cast<const char*>(state->klass);
  return reinterpret_cast<const ArchiveGroupClass*>(base - offsetof(ArchiveGroupClass, state_class));
}

ContentGroup* RestoreState(GroupState* state, intptr_t) {
  auto* s = reinterpret_cast<ArchiveState*>(state);
  LoaderContext* loader = Load_RequestLoader(&s->request);
  // The saved request is started as a copy, so that the state can be
  // restored again.
  LoadRequest copy = {};
  StrAtom url = Load_RequestUrl(&s->request);
  if (Load_InitRequest(&copy, loader, uint32_t(s->request.words[LREQ_FLAGS]),
                       int32_t(s->request.words[LREQ_METHOD]),
                       reinterpret_cast<StrAtom>(s->request.words[LREQ_REFERER]), url,
                       int32_t(s->request.words[LREQ_FRAGMENT_CHARSET]), nullptr) != LOAD_OK) {
    Load_FreeRequest(&copy);
    return nullptr;
  }
  // The body is no argument of Load_InitRequest, so a request that was posted has to be given it
  // separately before it starts.
  if (s->request.words[LREQ_BODY])
    Load_SetRequestBody(&copy, reinterpret_cast<PostBody*>(s->request.words[LREQ_BODY]));
  LoadHandle handle = nullptr;
  const int32_t r = Load_StartRequest(loader, &copy, &handle);
  Load_FreeRequest(&copy);
  if (r != LOAD_OK || !handle) return nullptr;
  ContentGroup* group =
      Load_OpenArchiveGroup(const_cast<ArchiveGroupClass*>(GroupClassOf(state)), handle);
  // The group has cloned the handle for itself, so the local one is released whether or not the
  // group could be opened.
  Load_ReleaseHandle(handle);
  return group;
}

void FreeState(GroupState* state) {
  auto* s = reinterpret_cast<ArchiveState*>(state);
  Load_FreeRequest(&s->request);
  Load_FreeRecord(s);
}

// The Content-Type value of a handle's header block (empty without one).
HttpSpan ContentTypeOf(LoadHandle handle) {
  // The result points into the handle's header block, so it may be used only while that block
  // stays alive and in place.
  StrBuf block = handle ? Load_GetHeaderBlock(handle) : nullptr;
  if (!block) return {"", 0};
  HttpSpan value = {static_cast<const char*>(*block), Str_BufLength(block)};
  if (!Http_FindHeader(&value, "Content-Type", -1)) return {"", 0};
  return value;
}

}  // namespace

void Load_InitMhtmlGroupClass(ArchiveGroupClass* klass, LoaderContext* loader, TreeStore* pool,
                              SchemeHandler* group_handler) {
  // The general setup runs first, and the lines below then put this group's own operations into
  // the slots. The pool must be set before a group opens, because the entries live in it.
  Load_InitGroupClass(&klass->base, loader, group_handler);
  klass->base.kind = kGroupKindArchive;
  klass->base.pool = pool;
  klass->base.find_job = FindJob;
  klass->base.destroy = Destroy;
  klass->base.release_entry = ReleaseEntry;
  klass->base.fill_job = PollJob;
  Mime_InitMultipartClass(&klass->splitter);
  Strm_InitWriter(&klass->writer, PartEvent);
  klass->state_class = GroupStateClass{CompareStates, RestoreState, FreeState};
  // The saver keeps the address of state_class, and GroupClassOf later computes the class from it,
  // so the class record must not move once this has run.
  Load_InitStateSaver(&klass->saver, reinterpret_cast<intptr_t>(&klass->state_class));
  klass->saver.save = SaveState;
  klass->base.state_saver = &klass->saver;
}

void Load_FiniMhtmlGroupClass(ArchiveGroupClass* klass) {
  // To be called after the last group of the class is gone, as their sinks and splitters are built
  // from the writer and filter class ended here.
  Strm_TermWriter(&klass->writer);
  Strm_TermFilterClass(&klass->splitter.base);
}

ContentGroup* Load_OpenArchiveGroup(ArchiveGroupClass* klass, LoadHandle archive) {
  if (!archive || !archive->job) return nullptr;
  // A handle that already belongs to an archive group of this class gives that same group with one
  // more reference, so the archive is not split twice.
  if (archive->group && archive->group->klass == &klass->base) {
    Load_RetainGroup(archive->group);
    return archive->group;
  }
  auto* g = Load_NewRecord<ArchiveGroup>();
  if (!g) return nullptr;
  Load_InitGroup(&g->base, &klass->base);
  g->status = ARCHIVE_WAITING;
  // No byte count equals -1, so the first pump gets past the test for new bytes even when nothing
  // has been received.
  g->seen = -1;
  g->archive = Load_CloneHandle(archive);
  g->splitter = reinterpret_cast<MultipartFilter*>(Strm_NewFilter(&klass->splitter.base));
  if (!g->archive || !g->splitter || !Load_InitJobTable(&g->base)) {
    if (g->splitter) Strm_DeleteFilter(&g->splitter->base);
    if (g->archive) Load_ReleaseHandle(g->archive);
    Load_FreeJobTable(&g->base);
    Load_FreeRecord(g);
    return nullptr;
  }
  Strm_InitSink(&g->sink, &klass->writer);
  // The group is handed over as the argument that PartEvent gets back with each token.
  Strm_InitPump(&g->pump, &g->splitter->base, &g->sink, g);
  return &g->base;
}

int32_t Load_PumpArchive(ContentGroup* group) {
  ArchiveGroup* g = Self(group);
  const uint32_t status = StatusOf(g);
  // Both states are final, and the splitter is not run again after either.
  if (status == ARCHIVE_FINISHED || status == ARCHIVE_FAILED) return int32_t(status);
  LoadJob* job = g->archive->job;
  const int32_t received = job->response->received;
  const bool complete = (job->flags & JOB_COMPLETE) != 0;
  // A complete archive goes on even without new bytes, because its end alone may close the last
  // part.
  if (received == g->seen && !complete) return ARCHIVE_WAITING;
  g->seen = received;
  if (!(g->status & kBoundaryLookedUp)) {
    // The boundary comes with the response's header block, which a load
    // from the network has before its first byte; a local file has none
    // and carries its own headers.
    if (received <= 0 && !complete) return ARCHIVE_WAITING;
    // Set before the lookup so that boundaries are pushed once, whether or not the header block
    // names one.
    g->status |= kBoundaryLookedUp;
    if (StrBuf block = job->response->header_block) {
      if (!GiveBoundaries(g, block)) {
        Fail(g);
        return ARCHIVE_FAILED;
      }
    }
  }
  MemHandle body = job->response->body;
  // With 1000 bytes split, 300 consumed and 1500 received, at is 700 and held is 1200, so the
  // splitter gets the 500 bytes from 700 on.
  const int32_t at = g->split - job->consumed;
  const int32_t held = received - job->consumed;
  if (at < 0 || (held > 0 && !body)) {
    Fail(g);  // bytes the splitter has not seen were taken away
    return ARCHIVE_FAILED;
  }
  uint8_t* bytes = body ? static_cast<uint8_t*>(Mem_LockBuffer(body)) : nullptr;
  Strm_InitSource(&g->source, bytes ? bytes + at : nullptr, held - at, 0, complete ? 1 : 0);
  // The window must match the source exactly, since Offset turns the splitter's pointers into
  // archive offsets with it. It is cleared after the run, when the lock that keeps those pointers
  // valid ends.
  g->window = reinterpret_cast<const char*>(bytes ? bytes + at : nullptr);
  g->window_offset = g->split;
  const int r = Strm_RunPump(&g->pump, &g->source, -1);
  // Moves on by what the splitter really took; bytes it left, such as an unfinished line, are
  // offered again with the next ones.
  g->split += Strm_SourceWindow(&g->source)->read;
  g->window = nullptr;
  if (body) Mem_UnlockBuffer(body);
  const bool used_up = g->split >= received;
  uint32_t result = ARCHIVE_FAILED;
  // A pause with everything used and the archive complete is a normal end, even without a closing
  // delimiter. A pause with bytes left over in a complete archive is a failure, and in an
  // incomplete one it means waiting; other results count as failure.
  if (r == STRM_PUMP_DONE || (used_up && complete && r == STRM_PUMP_PAUSED)) {
    result = ARCHIVE_FINISHED;
  } else if (r == STRM_PUMP_PAUSED) {
    result = complete ? ARCHIVE_FAILED : ARCHIVE_WAITING;
  }
  if (result == ARCHIVE_FINISHED) {
    // A part still open at the end reaches to the last received byte. With none open, current is 0
    // and ClosePart does nothing.
    ClosePart(g, g->current, received);
    g->current = 0;
  }
  g->status = (g->status & ~kStatusMask) | result;
  SettleWaiters(g);
  return int32_t(result);
}

CellRef Load_FindArchivePartOf(ContentGroup* group, LoadHandle handle) {
  if (!handle || !handle->job) return 0;
  return Load_FindJobTableEntryByJob(group, handle->job, 0);
}

bool Load_GetArchivePart(ContentGroup* group, int32_t n, ArchivePart* out) {
  CellRef entry = Load_GetJobTableEntry(group, n);
  if (!entry) return false;
  *out = GetPart(Self(group), entry);
  return true;
}

int32_t Load_StartArchivePart(ContentGroup* group, LoadHandle base, int32_t index, int32_t type,
                              StrAtom url, LoadHandle* out) {
  *out = nullptr;
  ArchiveGroup* g = Self(group);
  // Refuses a question with all three selectors or with none. When two are given, an index
  // outranks a URL and a URL outranks a type.
  if ((index >= 0 && type >= 0 && url) || (index < 0 && type < 0 && !url))
    return LOAD_ERR_REFUSED;
  if (Load_PumpArchive(group) == ARCHIVE_FAILED) return LOAD_ERR_GENERIC;
  const CellRef own = Load_FindArchivePartOf(group, base);
  const int32_t own_index = own ? Load_GetJobTableIndex(group, own) : -1;
  // A description for the search that is not stored, so the URL is borrowed without a reference;
  // NewWaiter takes its own when one is needed.
  ArchiveWaiter w = {nullptr, -1, -1, url, own, 0};
  if (index >= 0) {
    // The index counts the parts behind the base part: index 0 from the part at position 2 gives
    // 3. A base that is no part has own_index -1, so index 0 gives position 0.
    w.position = own_index + 1 + index;
  } else if (!url) {
    w.type = type;
  }
  int32_t found = -1;
  CellRef entry = FindWaitedPart(g, w, &found);
  LoadJob* job = nullptr;
  int32_t r = LOAD_ERR_NOT_COMPLETE;
  if (entry) r = PartJob(g, entry, &job);
  // Covers a part that has not arrived as well as one that is still arriving and has no job.
  // Settling right after adding the waiter joins it at once in the second case.
  if (r == LOAD_ERR_NOT_COMPLETE) {
    if (StatusOf(g) == ARCHIVE_FINISHED && !entry) return LOAD_ERR_NOT_FOUND;
    r = NewWaiter(g, nullptr, w.position, w.type, url, own, &job);
    if (r == LOAD_OK) SettleWaiters(g);
  }
  if (r != LOAD_OK) return r;
  // A handle on the job, taking the base handle's flags.
  CellRef holder = Load_FindJobTableEntryByJob(group, job, 0);
  // The job may sit in either list, depending on whether settling has already moved it into its
  // part.
  if (!holder) holder = Load_FindJobTableEntryByJob(group, job, 1);
  r = holder ? Load_StartInGroup(group, nullptr, holder, out) : LOAD_ERR_GENERIC;
  // Drops the reference that PartJob or NewWaiter gave to this call; the table entry still holds
  // its own.
  Load_ReleaseJob(job, 0);
  if (r == LOAD_OK && base) (*out)->flags = base->flags;
  return r;
}

int32_t Load_StartArchiveRoot(ContentGroup* group, LoadHandle base, LoadHandle* out) {
  *out = nullptr;
  if (Load_PumpArchive(group) == ARCHIVE_FAILED) return LOAD_ERR_GENERIC;
  const int32_t base_type = base ? Load_GetContentType(base) : -1;
  // For anything but multipart/related the root is simply the first part behind the base, which is
  // index 0.
  if (base_type != MIME_MULTIPART_RELATED) return Load_StartArchivePart(group, base, 0, -1, nullptr, out);
  MultipartParams params = {};
  params.rest = ContentTypeOf(base);
  Http_ParseMultipartParams(&params);
  if (params.start.length > 0) {
    HttpSpan start = Trim(params.start.data, params.start.length);
    // "start" names the Content-ID with its angle brackets.
    StrAtom cid = start.length >= 2 && start.data[0] == '<'
                      ? Url_MakeCidUrl(start.data, start.length)
                      : nullptr;
    // A bracketed start value is left to Url_MakeCidUrl; this branch builds the same kind of URL
    // from a bare one, so "a@b" becomes "cid:a@b".
    if (!cid) {
      // Written without brackets: the text itself.
      StrBuf text = Str_BufFromCStr("cid:");
      if (text) {
        StrBuilder b;
        Str_BuilderBegin(text, &b);
        const int ok = Str_BuilderAppendBytes(text, &b, start.data, start.length);
        Str_BuilderEnd(text, &b);
        if (ok) cid = Str_AtomFromBuf(text);
        Mem_FreeBuffer(text);
      }
    }
    if (!cid) return LOAD_ERR_NO_MEMORY;
    int32_t r = Load_StartArchivePart(group, base, -1, -1, cid, out);
    // If the direct search fails, the same URL is tried once more as an ordinary request to the
    // group, with the base's flags.
    if (r != LOAD_OK) {
      LoadRequest request;
      r = Load_InitRequest(&request, Self(group)->base.klass->loader, base->flags, LOAD_METHOD_GET,
                           nullptr, cid, CS_UTF8, nullptr);
      if (r == LOAD_OK) r = Load_StartInGroup(group, &request, 0, out);
      Load_FreeRequest(&request);
    }
    Str_AtomRelease(cid);
    return r;
  }
  // Without a start parameter the root is the first direct child of the type named by the type
  // parameter. With neither parameter, or a type that does not parse, the archive has no root to
  // show.
  if (params.type.length > 0) {
    int32_t type = -1;
    HttpSpan t = Trim(params.type.data, params.type.length);
    if (!Mime_ParseContentType(Self(group)->base.klass->loader->mime_registry, t.data, t.length,
                               &type, nullptr) ||
        type < 0)
      return LOAD_ERR_ARCHIVE_NO_ROOT;
    return Load_StartArchivePart(group, base, -1, type, nullptr, out);
  }
  return LOAD_ERR_ARCHIVE_NO_ROOT;
}
