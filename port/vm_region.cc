#include "port/vm_region.h"

#include <sys/mman.h>

namespace {

// The region reserved last: its base (null when none) and its size in bytes,
// already a multiple of the page size.
void* held_base = nullptr;
uint32_t held_size = 0;

}  // namespace

void* Port_ReserveRegion(uint32_t size) {
  held_size = (size + (PORT_PAGE_SIZE - 1)) & ~(PORT_PAGE_SIZE - 1);
  held_base = nullptr;
  if (held_size == 0) return nullptr;  // mmap refuses an empty mapping
  void* base =
      mmap(nullptr, held_size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (base != MAP_FAILED) held_base = base;
  return held_base;
}

void* Port_CommitPages(void* address, uint32_t count) {
  size_t length = size_t(count) * PORT_PAGE_SIZE;
  if (length == 0) return address;
  return mprotect(address, length, PROT_READ | PROT_WRITE) == 0 ? address : nullptr;
}

int Port_PopulatePages(void* address, uint32_t count) {
#if defined(MADV_POPULATE_WRITE)
  const size_t length = size_t(count) * PORT_PAGE_SIZE;
  return length == 0 || madvise(address, length, MADV_POPULATE_WRITE) == 0;
#else
  (void)address;
  (void)count;
  return 0;
#endif
}

int Port_DecommitPages(void* address, uint32_t count) {
  size_t length = size_t(count) * PORT_PAGE_SIZE;
  if (length == 0) return 1;
  // Dropping the pages returns their memory; removing access makes any later
  // touch of a decommitted page fault at once, as on the handset.
  if (madvise(address, length, MADV_DONTNEED) != 0) return 0;
  return mprotect(address, length, PROT_NONE) == 0;
}

void Port_ReleaseRegion() {
  if (held_base == nullptr) return;
  Port_DecommitPages(held_base, held_size / PORT_PAGE_SIZE);
  munmap(held_base, held_size);
  held_base = nullptr;
  held_size = 0;
}
