// The archive context, its alias table, the dispatch of writers and
// readers by format, and a resource turned into a load job.
#include <cstring>

#include "crypto/cert_list.h"
#include "net/http_headers.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/mime.h"
#include "net/url.h"
#include "offline/archive/archive.h"
#include "offline/archive/mht.h"

// ---- Alias table ----

struct ArchiveAlias {
  ArchiveAlias* next;
  StrAtom alias;
  // Arch_AliasNext filters on this value; -1 in a query accepts every kind.
  int32_t kind;
};
struct ArchiveAliasUrl {
  ArchiveAliasUrl* next;
  // Holds its own reference on the atom, as each entry does for its alias; Arch_AliasClear gives
  // both back.
  StrAtom url;
  ArchiveAlias* first;
};

namespace {

// Two null atoms count as equal through a == b, a null and a real atom do not, and Url_Equal is
// reached with two non-null atoms only.
bool SameUrl(StrAtom a, StrAtom b) { return a == b || (a && b && Url_Equal(a, b, 63)); }

ArchiveAliasUrl* FindUrl(const ArchiveAliasTable* table, StrAtom url) {
  for (ArchiveAliasUrl* u = table ? table->root : nullptr; u; u = u->next)
    if (SameUrl(u->url, url)) return u;
  return nullptr;
}

}  // namespace

// Returns 1 when the alias is in the table afterwards, including when it was there already, and 0
// on a null argument or failed allocation. The table takes its own references, so the caller keeps
// the ones it passed in.
int Arch_AliasAdd(ArchiveAliasTable* table, StrAtom url, StrAtom alias, int32_t kind) {
  if (!table || !url || !alias) return 0;
  ArchiveAliasUrl* node = FindUrl(table, url);
  if (node) {
    // A kind of -1 is satisfied by an entry of any kind, so nothing is added and the stored kind
    // stays. With a definite kind, the same alias may be stored once per kind.
    for (ArchiveAlias* a = node->first; a; a = a->next)
      if ((kind == -1 || a->kind == kind) && SameUrl(a->alias, alias)) return 1;
  } else {
    node = static_cast<ArchiveAliasUrl*>(Mem_AllocZeroed(sizeof(ArchiveAliasUrl)));
    if (!node) return 0;
    node->url = Str_AtomAddRef(url);
    // New nodes go to the tail, as do new entries below, so lookups meet URLs and aliases in the
    // order they were added.
    ArchiveAliasUrl** tail = &table->root;
    while (*tail) tail = &(*tail)->next;
    *tail = node;
  }
  auto* entry = static_cast<ArchiveAlias*>(Mem_AllocZeroed(sizeof(ArchiveAlias)));
  if (!entry) return 0;
  entry->alias = Str_AtomAddRef(alias);
  entry->kind = kind;
  ArchiveAlias** tail = &node->first;
  while (*tail) tail = &(*tail)->next;
  *tail = entry;
  return 1;
}

// Steps through the aliases of a URL: a null after starts at the first entry, otherwise the walk
// resumes behind the entry that matches after. The returned atom is borrowed from the table, so a
// caller that keeps it adds a reference, as FillJobs does.
StrAtom Arch_AliasNext(const ArchiveAliasTable* table, StrAtom url, StrAtom after,
                       int32_t* in_out_kind) {
  const ArchiveAliasUrl* node = FindUrl(table, url);
  if (!node) return nullptr;
  // The kind is filter on entry and answer on return. A caller that passes -1 and loops has to set
  // it back to -1 before the next call, or the search narrows to the kind just found.
  const int32_t wanted = in_out_kind ? *in_out_kind : -1;
  const ArchiveAlias* a = node->first;
  if (after) {
    while (a && !SameUrl(a->alias, after)) a = a->next;
    if (!a) return nullptr;
    a = a->next;
  }
  for (; a; a = a->next) {
    if (wanted != -1 && a->kind != wanted) continue;
    if (in_out_kind) *in_out_kind = a->kind;
    return a->alias;
  }
  return nullptr;
}

StrAtom Arch_AliasOf(const ArchiveAliasTable* table, StrAtom url) {
  int32_t kind = ARCH_ALIAS_REQUESTED;
  return Arch_AliasNext(table, url, nullptr, &kind);
}

// The reverse lookup: scans every URL's entries and returns the first URL that has this alias,
// again without adding a reference.
StrAtom Arch_AliasFindUrl(const ArchiveAliasTable* table, StrAtom alias, int32_t* out_kind) {
  for (const ArchiveAliasUrl* u = table ? table->root : nullptr; u; u = u->next)
    for (const ArchiveAlias* a = u->first; a; a = a->next)
      if (SameUrl(a->alias, alias)) {
        if (out_kind) *out_kind = a->kind;
        return u->url;
      }
  return nullptr;
}

void Arch_AliasClear(ArchiveAliasTable* table) {
  if (!table) return;
  for (ArchiveAliasUrl* u = table->root; u;) {
    for (ArchiveAlias* a = u->first; a;) {
      // The successor is read before the entry is freed, since the link lives inside the freed
      // block.
      ArchiveAlias* next = a->next;
      Str_AtomRelease(a->alias);
      Mem_Free(a);
      a = next;
    }
    ArchiveAliasUrl* next = u->next;
    Str_AtomRelease(u->url);
    Mem_Free(u);
    u = next;
  }
  // Leaves an empty table that can be filled again; the pool pointer is not touched.
  table->root = nullptr;
}

// ---- Context ----

void Arch_InitArchiveContext(ArchiveContext* context, ArchiveClass* klass) {
  std::memset(static_cast<void*>(context), 0, sizeof(*context));
  context->klass = klass;
  context->aliases.pool = klass ? klass->pool : nullptr;
  // -1 marks that no resource range is set; the two notify functions put it back after their
  // callbacks.
  context->resource_start = -1;
  context->resource_end = -1;
  context->format = uint32_t(ARCH_FORMAT_UNCHOSEN);
}

void Arch_ResetArchiveContext(ArchiveContext* context) { Arch_InitArchiveContext(context, nullptr); }

// Returns a resource to its unset state. With release nonzero it first frees what the resource
// owns: the URL and body if the context is reading, the header block if header_owned is set, and
// the certificates in either case. In a captured context the URL and body belong to the loads and
// are left alone.
void Arch_ClearResource(ArchiveContext* context, ArchiveResource* r, int release) {
  if (release) {
    if (context && context->reading) {
      if (r->url) Str_AtomRelease(r->url);
      if (r->body) Mem_FreeBuffer(r->body);
    }
    if (r->header_owned && r->header_block) Mem_FreeBuffer(r->header_block);
    if (r->certs) Mem_FreeBuffer(r->certs);
  }
  // The capture flags outlive the wipe; the other fields fall back to zero or the marks below.
  const uint32_t capture_flags = r->capture_flags;
  std::memset(static_cast<void*>(r), 0, sizeof(*r));
  // Zero would pass for a real type index or a known empty length, so unset fields get negative
  // values.
  r->type = -2;
  r->body_length = -1;
  r->content_length = -1;
  r->capture_flags = capture_flags;
}

// Frees what the context holds but not the ArchiveContext record, which stays with the caller;
// DropContext frees it separately.
void Arch_FreeArchiveContext(ArchiveContext* context) {
  if (!context) return;
  // The class's close hook runs first, while file, aliases and resources are still in place. The
  // class must therefore outlive its contexts.
  if (context->klass && context->klass->close) context->klass->close(context);
  Arch_MhtDropState(context);
  Arch_AliasClear(&context->aliases);
  Arch_SetArchiveFile(context, nullptr, 0);
  if (context->resources) {
    // Relies on context->reading still having the value it had during filling, because that
    // decides whether URLs and bodies are released.
    for (int32_t i = 0; i < context->count; ++i)
      Arch_ClearResource(context, &context->resources[i], 1);
    Mem_Free(context->resources);
  }
  context->resources = nullptr;
  context->count = 0;
  if (context->gather) Mem_Free(context->gather);
  context->gather = nullptr;
}

int Arch_SetArchiveFile(ArchiveContext* context, const char* path, int32_t length) {
  StrAtom next = path ? Str_AtomFromBytes(path, length) : nullptr;
  if (path && !next) return 0;
  // The same atom means no change: the reference just taken is dropped, because the context
  // already holds one, and the hook is not called.
  if (next == context->file) {
    if (next) Str_AtomRelease(next);
    return 1;
  }
  // The hook sees the old and new names before the switch and can veto it by returning 0; the
  // context then keeps the old file.
  if (context->on_file && !context->on_file(context, context->file, next)) {
    if (next) Str_AtomRelease(next);
    return 0;
  }
  if (context->file) Str_AtomRelease(context->file);
  context->file = next;
  return 1;
}

int Arch_NotifyResourceDone(ArchiveContext* context, ArchiveResource* resource) {
  if (!context) return -1;
  // The callback runs before the range is reset, so it can still read resource_start and
  // resource_end. Without a callback the result is 0.
  const int result = context->on_resource ? context->on_resource(context, resource) : 0;
  context->resource_start = -1;
  context->resource_end = -1;
  return result;
}

int Arch_NotifyAlias(ArchiveContext* context, StrAtom url, StrAtom alias, int32_t kind) {
  if (!context || !url || !alias) return -1;
  const int result = context->on_alias ? context->on_alias(context, url, alias, kind) : 0;
  context->resource_start = -1;
  context->resource_end = -1;
  return result;
}

void Arch_SetStreamState(ArchiveContext* context, int32_t state) {
  context->state = state;
  context->position = 0;
}

// Replaces the upper 16 bits of the format and returns the lower 16, which pick the reader or
// writer. For example, 0x00020001 with high_half 0x00050000 becomes 0x00050001, and 1 is returned.
uint32_t Arch_SetFormatVersion(ArchiveContext* context, uint32_t high_half) {
  const uint32_t low = context->format & 0xFFFF;
  context->format = low | (high_half & 0xFFFF0000u);
  return low;
}

// Needs context->count set beforehand; a count below 1 or above the limit is refused before it is
// used to size the block.
int Arch_AllocResources(ArchiveContext* context) {
  if (context->count < 1 || context->count > ARCH_MAX_RESOURCES) return 0;
  auto* block = static_cast<ArchiveResource*>(
      Mem_AllocZeroed(int32_t(sizeof(ArchiveResource)) * context->count));
  if (!block) return 0;
  // Zeroed memory is not yet an unset resource; this pass, which releases nothing, writes the
  // negative marks.
  for (int32_t i = 0; i < context->count; ++i) Arch_ClearResource(context, &block[i], 0);
  context->resources = block;
  return 1;
}

int Arch_BeginResources(ArchiveContext* context) {
  Arch_SetStreamState(context, 1);
  context->index = 0;
  // From here on the context owns the URLs and bodies of its resources, and Arch_ClearResource
  // will release them.
  context->reading = 1;
  return Arch_AllocResources(context);
}

int32_t Arch_WriteArchive(ArchiveContext* context, uint32_t format, char* buffer, int32_t size) {
  context->format = format;
  int32_t result;
  switch (format & 0xFFFF) {
    case ARCH_FORMAT_SNAPSHOT:
      result = Arch_WriteSnapshot(context, buffer, size);
      break;
    case ARCH_FORMAT_MHT:
      result = Arch_WriteMht(context, buffer, size);
      break;
    default:
      context->total += size;
      context->error = 1;
      return ARCH_ERR_MALFORMED;
  }
  // Suppose size is 4096. A result of 1000 adds 1000 to the total, 0 or ARCH_ERR_MORE leaves total
  // and error as they are, and another failure adds the full 4096 and sets error.
  if (result > 0) {
    context->total += result;
  } else if (result != ARCH_ERR_MORE && result != 0) {
    context->total += size;
    context->error = 1;
  }
  return result;
}

int32_t Arch_ReadArchive(ArchiveContext* context, uint32_t format, const char* data,
                         int32_t length) {
  // The caller's format is adopted only while the upper half is all ones; later calls go on with
  // the stored format, whatever they pass.
  if ((context->format & 0xFFFF0000u) == 0xFFFF0000u) context->format = format;
  int32_t result;
  switch (context->format & 0xFFFF) {
    case ARCH_FORMAT_SNAPSHOT:
      result = Arch_ReadSnapshot(context, data, length);
      break;
    case ARCH_FORMAT_MHT:
      result = Arch_ReadMht(context, data, length);
      break;
    default:
      context->total += length;
      context->error = 1;
      return ARCH_ERR_MALFORMED;
  }
  if (result > 0) {
    context->total += result;
  } else if (result == ARCH_ERR_MORE) {
    // Needing more input is not an error: the length offered is noted as pending and the total
    // does not move.
    context->pending = length;
  } else if (result < 0) {
    context->total += length;
    context->error = 1;
  }
  return result;
}

const char* Arch_TypeName(const ArchiveContext* context, int32_t type) {
  const MimeRegistry* registry = context && context->klass ? context->klass->registry : nullptr;
  const char* name = nullptr;
  // Built-in types are looked up even with a null registry; higher numbers need one, and negative
  // types get no lookup.
  if (type >= 0 && type < MIME_BUILTIN_COUNT) {
    name = Mime_GetTypeName(registry, type);
  } else if (registry && type >= 0) {
    name = Mime_GetTypeName(registry, type);
  }
  // A missing name and the wildcard both become text/plain, so the result is never null.
  if (!name || std::strcmp(name, "*/*") == 0) return "text/plain";
  return name;
}

// ---- Resource to job ----

int32_t Arch_ResourceToJob(ArchiveResource* r, LoaderContext*, LoadJob* job) {
  ResponseInfo* response = job->response;
  if (!response) return ARCH_ERR_NO_MEMORY;
  Load_SetJobState(job, 7);
  const int32_t length = r->body_length > 0 ? r->body_length : 0;
  response->received = length;
  response->total_length = length;
  response->content_length = r->content_length;
  response->date = r->date;
  if (r->header_block) {
    if (response->header_block) Mem_FreeBuffer(response->header_block);
    // An owned block changes hands; a borrowed one is duplicated, because its real owner will
    // still free the original.
    if (r->header_owned) {
      response->header_block = r->header_block;
    } else {
      response->header_block = Str_BufDuplicate(r->header_block);
      if (!response->header_block) return ARCH_ERR_NO_MEMORY;
    }
    r->header_block = nullptr;
    r->header_owned = 0;
    int32_t offset = 0, line = 0;
    job->status_code = Http_ParseStatusLine(response->header_block, &offset, &line);
  }
  Load_SetResponseFlags(response, r->flags & ARCH_FLAG_MASK, 1);
  Load_SetResponseExpiry(response, r->expiry_kind, r->expiry_kind == 1 ? &r->expiry : nullptr);
  if (r->body) {
    Load_SetBodyBuffer(response, r->body);
    r->body = nullptr;
  } else {
    // A resource without a body still gives the job a buffer, an empty one, to go with
    // JOB_HAS_DATA.
    MemHandle empty = Mem_NewBuffer(0);
    if (!empty) return ARCH_ERR_NO_MEMORY;
    Load_SetBodyBuffer(response, empty);
  }
  job->flags |= JOB_COMPLETE | JOB_HAS_DATA;
  Load_ResolveJobType(job);
  // The archived type is a fallback, used when resolving the job left no type.
  if (response->type_id < 0 && r->type >= 0) Load_SetResponseType(response, r->type);
  // A page shown from its archive is as secure as the page that was saved:
  // the chain kept with it is the job's peer chain.
  Load_SetPeerCertChain(response, nullptr);
  if (r->certs) {
    CertList* list = X509_NewCertList(1);
    if (!list) return ARCH_ERR_NO_MEMORY;
    // A chain that cannot be read does not fail the job; the list is freed and the job stays
    // without a peer chain.
    if (!X509_DeserializeCertList(list, r->certs)) {
      X509_FreeCertList(list);
    } else {
      Load_SetPeerCertChain(response, list);
    }
  }
  return 0;
}

int32_t Arch_NewJobForResource(ArchiveResource* r, LoaderContext* loader, LoadJob** out) {
  *out = nullptr;
  // A resource without a URL cannot become a job and is reported as out of memory; FillJobs skips
  // such resources beforehand.
  if (!r->url) return ARCH_ERR_NO_MEMORY;
  LoadJob* job = Load_NewDetachedJob(loader, r->url, LOAD_KIND_GENERATED);
  if (!job) return ARCH_ERR_NO_MEMORY;
  const int32_t result = Arch_ResourceToJob(r, loader, job);
  if (result != 0) {
    // A failed conversion releases the half-filled job, so the caller gets either a finished job
    // or null.
    Load_ReleaseJob(job, 1);
    return result;
  }
  *out = job;
  return 0;
}
