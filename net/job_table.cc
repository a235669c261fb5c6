/*
 * Keeps a group's jobs in two lists, each a root cell in the class's pool with the entries as its
 * children. Load_InitJobTable has to succeed before an entry can be added, and Load_FreeJobTable
 * empties both lists before it frees the roots. Searches walk the sibling links and hand each
 * entry's bytes to a match callback. Insertions and removals change the links and the list's count
 * together, and an entry's job reference is given up when the entry is removed.
 */
#include "net/job_table.h"

#include <cstring>
#include <initializer_list>

#include "net/load_groups.h"
#include "net/load_jobs.h"
#include "net/load_requests.h"
#include "net/mime.h"
#include "net/url.h"

namespace {

constexpr int32_t kRootPayload = 8;  // list roots carry no data of their own

TreeStore* PoolOf(const ContentGroup* group) { return group->klass->pool; }

CellRef Root(const ContentGroup* group, int second_list) {
  return second_list ? group->table.second : group->table.first;
}

CellRef FirstEntry(const ContentGroup* group, int second_list) {
  CellRef root = Root(group, second_list);
  return root ? Coll_TreeLinks(PoolOf(group), root)->first_child : 0;
}

CellRef NextEntry(const ContentGroup* group, CellRef entry) {
  return Coll_TreeLinks(PoolOf(group), entry)->next;
}

// The entry's bytes; valid until the heap next allocates.
void* Payload(const ContentGroup* group, CellRef entry) {
  return Coll_TreePayload(PoolOf(group), entry);
}

// Copied out bytewise, so nothing is assumed about the alignment of the cell's bytes.
LoadJob* JobOf(const ContentGroup* group, CellRef entry) {
  LoadJob* job;
  std::memcpy(&job, Payload(group, entry), sizeof job);
  return job;
}

void SetJob(const ContentGroup* group, CellRef entry, LoadJob* job) {
  std::memcpy(Payload(group, entry), &job, sizeof job);
}

// Entries do not record their list, so the parent link decides. This only works while the entry is
// still attached; anything not under the second root counts as first list.
int ListOf(const ContentGroup* group, CellRef entry) {
  return Coll_TreeLinks(PoolOf(group), entry)->parent == group->table.second ? 1 : 0;
}

int32_t& CountOf(ContentGroup* group, int second_list) {
  return second_list ? group->table.second_count : group->table.first_count;
}

// Compares addresses only, so a null argument finds an entry without a job.
int SameJob(CellRef, const void* payload, intptr_t argument) {
  LoadJob* job;
  std::memcpy(&job, payload, sizeof job);
  return reinterpret_cast<intptr_t>(job) == argument;
}

int SameUrl(CellRef, const void* payload, intptr_t argument) {
  LoadJob* job;
  std::memcpy(&job, payload, sizeof job);
  auto url = reinterpret_cast<StrAtom>(argument);
  return job && job->url && url && Url_Equal(job->url, url, URL_PART_ALL);
}

}  // namespace

// The table is zeroed first and the roots are stored only once both exist. After a failure both
// stay 0, which makes additions answer 0 and searches find nothing.
int Load_InitJobTable(ContentGroup* group) {
  TreeStore* pool = PoolOf(group);
  group->table = JobTable{};
  if (!pool) return 0;
  CellRef first = Coll_TreeNewNodeZeroed(pool, kRootPayload);
  if (!first) return 0;
  CellRef second = Coll_TreeNewNodeZeroed(pool, kRootPayload);
  if (!second) {
    Coll_TreeFreeSubtree(pool, first);
    return 0;
  }
  group->table.first = first;
  group->table.second = second;
  return 1;
}

// A first root of 0 means there is nothing to free, so a second call does no harm.
void Load_FreeJobTable(ContentGroup* group) {
  if (!group->table.first) return;
  Load_ClearJobTable(group);
  Coll_TreeFreeSubtree(PoolOf(group), group->table.first);
  Coll_TreeFreeSubtree(PoolOf(group), group->table.second);
  group->table = JobTable{};
}

CellRef Load_AddJobTableEntry(ContentGroup* group, const void* key, int32_t key_size,
                              int second_list) {
  // JobOf reads a whole pointer from the payload, so a shorter key is refused.
  if (key_size < int32_t(sizeof(LoadJob*)) || !Root(group, second_list)) return 0;
  TreeStore* pool = PoolOf(group);
  // This allocation may move the heap, so the key must not point into another entry's payload.
  CellRef entry = Coll_TreeNewNodeZeroed(pool, key_size);
  if (!entry) return 0;
  std::memcpy(Payload(group, entry), key, key_size);
  if (!Coll_TreeInsertBefore(pool, Root(group, second_list), 0, entry)) {
    Coll_TreeFreeSubtree(pool, entry);
    return 0;
  }
  // Counted only after the insertion worked, so the failure path has no count to undo.
  CountOf(group, second_list)++;
  return entry;
}

// With three entries, n = 2 follows two links and gives the last one; n = 3 runs off the end and
// gives 0.
CellRef Load_GetJobTableEntry(ContentGroup* group, int32_t n) {
  if (n < 0) return 0;
  CellRef entry = FirstEntry(group, 0);
  for (; entry && n > 0; n--) entry = NextEntry(group, entry);
  return entry;
}

int32_t Load_GetJobTableIndex(ContentGroup* group, CellRef entry) {
  int32_t n = 0;
  for (CellRef at = FirstEntry(group, 0); at; at = NextEntry(group, at), n++)
    if (at == entry) return n;
  return -1;
}

LoadJob* Load_GetJobTableJob(ContentGroup* group, CellRef entry) {
  return entry ? JobOf(group, entry) : nullptr;
}

// A given starting entry decides which list is walked, and second_list is then ignored. Only an
// answer of exactly 1 stops the search. The next link is read after the callback returns, so the
// callback must not remove the entry it was shown.
CellRef Load_FindJobTableEntry(ContentGroup* group, CellRef from, JobTableMatchFn match,
                               intptr_t argument, int second_list) {
  for (CellRef at = from ? from : FirstEntry(group, second_list); at; at = NextEntry(group, at))
    if (match(at, Payload(group, at), argument) == 1) return at;
  return 0;
}

CellRef Load_FindJobTableEntryByJob(ContentGroup* group, const LoadJob* job, int second_list) {
  return Load_FindJobTableEntry(group, 0, SameJob, reinterpret_cast<intptr_t>(job), second_list);
}

CellRef Load_FindJobTableEntryByUrl(ContentGroup* group, StrAtom url, int second_list) {
  return Load_FindJobTableEntry(group, 0, SameUrl, reinterpret_cast<intptr_t>(url), second_list);
}

void Load_ReleaseJobTableEntry(ContentGroup* group, void* payload, int second_list) {
  // Runs before the job is released, so the class still finds a live pointer in the payload. The
  // pointer is read afterwards: if the class clears it, no reference is dropped here.
  if (group->klass->release_entry) group->klass->release_entry(group, payload, second_list);
  LoadJob* job;
  std::memcpy(&job, payload, sizeof job);
  if (job) Load_ReleaseJob(job, 1);
  // The cleared pointer keeps a second call on the same bytes from releasing the job twice.
  job = nullptr;
  std::memcpy(payload, &job, sizeof job);
}

void Load_RemoveJobTableEntry(ContentGroup* group, CellRef entry) {
  if (!entry) return;
  // Asked now because the count is adjusted at the end, when the entry and its parent link are
  // gone.
  int second_list = ListOf(group, entry);
  // The payload is copied out first: releasing a job may allocate nothing,
  // but the class's operation might.
  const int32_t size = Coll_CellSize(entry) - COLL_TREE_HEADER;
  // Payloads of up to 64 bytes are copied to the stack; one of 72 bytes takes a heap block, freed
  // right after use.
  uint8_t small[64];
  uint8_t* bytes = size <= int32_t(sizeof small) ? small : static_cast<uint8_t*>(Mem_Alloc(size));
  if (bytes) {
    std::memcpy(bytes, Payload(group, entry), size);
    Load_ReleaseJobTableEntry(group, bytes, second_list);
    if (bytes != small) Mem_Free(bytes);
  } else if (LoadJob* job = JobOf(group, entry)) {
    Load_ReleaseJob(job, 1);
  }
  Coll_TreeDetach(PoolOf(group), entry);
  Coll_TreeFreeSubtree(PoolOf(group), entry);
  CountOf(group, second_list)--;
}

void Load_ReplaceJobTableEntry(ContentGroup* group, CellRef source, CellRef target) {
  if (!source || !target || source == target) return;
  LoadJob* job = JobOf(group, source);
  // Retained before anything is released, so a job held by both entries survives. With job A in
  // the source and B in the target, A gains a reference here and loses one when the source is
  // removed, while B loses the target's. The target's key bytes after the pointer stay as they
  // were.
  if (job) Load_RetainJob(job);
  LoadJob* old = JobOf(group, target);
  SetJob(group, target, job);
  if (old) Load_ReleaseJob(old, 1);
  Load_RemoveJobTableEntry(group, source);
}

// Fetches the first entry anew each round, since the previous one has been freed and its links can
// no longer be followed.
void Load_ClearJobTable(ContentGroup* group) {
  for (int list : {0, 1})
    while (CellRef entry = FirstEntry(group, list)) Load_RemoveJobTableEntry(group, entry);
}

LoadJob* Load_FindGroupIndexJob(ContentGroup* group) {
  CellRef entry = FirstEntry(group, 1);
  LoadJob* job = entry ? JobOf(group, entry) : nullptr;
  return job && job->response->type_id == MIME_WAITING ? job : nullptr;
}

int32_t Load_EnsureGroupIndexJob(ContentGroup* group, LoadJob** out) {
  *out = Load_FindGroupIndexJob(group);
  if (*out) return LOAD_OK;
  // Checked before the job is made, so a group without a table fails with nothing to undo.
  if (!group->table.second) return LOAD_ERR_NO_MEMORY;
  LoadJob* job = nullptr;
  int32_t result = Load_NewGroupJob(group, nullptr, &job);
  if (result != LOAD_OK) return result;
  job->response->type_id = MIME_WAITING;
  TreeStore* pool = PoolOf(group);
  CellRef entry = Coll_TreeNewNodeZeroed(pool, int32_t(sizeof job));
  CellRef root = group->table.second;
  // Placed before the current first child, because Load_FindGroupIndexJob looks only at the front.
  // In an empty list that child is 0 and the entry becomes the only one.
  if (!entry || !Coll_TreeInsertBefore(pool, root, Coll_TreeLinks(pool, root)->first_child, entry)) {
    if (entry) Coll_TreeFreeSubtree(pool, entry);
    Load_ReleaseJob(job, 1);
    return LOAD_ERR_NO_MEMORY;
  }
  // The reference that came with the new job passes to the entry, so none is added.
  SetJob(group, entry, job);
  group->table.second_count++;
  *out = job;
  return LOAD_OK;
}
