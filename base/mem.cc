// The engine heap. See mem.h for what it does and does not do.
//
// Layout: the page-descriptor table sits at the base of the region as a fixed
// block. Its first entry is the list head of the free runs; entry k + 1
// describes page k. Free runs form a doubly linked list in ascending page
// order and adjacent runs are always merged. Whole-page blocks keep their
// length, lock count and owner in the descriptor of their first page (the
// length also in their last page); class pages keep their slot bookkeeping in
// their descriptor; blocks carry no header.
#include "base/mem.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "port/vm_region.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define LARK_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define LARK_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
#define LARK_POISON(address, size) ((void)(address), (void)(size))
#define LARK_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

namespace {

constexpr int32_t kPageSize = 4096;
constexpr int kPageShift = 12;
constexpr int32_t kSmallMax = 2048;
constexpr int kMinClass = 3;
constexpr int kMaxClass = 11;
// Run lengths, block lengths and page links are 32-bit page counts; sizes
// are signed 32-bit byte counts, so the heap stops a page short of 2 GiB.
constexpr int32_t kMaxPages = INT32_MAX / kPageSize;
static_assert(kMemMaxHeapBytes == kMaxPages * kPageSize, "the heap limit callers see");
constexpr int kInitialHandlePages = 5;
// Pages of freed whole-page blocks that stay committed in the free runs, so
// that a block freed and made again (a growing text, a pool page) costs no
// decommit and commit each time: an eighth of the heap, at least this many.
// They stay free pages for every count and request; memory running short,
// or a look at the free runs, decommits them first.
constexpr int32_t kKeptFreePagesMin = 256;
constexpr int kKeptFreeShift = 3;
// Kept pages beyond the allowance wait for this many more before they are
// decommitted, and then as many as lie in a free run go in one call (down
// to the allowance less this many at least): the system charges a decommit
// of a few pages per page, and one of many pages about as much as one page,
// so a heap whose pools give back thousands of pages one at a time (a
// script's objects at its end) makes a few calls instead of thousands.
constexpr int32_t kKeptFreeSlack = 64;
// A freed range longer than this is decommitted at once, not kept: one call
// that costs little beside the work that filled it, where keeping it would
// hold that much memory committed for blocks that seldom come in that size
// (the earlier copies of a growing array).
constexpr int32_t kKeptRangeMax = 64;
// Free pages committed beside a block that needs fresh pages, in the
// direction the heap grows from that end (within the kept allowance): a
// heap that grows one page at a time pays one commit for this many pages
// instead of one each.
constexpr int32_t kCommitAheadPages = 15;
// While the heap keeps growing (no kept page decommitted since), each
// commit ahead takes twice the pages of the one before, up to one less
// than this many: a heap that grows by hundreds of megabytes makes a few
// thousand calls instead of tens of thousands, and holds at most this many
// pages committed ahead of its need.
constexpr int32_t kCommitStepMax = 512;
// A commit step doubles only while the pages in use are this many times
// the step at least, so that a small heap does not hold a large step's
// worth of backed pages it may never use (at most a thirty-second more).
constexpr int32_t kCommitStepShare = 32;

// One page descriptor. The meaning of each field depends on the page's state.
// Lengths are 32-bit page counts, so that a heap may pass 32767 pages, and
// the owner word holds the owner slot's byte offset from the heap's base
// (the slot lies in a handle page of the heap), so the descriptor stays 16
// bytes on this build; the field order and meanings are unchanged.
struct PageEntry {
  int32_t a;  // free run: length in pages (>= 1); block: 0; class page: size class 3..11
  int32_t b;  // free run: compaction mark; block (first and last page): length in
              // pages; class page: free slot count
  union {
    int32_t c;  // free run: next run (page, -1 none); block: lock count
    struct {
      int16_t fresh;      // class page: offset of the next never-used slot, -1 once filled
      int16_t free_head;  // class page: offset of the first free slot, -1 none
    } slots;
  };
  int32_t d;  // free run: previous run (page, -1 none); block: owner slot's offset from
              // the base (movable blocks, else 0); class page: next page of the class
              // (-1 end)
};
static_assert(sizeof(PageEntry) == 16);

// A handle page: a fixed one-page block of master-pointer slots. Slots are
// pointer-sized here, so a page holds 511 of them after its header word.
struct HandlePage {
  int32_t next;        // page number of the next handle page, -1 = end
  int16_t free_count;  // slots holding null
  int16_t scan_from;   // every slot below this index is taken (or is the heap's freed_slot)
  void* slots[511];    // master pointers; null = free
};
static_assert(sizeof(HandlePage) == kPageSize);
constexpr int kSlotsPerHandlePage = 511;

// The pages of one size class that have a free slot: one bit per page
// (page k: word k >> 6, bit k & 63), one summary bit per non-zero word and
// one top bit per non-zero summary word, so that the highest such page is
// found in a few steps instead of a walk over the class's full pages.
constexpr int kPageWords = (kMaxPages + 63) / 64;
constexpr int kSummaryWords = (kPageWords + 63) / 64;
constexpr int kTopWords = (kSummaryWords + 63) / 64;
struct ClassRoom {
  uint64_t top[kTopWords];          // bit s: summary[s] is not zero
  uint64_t summary[kSummaryWords];  // bit w: words[w] is not zero
  uint64_t words[kPageWords];       // bit k: page k has a free slot
};

struct LowMemoryCallback {
  MemLowMemoryFn function;  // null while the slot is free
  void* context;            // handed back to the function
};

// The process-wide heap state.
struct Heap {
  char* base = nullptr;                    // page 0, 4096-aligned
  int32_t pages = 0;                       // pages in the heap
  int32_t table_pages = 0;                 // pages taken by the descriptor table (T)
  PageEntry* head = nullptr;               // list head: c = first free run, d = last free run
  PageEntry* desc = nullptr;               // desc[k] describes page k
  int32_t free_pages = 0;                  // pages in free runs
  // The pages of each size class: the highest is the head of the class's
  // page list, which is kept in descending page order by these bits.
  ClassRoom class_pages[kMaxClass + 1 - kMinClass] = {};
  // Free pages still committed: bit k set means page k lies in a free run
  // and is committed; a clear bit says nothing (a page being allocated is
  // committed again, which is harmless when it is).
  uint64_t committed_free[(kMaxPages + 63) / 64] = {};
  int32_t committed_free_count = 0;  // bits set in committed_free; between two heap calls at
                                     // most KeptFreeAllowance() + kKeptFreeSlack
  // One more than the pages the next commit ahead of a block takes:
  // kCommitAheadPages + 1, doubled at each commit ahead up to kCommitStepMax
  // while the heap grows (see kCommitStepShare), back to the first when
  // kept pages are decommitted.
  int32_t commit_step = kCommitAheadPages + 1;
  int32_t hold_freed = 0;  // Mem_HoldFreedPages nesting: no trim while above 0
  ClassRoom room[kMaxClass + 1 - kMinClass] = {};        // per class: its pages with a free slot
  ClassRoom handle_room = {};  // handle pages in the list with a null slot
  ClassRoom handle_pages = {};  // every handle page in the list: a page's place in it
  ClassRoom run_starts = {};   // the first page of every free run: the runs in page order
  // The most pages any heap of this process had: the bits above are clear.
  int32_t pages_high_water = 0;
  int compaction_disabled = 0;
  // The fewest pages a compaction last found no run for (0: none). Until a
  // block is freed or unlocked no compaction finds one for as many or more,
  // so an allocation that needs that many fails without compacting again: a
  // full heap would otherwise be compacted whole for every such request.
  int32_t compact_futile = 0;
  int commit_failed = 0;  // a commit failed during an allocation, resize or move
  // A live block whose run was just given back to the free runs so that a
  // new place can be reserved for it (a grow or a move): its pages are
  // committed and hold its data, so decommitting kept pages skips them.
  int32_t live_page = -1;
  int32_t live_count = 0;
  LowMemoryCallback callbacks[2] = {};
  int32_t first_handle_page = -1;
  int32_t last_initial_handle_page = -1;  // the fifth initial handle page
  int32_t hint_page = -1;                 // handle-slot search hint: the page
  void** freed_slot = nullptr;            // the handle slot freed last, free still: the next
                                          // handle takes it; null none
  int move_on_allocate = 0;               // debugging aid: move unlocked blocks at every allocation
  int shuffling = 0;                      // inside the debugging move, not re-entered
#if defined(LARK_CHECKED)
  // Shadow state for catching bad use: the kind of every page, and for class
  // pages which slots are handed out.
  std::vector<uint8_t> kind;
  std::vector<uint64_t> used;  // 8 words of bits per page
#endif
};

// Constant-initialised, so that the heap may be set up from a static
// initialiser of another file.
constinit Heap g;

#if defined(LARK_CHECKED)
enum : uint8_t { kFree = 0, kBlockFirst = 1, kBlockInner = 2, kClassPage = 3 };

[[noreturn]] void Fault(const char* what, const void* address) {
  std::fprintf(stderr, "engine heap: %s (%p)\n", what, address);
  std::abort();
}

// Marks count pages free, or a block whose first page has first_kind.
void ShadowMark(int32_t page, int32_t count, uint8_t first_kind) {
  for (int32_t i = 0; i < count; ++i)
    g.kind[page + i] = first_kind == kFree ? uint8_t(kFree)
                       : i == 0            ? first_kind
                                           : uint8_t(kBlockInner);
}
uint64_t* UsedBits(int32_t page) {
  return &g.used[size_t(page) * 8];
}
#define SHADOW(statement) statement
#else
#define SHADOW(statement) ((void)0)
#endif

inline char* PageAddress(int32_t page) {
  return g.base + (intptr_t(page) << kPageShift);
}
inline int32_t PageOf(const void* address) {
  return int32_t((static_cast<const char*>(address) - g.base) >> kPageShift);
}
// An owner slot as the descriptor keeps it: its offset from the base (the
// table's page 0 holds no slot, so 0 stays "no owner").
inline int32_t OwnerWord(MemHandle slot) {
  return slot == nullptr ? 0 : int32_t(reinterpret_cast<char*>(slot) - g.base);
}
inline void** OwnerSlot(int32_t word) {
  return reinterpret_cast<void**>(g.base + word);
}
[[maybe_unused]] inline bool InHeap(const void* address) {
  return g.base != nullptr && static_cast<const char*>(address) >= g.base &&
         static_cast<const char*>(address) < g.base + (intptr_t(g.pages) << kPageShift);
}

// The smallest class c >= 3 with 2^c >= size, for 0 <= size <= 2048.
inline int ClassFor(int32_t size) {
  return size <= 8 ? kMinClass : 32 - __builtin_clz(uint32_t(size - 1));
}

// ---- Bits of pages ----------------------------------------------------------

// Clears the bits of pages below `pages`.
void ClearRoomUpTo(ClassRoom& r, int32_t pages) {
  const int32_t words = (pages + 63) / 64;
  const int32_t summaries = (words + 63) / 64;
  std::memset(r.words, 0, size_t(words) * sizeof(uint64_t));
  std::memset(r.summary, 0, size_t(summaries) * sizeof(uint64_t));
  std::memset(r.top, 0, sizeof r.top);
}

void MarkRoomIn(ClassRoom& r, int32_t page) {
  const int w = page >> 6;
  const int s = w >> 6;
  r.words[w] |= uint64_t(1) << (page & 63);
  r.summary[s] |= uint64_t(1) << (w & 63);
  r.top[s >> 6] |= uint64_t(1) << (s & 63);
}

void ClearRoomIn(ClassRoom& r, int32_t page) {
  const int w = page >> 6;
  const int s = w >> 6;
  r.words[w] &= ~(uint64_t(1) << (page & 63));
  if (r.words[w] != 0) return;
  r.summary[s] &= ~(uint64_t(1) << (w & 63));
  if (r.summary[s] == 0) r.top[s >> 6] &= ~(uint64_t(1) << (s & 63));
}

// The highest page below `limit` whose bit is set, -1 none.
int32_t HighestRoomBelow(const ClassRoom& r, int32_t limit) {
  if (limit <= 0) return -1;
  const int32_t top = limit - 1;
  int w = top >> 6;
  const uint64_t bits = r.words[w] & (~uint64_t(0) >> (63 - (top & 63)));
  if (bits != 0) return w * 64 + 63 - __builtin_clzll(bits);
  const int s = w >> 6;
  const uint64_t words = r.summary[s] & ((uint64_t(1) << (w & 63)) - 1);  // the words below w
  if (words != 0) {
    w = s * 64 + 63 - __builtin_clzll(words);
    return w * 64 + 63 - __builtin_clzll(r.words[w]);
  }
  int t = s >> 6;
  uint64_t summaries = r.top[t] & ((uint64_t(1) << (s & 63)) - 1);  // the summaries below s
  for (;;) {
    if (summaries != 0) {
      const int below = t * 64 + 63 - __builtin_clzll(summaries);
      w = below * 64 + 63 - __builtin_clzll(r.summary[below]);
      return w * 64 + 63 - __builtin_clzll(r.words[w]);
    }
    if (--t < 0) return -1;
    summaries = r.top[t];
  }
}

// The lowest page above `page` whose bit is set, -1 none.
int32_t LowestRoomAbove(const ClassRoom& r, int32_t page) {
  const int32_t from = page + 1;
  int w = from >> 6;
  const uint64_t bits = r.words[w] & (~uint64_t(0) << (from & 63));
  if (bits != 0) return w * 64 + __builtin_ctzll(bits);
  // The bits above bit b of a word: none when b is the last.
  auto above = [](uint64_t word, int b) { return b == 63 ? 0 : word & (~uint64_t(0) << (b + 1)); };
  const int s = w >> 6;
  const uint64_t words = above(r.summary[s], w & 63);
  if (words != 0) {
    w = s * 64 + __builtin_ctzll(words);
    return w * 64 + __builtin_ctzll(r.words[w]);
  }
  int t = s >> 6;
  uint64_t summaries = above(r.top[t], s & 63);
  for (;;) {
    if (summaries != 0) {
      const int up = t * 64 + __builtin_ctzll(summaries);
      w = up * 64 + __builtin_ctzll(r.summary[up]);
      return w * 64 + __builtin_ctzll(r.words[w]);
    }
    if (++t >= kTopWords) return -1;
    summaries = r.top[t];
  }
}

// ---- Free runs --------------------------------------------------------------

int32_t& NextRunLink(int32_t previous) {
  return previous < 0 ? g.head->c : g.desc[previous].c;
}

void SetPrevLink(int32_t next, int32_t value) {
  if (next < 0) {
    g.head->d = value;
  } else {
    g.desc[next].d = value;
  }
}

void UnlinkRun(int32_t run) {
  ClearRoomIn(g.run_starts, run);
  int32_t next = g.desc[run].c;
  int32_t previous = int32_t(g.desc[run].d);
  NextRunLink(previous) = next;
  SetPrevLink(next, previous);
}

// Makes run the successor of previous (-1: the first run).
void LinkRunAfter(int32_t previous, int32_t run) {
  MarkRoomIn(g.run_starts, run);
  int32_t next = NextRunLink(previous);
  g.desc[run].c = next;
  g.desc[run].d = previous;
  NextRunLink(previous) = run;
  SetPrevLink(next, run);
}

// Gives a page range back to the free list, merging with its neighbours,
// without decommitting it.
void FreePageRun(int32_t page, int32_t count) {
  g.free_pages += count;
  g.compact_futile = 0;
  SHADOW(ShadowMark(page, count, kFree));
  // The run before the page, found by the bits of the run starts instead of
  // a walk over every run below (a large heap's frees came to thousands).
  const int32_t previous = HighestRoomBelow(g.run_starts, page);
  const int32_t next = previous >= 0 ? g.desc[previous].c : g.head->c;
  int32_t run;
  if (previous >= 0 && previous + g.desc[previous].a == page) {
    run = previous;
    g.desc[run].a += count;
  } else {
    run = page;
    g.desc[run].a = count;
    g.desc[run].b = 0;
    LinkRunAfter(previous, run);
  }
  if (next >= 0 && run + g.desc[run].a == next) {
    g.desc[run].a += g.desc[next].a;
    UnlinkRun(next);
  }
}

inline bool CommittedFree(int32_t page) {
  return (g.committed_free[page >> 6] >> (page & 63)) & 1;
}

// Pages leaving the free runs: forgets which of them are committed, and
// answers how many were.
int32_t TakeCommittedFree(int32_t page, int32_t count) {
  if (g.committed_free_count == 0) return 0;
  int32_t taken = 0;
  for (int32_t k = page; k < page + count; ++k) {
    if (!CommittedFree(k)) continue;
    g.committed_free[k >> 6] &= ~(uint64_t(1) << (k & 63));
    LARK_UNPOISON(PageAddress(k), kPageSize);  // whoever takes it may not unpoison
    ++taken;
  }
  g.committed_free_count -= taken;
  return taken;
}

// Commits the pages of a range that are not known to be committed.
bool CommitUnknownPages(int32_t page, int32_t count) {
  int32_t k = page;
  const int32_t end = page + count;
  while (k < end) {
    if (CommittedFree(k)) {
      ++k;
      continue;
    }
    int32_t first = k;
    while (k < end && !CommittedFree(k)) ++k;
    if (!Port_CommitPages(PageAddress(first), uint32_t(k - first))) return false;
  }
  return true;
}

// Free pages that may stay committed: an eighth of the heap, at least
// kKeptFreePagesMin.
int32_t KeptFreeAllowance() {
  return g.pages >> kKeptFreeShift > kKeptFreePagesMin ? g.pages >> kKeptFreeShift
                                                        : kKeptFreePagesMin;
}

// Pages just put in the free runs: kept committed, unless the range is
// long. The caller trims the kept pages once every range of its operation
// is in (TrimKeptFreePages): a trim decommits free pages that are not kept,
// which a range about to be kept must not be.
void DecommitOrKeep(int32_t page, int32_t count) {
  if (count > kKeptRangeMax) {
    Port_DecommitPages(PageAddress(page), uint32_t(count));
    return;
  }
  for (int32_t k = page; k < page + count; ++k) g.committed_free[k >> 6] |= uint64_t(1) << (k & 63);
  g.committed_free_count += count;
  LARK_POISON(PageAddress(page), size_t(count) << kPageShift);
}

// The first and last kept page in [page, end), or false when there is none.
bool KeptSpan(int32_t page, int32_t end, int32_t* first, int32_t* last) {
  *first = -1;
  for (int32_t k = page; k < end;) {
    const uint64_t word = g.committed_free[k >> 6] >> (k & 63);
    if (word == 0) {
      k = (k | 63) + 1;
      continue;
    }
    const int32_t found = k + __builtin_ctzll(word);
    if (found >= end) break;
    if (*first < 0) *first = found;
    *last = found;
    k = found + 1;
  }
  return *first >= 0;
}

// Decommits the kept pages of the free run at run, with the free pages
// between them, in one call.
// The pages of a live block being moved (live_page) are never part of it.
void DecommitKeptInRun(int32_t run) {
  int32_t first = 0, last = 0;
  if (!KeptSpan(run, run + g.desc[run].a, &first, &last)) return;
  TakeCommittedFree(first, last - first + 1);
  const int32_t live_end = g.live_page + g.live_count;
  if (g.live_count > 0 && g.live_page <= last && live_end > first) {
    if (first < g.live_page) Port_DecommitPages(PageAddress(first), uint32_t(g.live_page - first));
    if (live_end <= last) Port_DecommitPages(PageAddress(live_end), uint32_t(last - live_end + 1));
  } else {
    Port_DecommitPages(PageAddress(first), uint32_t(last - first + 1));
  }
  g.commit_step = kCommitAheadPages + 1;  // the heap gives pages back: it is not growing
}

// The lowest kept page at or above page, -1 none.
int32_t NextKeptPage(int32_t page) {
  for (int32_t w = page >> 6; w < (g.pages + 63) >> 6; ++w) {
    uint64_t word = g.committed_free[w];
    if (w == page >> 6) word &= ~uint64_t(0) << (page & 63);
    if (word != 0) return w * 64 + __builtin_ctzll(word);
  }
  return -1;
}

// Decommits kept pages a free run's worth at a time, from the low end,
// until at most `left` stay kept. The runs are found from the kept pages'
// bits: a heap fragmented into thousands of runs, most of them with no
// kept page, is not walked run by run.
void DecommitKeptFromLow(int32_t left) {
  for (int32_t k = NextKeptPage(0); k >= 0 && g.committed_free_count > left;) {
    const int32_t run = HighestRoomBelow(g.run_starts, k + 1);  // the run that holds page k
    int32_t end = k + 1;  // a kept page lies in a free run; past it all the same if not
    if (run >= 0 && k < run + g.desc[run].a) {
      end = run + g.desc[run].a;
      DecommitKeptInRun(run);
    }
    k = end < g.pages ? NextKeptPage(end) : -1;
  }
}

// Once the kept pages exceed the allowance by kKeptFreeSlack, decommits
// whole free runs' worth of them until at most the allowance less
// kKeptFreeSlack are left: first the run that holds page (where pages were
// just freed), then from the low end.
void TrimKeptFreePages(int32_t page) {
  const int32_t allowance = KeptFreeAllowance();
  if (g.committed_free_count <= allowance + kKeptFreeSlack || g.hold_freed > 0) return;
  const int32_t run = HighestRoomBelow(g.run_starts, page + 1);
  if (run >= 0 && page < run + g.desc[run].a) DecommitKeptInRun(run);
  DecommitKeptFromLow(allowance - kKeptFreeSlack);
}

// Decommits every free page that was kept committed, a free run's worth in
// one call.
void DecommitKeptFreePages() {
  DecommitKeptFromLow(0);
}

void MarkBlock(int32_t page, int32_t count) {
  PageEntry& first = g.desc[page];
  first.a = 0;
  first.b = count;
  first.c = 0;
  first.d = 0;
  PageEntry& last = g.desc[page + count - 1];
  last.a = 0;
  last.b = count;
  SHADOW(ShadowMark(page, count, kBlockFirst));
}

// Takes count pages out of the free run that starts at run (length >= count),
// from its low or high end, and marks them a block. Returns the block's page.
int32_t SplitRun(int32_t run, int32_t count, bool from_high) {
  int32_t length = g.desc[run].a;
  int32_t page;
  if (length == count) {
    UnlinkRun(run);
    page = run;
  } else if (from_high) {
    g.desc[run].a = length - count;
    page = run + length - count;
  } else {
    int32_t rest = run + count;
    g.desc[rest].a = length - count;
    g.desc[rest].b = g.desc[run].b;
    g.desc[rest].c = g.desc[run].c;
    g.desc[rest].d = g.desc[run].d;
    NextRunLink(int32_t(g.desc[run].d)) = rest;
    SetPrevLink(g.desc[run].c, rest);
    ClearRoomIn(g.run_starts, run);
    MarkRoomIn(g.run_starts, rest);
    page = run;
  }
  MarkBlock(page, count);
  g.free_pages -= count;
  return page;
}

int32_t FindRun(int32_t count, bool from_high) {
  if (from_high) {
    for (int32_t run = int32_t(g.head->d); run >= 0; run = int32_t(g.desc[run].d))
      if (g.desc[run].a >= count) return run;
  } else {
    for (int32_t run = g.head->c; run >= 0; run = g.desc[run].c)
      if (g.desc[run].a >= count) return run;
  }
  return -1;
}

// Takes a page range that lies inside a free run out of it again and marks it
// a block with lock count 0.
void RestorePageRun(int32_t page, int32_t count) {
  const int32_t run = HighestRoomBelow(g.run_starts, page + 1);
  if (run < 0 || page >= run + g.desc[run].a) return;
  int32_t run_end = run + g.desc[run].a;
  int32_t previous = int32_t(g.desc[run].d);
  UnlinkRun(run);
  if (page + count < run_end) {
    int32_t above = page + count;
    g.desc[above].a = run_end - above;
    g.desc[above].b = 0;
    LinkRunAfter(previous, above);
  }
  if (run < page) {
    g.desc[run].a = page - run;
    LinkRunAfter(previous, run);
  }
  MarkBlock(page, count);
  g.free_pages -= count;
  TakeCommittedFree(page, count);
}

// Commits the pages of the new run that the old run does not cover (mode 1),
// or decommits the pages of the old run that the new run does not cover
// (mode 0).
int RecommitMovedRun(int32_t old_page, int32_t old_count, int32_t new_page, int32_t new_count,
                     int mode) {
  int32_t a_page = mode ? new_page : old_page, a_count = mode ? new_count : old_count;
  int32_t b_page = mode ? old_page : new_page, b_count = mode ? old_count : new_count;
  // The parts of range a below and above range b.
  int32_t low_end = a_page + a_count < b_page ? a_page + a_count : b_page;
  int32_t high_start = a_page > b_page + b_count ? a_page : b_page + b_count;
  int32_t low_count = low_end - a_page;
  int32_t high_count = a_page + a_count - high_start;
  if (mode == 0) {
    if (low_count > 0) DecommitOrKeep(a_page, low_count);
    if (high_count > 0) DecommitOrKeep(high_start, high_count);
    TrimKeptFreePages(a_page);
    return 1;
  }
  if (low_count > 0 && !Port_CommitPages(PageAddress(a_page), uint32_t(low_count))) return 0;
  if (high_count > 0 && !Port_CommitPages(PageAddress(high_start), uint32_t(high_count))) {
    if (low_count > 0) Port_DecommitPages(PageAddress(a_page), uint32_t(low_count));
    return 0;
  }
  return 1;
}

void Compact();

// Whole-page allocation of count pages. With reserve_only the pages are taken
// in the table but not committed. Returns the first page or -1.
int32_t AllocPages(int32_t count, int flags, bool reserve_only) {
  if (g.free_pages < count) return -1;
  bool from_high = flags & MEM_FLAG_HIGH;
  int32_t run = FindRun(count, from_high);
  if (run < 0) DecommitKeptFreePages();  // the heap is fragmented: memory may be short
  if (run < 0) {
    if (flags & MEM_FLAG_NO_COMPACT) return -1;
    if (g.compact_futile > 0 && count >= g.compact_futile) return -1;
    Compact();
    run = FindRun(count, from_high);
    if (run < 0) {
      if (!g.commit_failed && !g.compaction_disabled) g.compact_futile = count;
      return -1;
    }
  }
  const int32_t run_start = run, run_end = run + g.desc[run].a;
  int32_t page = SplitRun(run, count, from_high);
  if (reserve_only) {
    TakeCommittedFree(page, count);
    return page;
  }
  // The pages of the same free run beyond the block that are committed with
  // it, when it needs a commit at all: [ahead, ahead + ahead_count).
  int32_t ahead_count = 0;
  if (!CommittedFree(from_high ? page + count - 1 : page)) {
    int32_t most = KeptFreeAllowance() - g.committed_free_count;
    if (most > g.commit_step - 1) most = g.commit_step - 1;
    const int32_t edge = from_high ? page - 1 : page + count;
    const int32_t step = from_high ? -1 : 1;
    for (int32_t k = edge; ahead_count < most && k >= run_start && k < run_end && !CommittedFree(k);
         k += step) {
      ++ahead_count;
    }
  }
  const int32_t ahead = from_high ? page - ahead_count : page + count;
  const int32_t low = from_high ? ahead : page;
  if (!CommitUnknownPages(low, count + ahead_count)) {
    g.commit_failed = 1;
    FreePageRun(page, count);
    return -1;
  }
  TakeCommittedFree(page, count);
  // A one-page block taken at the edge of the committed pages is most often
  // the next page of a pool that grows a page at a time: the pages committed
  // with it are backed in the same call, so that they are not faulted in
  // one by one as the pool fills them (several page faults cost more than
  // one call for as many pages).
  if (count == 1 && ahead_count > 0) {
    Port_PopulatePages(PageAddress(low), uint32_t(count + ahead_count));
  }
  LARK_UNPOISON(PageAddress(page), size_t(count) << kPageShift);
  for (int32_t k = ahead; k < ahead + ahead_count; ++k) {
    g.committed_free[k >> 6] |= uint64_t(1) << (k & 63);
  }
  g.committed_free_count += ahead_count;
  if (ahead_count > 0) LARK_POISON(PageAddress(ahead), size_t(ahead_count) << kPageShift);
  if (ahead_count > 0 && g.commit_step < kCommitStepMax &&
      g.commit_step * kCommitStepShare <= g.pages - g.free_pages) {
    g.commit_step *= 2;
  }
  return page;
}

// Gives the run of the live block at page (count pages) back to the free
// runs and reserves wanted pages without committing them, the block's own
// pages included: first page or -1. On -1 the block's pages are untouched,
// still free, for RestorePageRun.
int32_t ReserveRunForBlock(int32_t page, int32_t count, int32_t wanted, int flags) {
  FreePageRun(page, count);
  g.live_page = page;
  g.live_count = count;
  const int32_t target = AllocPages(wanted, flags, true);
  g.live_page = -1;
  g.live_count = 0;
  return target;
}

// Frees a whole-page block given by its first page.
void FreeWholeBlock(int32_t page, void** out_address, int32_t* out_pages) {
  int32_t count = g.desc[page].b;
  FreePageRun(page, count);
  if (out_address != nullptr || out_pages != nullptr) {
    if (out_address) *out_address = PageAddress(page);
    if (out_pages) *out_pages = count;
    return;
  }
  DecommitOrKeep(page, count);
  TrimKeptFreePages(page);
}

// ---- Small blocks -----------------------------------------------------------

void MarkRoom(int c, int32_t page) {
  MarkRoomIn(g.room[c - kMinClass], page);
}

void ClearRoom(int c, int32_t page) {
  ClearRoomIn(g.room[c - kMinClass], page);
}

// The highest page of the class with a free slot (high pages are filled
// first), -1 none.
int32_t HighestWithRoom(int c) {
  const ClassRoom& r = g.room[c - kMinClass];
  for (int t = kTopWords - 1; t >= 0; --t) {
    if (r.top[t] == 0) continue;
    const int s = t * 64 + 63 - __builtin_clzll(r.top[t]);
    const int w = s * 64 + 63 - __builtin_clzll(r.summary[s]);
    return w * 64 + 63 - __builtin_clzll(r.words[w]);
  }
  return -1;
}

inline uint16_t& SlotLink(int32_t page, int32_t offset) {
  return *reinterpret_cast<uint16_t*>(PageAddress(page) + offset);
}

void* AllocSmall(int32_t size) {
  int c = ClassFor(size);
  int32_t slot_size = int32_t(1) << c;
  if (int32_t page = HighestWithRoom(c); page >= 0) {
    PageEntry& e = g.desc[page];
    // A page with room has a never-used slot or a free one.
    const bool fresh = e.slots.fresh >= 0;
    const int32_t offset = fresh ? e.slots.fresh : e.slots.free_head;
    LARK_UNPOISON(PageAddress(page) + offset, slot_size);  // before its link is read
    if (fresh) {
      e.slots.fresh = offset + slot_size >= kPageSize ? -1 : int16_t(offset + slot_size);
    } else {
      uint16_t next = SlotLink(page, offset);
      e.slots.free_head = next == 0xFFFF ? int16_t(-1) : int16_t(next);
    }
    if (--e.b == 0) ClearRoom(c, page);
    SHADOW(UsedBits(page)[offset >> c >> 6] |= uint64_t(1) << ((offset >> c) & 63));
    return PageAddress(page) + offset;
  }
  // No page of the class has room: a new one from the high end.
  int32_t page = AllocPages(1, MEM_FLAG_HIGH, false);
  if (page < 0) return nullptr;
  PageEntry& e = g.desc[page];
  e.a = c;
  e.b = kPageSize / slot_size - 1;
  e.slots.fresh = slot_size >= kPageSize ? -1 : int16_t(slot_size);
  e.slots.free_head = -1;
  e.d = -1;  // the class's page list is its bits
  MarkRoomIn(g.class_pages[c - kMinClass], page);
  if (e.b > 0) MarkRoom(c, page);
  LARK_POISON(PageAddress(page) + slot_size, kPageSize - slot_size);
  SHADOW(g.kind[page] = kClassPage);
  SHADOW(std::memset(UsedBits(page), 0, 64));
  SHADOW(UsedBits(page)[0] = 1);
  return PageAddress(page);
}

// Takes an empty page out of its class and gives it back to the free runs,
// decommitted.
void ReleaseClassPage(int c, int32_t page) {
  ClearRoomIn(g.class_pages[c - kMinClass], page);
  ClearRoom(c, page);
  LARK_UNPOISON(PageAddress(page), kPageSize);
  MarkBlock(page, 1);
  FreeWholeBlock(page, nullptr, nullptr);
}

// Whether count pages are free.
bool HaveFreePages(int32_t count) {
  return g.free_pages >= count;
}

void FreeSmall(int32_t page, void* block) {
  PageEntry& e = g.desc[page];
  int c = e.a;
  int32_t slot_size = int32_t(1) << c;
  int32_t offset = int32_t(static_cast<char*>(block) - PageAddress(page));
#if defined(LARK_CHECKED)
  if (offset & (slot_size - 1)) Fault("free of an address inside a block", block);
  uint64_t& word = UsedBits(page)[offset >> c >> 6];
  uint64_t bit = uint64_t(1) << ((offset >> c) & 63);
  if (!(word & bit)) Fault("block already freed", block);
  word &= ~bit;
#endif
  e.b++;
  if (e.b == kPageSize / slot_size) {
    // Every slot is free: the page goes back to the free runs at once (as
    // any freed page, it may stay committed there for a while).
    ReleaseClassPage(c, page);
    return;
  }
  SlotLink(page, offset) = e.slots.free_head < 0 ? 0xFFFF : uint16_t(e.slots.free_head);
  e.slots.free_head = int16_t(offset);
  LARK_POISON(block, slot_size);
  if (e.b == 1) MarkRoom(c, page);  // its first free slot
}

// ---- Checks -----------------------------------------------------------------

// The page of a block address, checked in the check build.
int32_t BlockPage(const void* block) {
#if defined(LARK_CHECKED)
  if (!InHeap(block)) Fault("address outside the heap", block);
  int32_t page = PageOf(block);
  uint8_t kind = g.kind[page];
  bool aligned = (reinterpret_cast<uintptr_t>(block) & (kPageSize - 1)) == 0;
  if (kind == kClassPage) return page;
  if (kind == kBlockFirst && aligned) return page;
  if (kind == kFree) Fault("block already freed", block);
  Fault("address is not the start of a block", block);
#else
  return PageOf(block);
#endif
}

// ---- Moving and compaction --------------------------------------------------

// Moves the unlocked whole-page block at page as far down as the first fit
// from the low end allows. Answers 0 on a commit failure.
int MoveBlock(int32_t page) {
  int32_t count = g.desc[page].b;
  int32_t owner = g.desc[page].d;
  int32_t target = ReserveRunForBlock(page, count, count, MEM_FLAG_NO_COMPACT);
  if (target < 0) {  // cannot happen: its own place is free again
    RestorePageRun(page, count);
    g.desc[page].d = owner;
    return 1;
  }
  if (!RecommitMovedRun(page, count, target, count, 1)) {
    g.commit_failed = 1;
    FreePageRun(target, count);
    RestorePageRun(page, count);
    g.desc[page].d = owner;
    return 0;
  }
  if (target != page) {
    LARK_UNPOISON(PageAddress(target), size_t(count) << kPageShift);
    std::memmove(PageAddress(target), PageAddress(page), size_t(count) << kPageShift);
    if (owner) *OwnerSlot(owner) = PageAddress(target);
    RecommitMovedRun(page, count, target, count, 0);
  }
  g.desc[target].d = owner;
  return 1;
}

// Looks between the end of run and limit (downwards) for an unlocked block
// that fits a hole of hole_length pages and moves it. Lowers *minimum to the
// length of any unlocked block that is too long.
int CompactFindHole(int32_t limit, int32_t run, int32_t hole_length, int32_t* minimum,
                    bool* moved) {
  int32_t run_end = run + g.desc[run].a;
  int32_t position = limit;
  while (position > run_end) {
    const PageEntry& below = g.desc[position - 1];
    if (below.a != 0) {  // a class page
      position -= 1;
      continue;
    }
    int32_t first = position - below.b;
    if (g.desc[first].c == 0) {
      if (below.b <= hole_length) {
        int ok = MoveBlock(first);
        if (ok) g.desc[first].b = 0;  // the old first page may now start a run: clear its mark
        *moved = ok != 0;
        return ok;
      }
      if (below.b < *minimum) *minimum = below.b;
    }
    position = first;
  }
  return 1;
}

void Compact() {
  if (g.compaction_disabled) return;
  DecommitKeptFreePages();
  if (g.head->c < 0 || g.head->c == g.head->d) return;
  g.commit_failed = 0;
  const int32_t total = g.pages;
  int32_t top = total;
  int32_t floor = -1;
  for (int32_t run = g.head->c; run >= 0; run = g.desc[run].c) g.desc[run].b = 0;

  for (;;) {
    int32_t last = int32_t(g.head->d);
    if (last < 0 || g.desc[last].d <= floor) return;

    // Fill: move blocks from above into the lowest hole above the floor.
    int32_t hole = g.head->c;
    while (hole >= 0 && hole <= floor) hole = g.desc[hole].c;
    if (hole < 0) return;
    bool restart = true;
    while (restart) {
      restart = false;
      hole = g.head->c;
      while (hole >= 0 && hole <= floor) hole = g.desc[hole].c;
      int32_t hole_length = g.desc[hole].a;
      g.desc[hole].b = 0;
      int32_t limit = top;
      int32_t run = int32_t(g.head->d);
      while (run >= 0 && run >= top) run = int32_t(g.desc[run].d);
      for (; run > floor; run = int32_t(g.desc[run].d)) {
        int32_t run_start = run;
        if (g.desc[run].b <= hole_length) {
          int32_t minimum = total;
          bool moved = false;
          if (!CompactFindHole(limit, run, hole_length, &minimum, &moved)) return;
          if (moved) {
            restart = true;
            break;
          }
          if (limit == top && minimum == total) top = run;
          g.desc[run].b = minimum;
        }
        limit = run_start;
      }
    }

    // Slide: move the blocks just above the hole down into it.
    hole = g.head->c;
    while (hole >= 0 && hole <= floor) hole = g.desc[hole].c;
    if (hole < 0) return;
    int32_t next_run = g.desc[hole].c;
    int32_t page = hole + g.desc[hole].a;
    while (next_run >= 0 && page < next_run) {
      const PageEntry& e = g.desc[page];
      if (e.a != 0 || e.c > 0) {
        floor = hole;
        break;
      }
      int32_t count = e.b;
      if (!MoveBlock(page)) return;
      page += count;
    }
    if (floor >= top) return;
  }
}

// The debugging aid: moves every unlocked movable whole-page block to another
// place, so that an address kept across an allocation is caught at once.
void ShuffleMovableBlocksNow();
inline void ShuffleMovableBlocks() {
  if (g.move_on_allocate && !g.shuffling) ShuffleMovableBlocksNow();
}

void ShuffleMovableBlocksNow() {
  g.shuffling = 1;
  std::vector<int32_t> blocks;
  int32_t run = g.head->c;
  for (int32_t page = g.table_pages; page < g.pages;) {
    if (page == run) {
      page += g.desc[run].a;
      run = g.desc[run].c;
      continue;
    }
    const PageEntry& e = g.desc[page];
    if (e.a != 0) {
      page += 1;
      continue;
    }
    if (e.c == 0 && e.d != 0) blocks.push_back(page);
    page += e.b;
  }
  for (int32_t page : blocks) {
    int32_t count = g.desc[page].b;
    int32_t owner = g.desc[page].d;
    int32_t target = AllocPages(count, MEM_FLAG_NO_COMPACT, false);
    if (target < 0) continue;
    std::memcpy(PageAddress(target), PageAddress(page), size_t(count) << kPageShift);
    *OwnerSlot(owner) = PageAddress(target);
    g.desc[target].d = owner;
    FreeWholeBlock(page, nullptr, nullptr);
  }
  g.shuffling = 0;
}

// ---- Handle slots -----------------------------------------------------------

inline HandlePage* HandlePageAt(int32_t page) {
  return reinterpret_cast<HandlePage*>(PageAddress(page));
}

int32_t NewHandlePage() {
  void* block = Mem_AllocBlock(kPageSize, MEM_FLAG_HIGH, nullptr, nullptr);
  if (block == nullptr) return -1;
  Mem_AdjustLockCount(block, 1);
  std::memset(block, 0, kPageSize);
  HandlePage* hp = static_cast<HandlePage*>(block);
  hp->next = -1;
  hp->free_count = kSlotsPerHandlePage;
  return PageOf(block);
}

// The first page with a null slot met walking the handle-page list from
// `page` on (the first page, then the others in descending order), -1 none.
// The room bits answer it without a walk over the full pages.
int32_t HandlePageWithRoom(int32_t page) {
  if (page < 0 || HandlePageAt(page)->free_count > 0) return page;
  const int32_t first = g.first_handle_page;
  int32_t found = HighestRoomBelow(g.handle_room, page == first ? g.pages : page);
  if (found == first)
    found = HighestRoomBelow(g.handle_room, first);  // the walk never returns to it
  return found;
}

void** NewHandleSlot() {
  // The slot freed last serves at once: a temporary handle made and freed
  // beside every kept one costs no scan.
  if (void** slot = g.freed_slot; slot != nullptr) {
    g.freed_slot = nullptr;
    const int32_t page = PageOf(slot);
    if (--HandlePageAt(page)->free_count == 0) ClearRoomIn(g.handle_room, page);
    return slot;  // the hint stays: the walk from it meets the other free slots
  }
  const int32_t roomy = HandlePageWithRoom(g.hint_page);
  if (roomy >= 0) {
    // The page's slots below its scan start are taken, so the scan passes
    // each taken slot about once between two frees below it.
    HandlePage* hp = HandlePageAt(roomy);
    for (int i = hp->scan_from; i < kSlotsPerHandlePage; ++i) {
      if (hp->slots[i] != nullptr) continue;
      if (--hp->free_count == 0) ClearRoomIn(g.handle_room, roomy);
      hp->scan_from = int16_t(i + 1);
      g.hint_page = roomy;
      return &hp->slots[i];
    }
  }
  // Every page is full: a new one, after the first page in descending order.
  int32_t page = NewHandlePage();
  if (page < 0) return nullptr;
  // The list is in descending order from its first page: the new page
  // follows the lowest listed page above it, found by the bits rather than
  // by a walk over every page of a list that grows with the handles.
  int32_t at = LowestRoomAbove(g.handle_pages, page);
  if (at < 0) at = g.first_handle_page;
  HandlePageAt(page)->next = HandlePageAt(at)->next;
  HandlePageAt(at)->next = page;
  MarkRoomIn(g.handle_pages, page);
  HandlePage* hp = HandlePageAt(page);
  hp->free_count--;
  hp->scan_from = 1;
  MarkRoomIn(g.handle_room, page);
  g.hint_page = page;
  return &hp->slots[0];
}

void FreeHandleSlot(void** slot) {
  int32_t page = PageOf(slot);
  HandlePage* hp = HandlePageAt(page);
  *slot = nullptr;
  if (hp->free_count++ == 0) MarkRoomIn(g.handle_room, page);
  // The slot waits for the next handle; the one that waited goes back to
  // its page's scan.
  if (void** before = g.freed_slot; before != nullptr) {
    HandlePage* bp = HandlePageAt(PageOf(before));
    const int32_t index = int32_t(before - bp->slots);
    if (index < bp->scan_from) bp->scan_from = int16_t(index);
  }
  g.freed_slot = slot;
  if (hp->free_count == kSlotsPerHandlePage && page < g.last_initial_handle_page) {
    int32_t at = LowestRoomAbove(g.handle_pages, page);  // the page before it in the list
    if (at < 0 || HandlePageAt(at)->next != page) {
      at = g.first_handle_page;
      while (at >= 0 && HandlePageAt(at)->next != page) at = HandlePageAt(at)->next;
    }
    if (at >= 0) {
      HandlePageAt(at)->next = hp->next;
      ClearRoomIn(g.handle_room, page);
      ClearRoomIn(g.handle_pages, page);
      g.freed_slot = nullptr;  // it lay on this page
      g.desc[page].c = 0;      // unlock the fixed block, then free it
      FreeWholeBlock(page, nullptr, nullptr);
      g.hint_page = g.first_handle_page;
      return;
    }
  }
  if (page > g.hint_page) g.hint_page = page;
}

// ---- Start-up ---------------------------------------------------------------

// zeroed: the memory is known to read zero (a region reserved just now),
// so the table is not cleared: clearing it would touch every page of it,
// most of which stay unused while the heap is small.
int InitPageTable(char* start, int32_t size, bool zeroed) {
  uintptr_t first =
      (reinterpret_cast<uintptr_t>(start) + kPageSize - 1) & ~uintptr_t(kPageSize - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(start) + uint32_t(size)) & ~uintptr_t(kPageSize - 1);
  if (end <= first) return 0;
  int32_t pages = int32_t((end - first) >> kPageShift);
  int32_t table_bytes = int32_t(sizeof(PageEntry)) * (pages + 1);
  int32_t table_pages = (table_bytes + kPageSize - 1) / kPageSize;
  if (pages > kMaxPages || table_pages + kInitialHandlePages + 1 > pages) return 0;
  char* base = reinterpret_cast<char*>(first);
  // The table and the first free page after it, which the first movable
  // block takes.
  if (!Port_CommitPages(base, uint32_t(table_pages + 1))) return 0;

  g.base = base;
  g.pages = pages;
  g.table_pages = table_pages;
  g.head = reinterpret_cast<PageEntry*>(base);
  g.desc = g.head + 1;
  if (!zeroed) std::memset(g.head, 0, size_t(table_bytes));
  g.compaction_disabled = 0;
  g.compact_futile = 0;
  g.commit_failed = 0;
  // Bits of pages past every heap made so far are clear already: only the
  // words up to the larger heap are cleared (the rest stay untouched memory).
  const int32_t span = pages > g.pages_high_water ? pages : g.pages_high_water;
  g.pages_high_water = span;
  std::memset(g.committed_free, 0, size_t((span + 63) / 64) * sizeof(uint64_t));
  g.committed_free_count = 0;
  g.commit_step = kCommitAheadPages + 1;
  g.hold_freed = 0;
  g.move_on_allocate = 0;
  g.shuffling = 0;
#if defined(LARK_CHECKED)
  g.kind.assign(size_t(pages), kFree);
  g.used.assign(size_t(pages) * 8, 0);
#endif
  g.desc[0].a = 0;
  g.desc[0].b = table_pages;
  g.desc[0].c = 1;
  g.desc[table_pages - 1].a = 0;
  g.desc[table_pages - 1].b = table_pages;
  SHADOW(ShadowMark(0, table_pages, kBlockFirst));
  g.head->c = table_pages;
  g.head->d = table_pages;
  g.desc[table_pages].a = pages - table_pages;
  g.desc[table_pages].b = 0;
  g.desc[table_pages].c = -1;
  g.desc[table_pages].d = -1;
  g.free_pages = pages - table_pages;
  for (ClassRoom& r : g.room) ClearRoomUpTo(r, span);
  for (ClassRoom& r : g.class_pages) ClearRoomUpTo(r, span);
  ClearRoomUpTo(g.handle_room, span);
  ClearRoomUpTo(g.handle_pages, span);
  ClearRoomUpTo(g.run_starts, span);
  MarkRoomIn(g.run_starts, table_pages);
  DecommitOrKeep(table_pages, 1);  // committed above: a kept free page
  return 1;
}

int InitHandlePages() {
  int32_t previous = -1;
  for (int i = 0; i < kInitialHandlePages; ++i) {
    int32_t page = NewHandlePage();
    if (page < 0) return 0;
    if (previous < 0) {
      g.first_handle_page = page;
    } else {
      HandlePageAt(previous)->next = page;
    }
    MarkRoomIn(g.handle_room, page);
    MarkRoomIn(g.handle_pages, page);
    previous = page;
  }
  g.last_initial_handle_page = previous;
  g.hint_page = g.first_handle_page;
  g.freed_slot = nullptr;
  return 1;
}

// The pages not wholly inside any of the sorted ranges, as {first, count}.
template <typename Visit>
void ForEachGap(const MemRegion* regions, int count, Visit visit) {
  for (int i = 0; i + 1 < count; ++i) {
    const char* end = static_cast<const char*>(regions[i].start) + regions[i].size;
    const char* next = static_cast<const char*>(regions[i + 1].start);
    int32_t first = int32_t((end - g.base) >> kPageShift);
    int32_t limit = int32_t((next - g.base + kPageSize - 1) >> kPageShift);
    if (first < g.table_pages) first = g.table_pages;
    if (limit > g.pages) limit = g.pages;
    if (first < limit) visit(first, limit - first);
  }
}

void SortRegions(MemRegion* regions, int count) {
  for (int i = 1; i < count; ++i) {
    MemRegion key = regions[i];
    int j = i - 1;
    for (; j >= 0 && regions[j].start > key.start; --j) regions[j + 1] = regions[j];
    regions[j + 1] = key;
  }
}

void* InitHeapOver(char* start, int32_t size, MemRegion* regions, int count, bool zeroed) {
  if (!InitPageTable(start, size, zeroed)) {
    g.base = nullptr;
    return nullptr;
  }
  ForEachGap(regions, count, [](int32_t first, int32_t pages) {
    RestorePageRun(first, pages);
    g.desc[first].c = 1;
  });
  if (!InitHandlePages()) {
    g.base = nullptr;
    return nullptr;
  }
  return g.base;
}

}  // namespace

// ---- Start and end ----------------------------------------------------------

void* Mem_InitHeapOverRegions(MemRegion* regions, int count) {
  if (count < 1) {
    if (regions[0].size <= 0) return nullptr;
    void* region = Port_ReserveRegion(uint32_t(regions[0].size));
    if (region == nullptr) return nullptr;
    // A region just reserved reads zero wherever it is committed.
    void* base = InitHeapOver(static_cast<char*>(region), regions[0].size, nullptr, 0, true);
    if (base == nullptr) Port_ReleaseRegion();
    return base;
  }
  SortRegions(regions, count);
  char* start = static_cast<char*>(regions[0].start);
  char* end = static_cast<char*>(regions[count - 1].start) + regions[count - 1].size;
  if (end - start > INT32_MAX) return nullptr;
  return InitHeapOver(start, int32_t(end - start), regions, count, false);
}

void* Mem_InitHeap(void* base, int32_t size) {
  g.callbacks[0] = g.callbacks[1] = LowMemoryCallback{};
  MemRegion region = {base, size};
  return InitHeapOver(static_cast<char*>(base), size, &region, 1, false);
}

void Mem_TermHeap(MemRegion* regions, int count) {
  if (g.base == nullptr) return;
  if (count >= 1) {
    // The caller's ranges outlive the heap: what it kept committed goes back.
    DecommitKeptFreePages();
  } else {
    // The region goes back whole in one call below: decommitting the kept
    // pages first, a run at a time, would only cost system time.
    std::memset(g.committed_free, 0, sizeof g.committed_free);
    g.committed_free_count = 0;
  }
  // No poison outlives the heap: the address range may be mapped again for
  // anything else once the region is released.
  LARK_UNPOISON(g.base, size_t(g.pages) << kPageShift);
  if (count >= 1) {
    ForEachGap(regions, count, [](int32_t first, int32_t pages) { FreePageRun(first, pages); });
  } else {
    Port_ReleaseRegion();
  }
  g.base = nullptr;
  g.head = g.desc = nullptr;
  g.pages = 0;
#if defined(LARK_CHECKED)
  g.kind.clear();
  g.used.clear();
#endif
}

void Mem_HeapNoOp() {}

int Mem_AddLowMemoryCallback(MemLowMemoryFn function, void* context) {
  for (auto& slot : g.callbacks) {
    if (slot.function == nullptr) {
      slot = {function, context};
      return 1;
    }
  }
  return 0;
}

int Mem_RemoveLowMemoryCallback(MemLowMemoryFn function, void* context) {
  for (auto& slot : g.callbacks) {
    if (slot.function == function && slot.context == context && function != nullptr) {
      slot = {};
      return 1;
    }
  }
  return 0;
}

int Mem_CallLowMemoryCallbacks(int32_t requested) {
  int released = 0;
  for (auto& slot : g.callbacks) {
    if (slot.function != nullptr && slot.function(slot.context, requested)) released = 1;
  }
  return released;
}

// ---- Internal operations ----------------------------------------------------

void* Mem_AllocBlock(int32_t size, int flags, void** out_address, int32_t* out_pages) {
  if (size < 0 || g.base == nullptr) return nullptr;
  if (size <= kSmallMax) return AllocSmall(size);
  int64_t count = (int64_t(size) + kPageSize - 1) >> kPageShift;
  if (count > g.pages) {
#if defined(LARK_CHECKED)
    std::fprintf(stderr, "engine heap: request of %d bytes is larger than the heap\n", size);
#endif
    return nullptr;
  }
  bool reserve_only = out_address != nullptr || out_pages != nullptr;
  int32_t page = AllocPages(int32_t(count), flags, reserve_only);
  if (page < 0) return nullptr;
  if (out_address) *out_address = PageAddress(page);
  if (out_pages) *out_pages = int32_t(count);
  return PageAddress(page);
}

void* Mem_AllocBlockEx(int32_t size, int flags, void** out_address, int32_t* out_pages) {
  return Mem_AllocBlock(size, flags, out_address, out_pages);
}

void* Mem_AllocRaw(int32_t size, int flags) {
  return Mem_AllocBlock(size, flags, nullptr, nullptr);
}

void Mem_FreeBlock(void* block, int, void** out_address, int32_t* out_pages) {
  if (block == nullptr) return;
  int32_t page = BlockPage(block);
  if (g.desc[page].a != 0) {
    FreeSmall(page, block);
  } else {
    FreeWholeBlock(page, out_address, out_pages);
  }
}

void Mem_FreeBlockEx(void* block, int flag, void** out_address, int32_t* out_pages) {
  Mem_FreeBlock(block, flag, out_address, out_pages);
}

void Mem_FreeRaw(void* block, int flag) {
  Mem_FreeBlock(block, flag, nullptr, nullptr);
}

void Mem_AdjustLockCount(void* block, int32_t delta) {
  if (block == nullptr) return;
  int32_t page = BlockPage(block);
  if (g.desc[page].a == 0) g.desc[page].c += delta;
  if (delta < 0) g.compact_futile = 0;
}

void Mem_SetBlockOwner(void* block, MemHandle slot) {
  if (block == nullptr) return;
  int32_t page = BlockPage(block);
  if (g.desc[page].a == 0) g.desc[page].d = OwnerWord(slot);
}

void* Mem_ResizeBlock(void* block, int32_t size, int flags) {
  flags |= MEM_FLAG_NO_COMPACT;
  if (size < 0) return nullptr;
  if (block == nullptr) return Mem_AllocRaw(size, flags);
  int32_t page = BlockPage(block);
  PageEntry& e = g.desc[page];
  if (e.a != 0) {  // a small block
    int32_t capacity = int32_t(1) << e.a;
    if (capacity / 2 < size && size <= capacity) return block;
    void* moved = Mem_AllocRaw(size, flags);
    if (moved == nullptr) return size > capacity ? nullptr : block;
    std::memcpy(moved, block, size_t(size < capacity ? size : capacity));
    Mem_FreeRaw(block, 0);
    return moved;
  }
  int32_t count = e.b;
  if (size <= kSmallMax) {
    if (e.c > 0) return nullptr;
    void* moved = AllocSmall(size);
    if (moved == nullptr) return block;
    std::memcpy(moved, block, size_t(size));
    FreeWholeBlock(page, nullptr, nullptr);
    return moved;
  }
  int64_t wanted64 = (int64_t(size) + kPageSize - 1) >> kPageShift;
  if (wanted64 > g.pages) return nullptr;
  int32_t wanted = int32_t(wanted64);
  if (wanted == count) return block;
  if (e.c > 0) return nullptr;
  if (wanted < count) {
    int32_t lock_count = e.c;
    int32_t owner = e.d;
    MarkBlock(page, wanted);
    g.desc[page].c = lock_count;
    g.desc[page].d = owner;
    MarkBlock(page + wanted, count - wanted);
    FreeWholeBlock(page + wanted, nullptr, nullptr);
    return block;
  }
  // Growing: give the run back so that it can merge with free neighbours,
  // then take a run of the new length.
  int32_t target = ReserveRunForBlock(page, count, wanted, flags);
  if (target >= 0) {
    if (RecommitMovedRun(page, count, target, wanted, 1)) {
      LARK_UNPOISON(PageAddress(target), size_t(wanted) << kPageShift);
      if (target == page) return block;
      // The copy writes the old length at once: its pages are backed in one
      // call instead of being faulted in one by one.
      Port_PopulatePages(PageAddress(target), uint32_t(count));
      std::memmove(PageAddress(target), block, size_t(count) << kPageShift);
      RecommitMovedRun(page, count, target, wanted, 0);
      return PageAddress(target);
    }
    g.commit_failed = 1;
    FreePageRun(target, wanted);
  }
  RestorePageRun(page, count);
  return nullptr;
}

void Mem_Compact() {
  Compact();
}

// ---- Fixed blocks -----------------------------------------------------------

void* Mem_Alloc(int32_t size) {
  ShuffleMovableBlocks();
  if (uint32_t(size) <= uint32_t(kSmallMax) && g.base != nullptr) {
    // Small blocks have no lock count: the common case needs only the class.
    if (void* block = AllocSmall(size)) return block;
  }
  for (;;) {
    void* block = Mem_AllocBlock(size, MEM_FLAG_HIGH, nullptr, nullptr);
    if (block != nullptr) {
      Mem_AdjustLockCount(block, 1);
      return block;
    }
    if (size < 0 || !Mem_CallLowMemoryCallbacks(size)) return nullptr;
  }
}

void* Mem_AllocZeroed(int32_t size) {
  void* block = Mem_Alloc(size);
  if (block != nullptr) std::memset(block, 0, size_t(size));
  return block;
}

void* Mem_AllocReserving(int32_t size, int32_t reserve_pages) {
  if (!HaveFreePages(reserve_pages)) return nullptr;
  void* block = Mem_AllocBlock(size, MEM_FLAG_HIGH, nullptr, nullptr);
  if (block == nullptr) return nullptr;
  if (!HaveFreePages(reserve_pages)) {
    Mem_FreeRaw(block, 0);
    return nullptr;
  }
  Mem_AdjustLockCount(block, 1);
  return block;
}

void Mem_Free(void* block) {
  if (block == nullptr) return;
  int32_t page = BlockPage(block);
  if (g.desc[page].a != 0) {
    FreeSmall(page, block);
    return;
  }
  g.desc[page].c--;
  FreeWholeBlock(page, nullptr, nullptr);
}

void* Mem_Realloc(void* block, int32_t size) {
  if (size < 0) return nullptr;
  ShuffleMovableBlocks();
  bool compacted = false;
  for (;;) {
    g.commit_failed = 0;
    Mem_AdjustLockCount(block, -1);
    void* moved = Mem_ResizeBlock(block, size, MEM_FLAG_HIGH);
    if (moved != nullptr) {
      Mem_AdjustLockCount(moved, 1);
      return moved;
    }
    Mem_AdjustLockCount(block, 1);
    if (g.commit_failed || compacted) {
      if (!Mem_CallLowMemoryCallbacks(size)) return nullptr;
    } else {
      Compact();
      compacted = true;
    }
  }
}

// ---- Movable blocks ---------------------------------------------------------

namespace {

MemHandle NewHandleCore(int32_t size, bool zero) {
  if (size < 0) return nullptr;
  ShuffleMovableBlocks();
  for (;;) {
    void** slot = NewHandleSlot();
    void* block = nullptr;
    if (slot != nullptr) {
      block = Mem_AllocBlock(size, 0, nullptr, nullptr);
      if (block == nullptr) FreeHandleSlot(slot);
    }
    if (block != nullptr) {
      Mem_SetBlockOwner(block, slot);
      if (zero) std::memset(block, 0, size_t(size));
      *slot = block;
      return slot;
    }
    if (!Mem_CallLowMemoryCallbacks(size)) return nullptr;
  }
}

MemHandle NewHandleReservingCore(int32_t size, int32_t reserve_pages, bool zero) {
  if (size < 0 || !HaveFreePages(reserve_pages)) return nullptr;
  void** slot = NewHandleSlot();
  if (slot == nullptr) return nullptr;
  void* block = Mem_AllocBlock(size, 0, nullptr, nullptr);
  if (block == nullptr || !HaveFreePages(reserve_pages)) {
    if (block != nullptr) Mem_FreeRaw(block, 0);
    FreeHandleSlot(slot);
    return nullptr;
  }
  Mem_SetBlockOwner(block, slot);
  if (zero) std::memset(block, 0, size_t(size));
  *slot = block;
  return slot;
}

}  // namespace

MemHandle Mem_NewHandle(int32_t size) {
  return NewHandleCore(size, false);
}
MemHandle Mem_NewHandleZeroed(int32_t size) {
  return NewHandleCore(size, true);
}

MemHandle Mem_NewHandleArray(int32_t count, int32_t element_size) {
  int64_t size = int64_t(count) * element_size;
  if (count < 0 || element_size < 0 || size > INT32_MAX) return nullptr;
  return NewHandleCore(int32_t(size), true);
}

MemHandle Mem_NewHandleReserving(int32_t size, int32_t reserve_pages) {
  return NewHandleReservingCore(size, reserve_pages, false);
}

void Mem_FreeHandle(MemHandle handle) {
  if (handle == nullptr) return;
#if defined(LARK_CHECKED)
  if (!InHeap(handle) || *handle == nullptr) Fault("handle freed twice or not a handle", handle);
#endif
  Mem_FreeRaw(*handle, 0);
  FreeHandleSlot(handle);
}

void* Mem_LockHandle(MemHandle handle) {
  if (handle == nullptr) return nullptr;
  Mem_AdjustLockCount(*handle, 1);
  return *handle;
}

int32_t Mem_UnlockHandle(MemHandle handle) {
  if (handle == nullptr) return 0;
  int32_t page = BlockPage(*handle);
  if (g.desc[page].a != 0) return 0;
  int32_t previous = g.desc[page].c;
#if defined(LARK_CHECKED)
  if (previous <= 0) Fault("unlocking a block that is not locked", *handle);
#endif
  g.desc[page].c = previous - 1;
  g.compact_futile = 0;
  return previous;
}

int32_t Mem_HandleSize(MemHandle handle) {
  return handle == nullptr ? 0 : Mem_BlockSize(*handle);
}

int32_t Mem_BlockSize(const void* block) {
  if (block == nullptr) return 0;
  const PageEntry& e = g.desc[BlockPage(block)];
  return e.a != 0 ? int32_t(1) << e.a : int32_t(e.b) * kPageSize;
}

int Mem_ResizeBuffer(MemHandle handle, int32_t size) {
  if (handle == nullptr || size < 0) return 0;
  ShuffleMovableBlocks();
  bool compacted = false;
  for (;;) {
    g.commit_failed = 0;
    void* moved = Mem_ResizeBlock(*handle, size, 0);
    if (moved != nullptr) {
      Mem_SetBlockOwner(moved, handle);
      *handle = moved;
      return 1;
    }
    Mem_SetBlockOwner(*handle, handle);
    if (g.commit_failed || compacted) {
      if (!Mem_CallLowMemoryCallbacks(size)) return 0;
    } else {
      Compact();
      compacted = true;
    }
  }
}

MemHandle Mem_NewBuffer(int32_t size) {
  return Mem_NewHandle(size);
}
MemHandle Mem_NewBufferZeroed(int32_t size) {
  return Mem_NewHandleZeroed(size);
}
MemHandle Mem_NewBufferArray(int32_t count, int32_t element_size) {
  return Mem_NewHandleArray(count, element_size);
}
MemHandle Mem_NewBufferReserving(int32_t size, int32_t reserve_pages) {
  return Mem_NewHandleReserving(size, reserve_pages);
}
void Mem_FreeBuffer(MemHandle handle) {
  Mem_FreeHandle(handle);
}
void* Mem_LockBuffer(MemHandle handle) {
  return Mem_LockHandle(handle);
}
int32_t Mem_UnlockBuffer(MemHandle handle) {
  return Mem_UnlockHandle(handle);
}
int32_t Mem_BufferSize(MemHandle handle) {
  return Mem_HandleSize(handle);
}

// ---- Statistics and switches ------------------------------------------------

void Mem_GetPageSize(int32_t* out) {
  *out = kPageSize;
}
void Mem_GetHeapPageCount(int32_t* out) {
  *out = g.pages;
}
void Mem_GetFreePageCount(int32_t* out) {
  *out = g.free_pages;
}

int32_t Mem_SizeWithSlack(int32_t needed, int32_t slack) {
  if (slack <= 0 || needed < 0 || slack > INT32_MAX - needed) return needed;
  int32_t free_pages = 0;
  Mem_GetFreePageCount(&free_pages);
  const int64_t spare = int64_t(free_pages - g.pages / 8) * kPageSize;
  return spare >= int64_t(needed) + slack ? needed + slack : needed;
}

int Mem_BelowReserve() {
  if (g.pages <= 0) return 0;
  const int32_t reserve = g.pages / 8;
  return g.free_pages < reserve ? 1 : 0;
}

void Mem_GetFreeStats(int32_t* out_free_bytes, int32_t* out_largest_run) {
  int64_t free_bytes = 0;
  int32_t largest = 0;
  for (int32_t run = g.head ? g.head->c : -1; run >= 0; run = g.desc[run].c) {
    free_bytes += int64_t(g.desc[run].a) * kPageSize;
    if (g.desc[run].a > largest) largest = g.desc[run].a;
  }
  for (int c = kMinClass; c <= kMaxClass; ++c) {
    const int32_t head = HighestRoomBelow(g.class_pages[c - kMinClass], g.pages);
    if (head >= 0) free_bytes += int64_t(g.desc[head].b) << c;
  }
  *out_free_bytes = int32_t(free_bytes);
  *out_largest_run = largest;
}

void Mem_SetCompactionDisabled(int flag) {
  g.compaction_disabled = flag;
  g.compact_futile = 0;
}
int32_t Mem_HoldFreedPages(int hold) {
  if (hold) return ++g.hold_freed;
  if (g.hold_freed > 0 && --g.hold_freed == 0 && g.base != nullptr &&
      g.committed_free_count > KeptFreeAllowance() + kKeptFreeSlack) {
    DecommitKeptFromLow(KeptFreeAllowance() - kKeptFreeSlack);
  }
  return g.hold_freed;
}

void Mem_SetMoveOnAllocate(int flag) {
  g.move_on_allocate = flag;
}
