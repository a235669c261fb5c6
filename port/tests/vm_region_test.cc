#include "port/vm_region.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <csignal>
#include <cstring>

namespace {

sigjmp_buf fault_jump;
void OnFault(int) {
  siglongjmp(fault_jump, 1);
}

// True when reading the byte at address faults.
bool ReadFaults(volatile const char* address) {
  struct sigaction action = {}, old_segv = {}, old_bus = {};
  action.sa_handler = OnFault;
  sigaction(SIGSEGV, &action, &old_segv);
  sigaction(SIGBUS, &action, &old_bus);
  // Changed between sigsetjmp and the jump back: only a volatile keeps its
  // value across the jump in an optimised build.
  volatile bool faulted = true;
  if (sigsetjmp(fault_jump, 1) == 0) {
    (void)*address;
    faulted = false;
  }
  sigaction(SIGSEGV, &old_segv, nullptr);
  sigaction(SIGBUS, &old_bus, nullptr);
  return faulted;
}

TEST(VmRegion, ReserveCommitDecommitRelease) {
  char* base = static_cast<char*>(Port_ReserveRegion(5 * PORT_PAGE_SIZE - 100));
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(base) % PORT_PAGE_SIZE, 0u);
  EXPECT_TRUE(ReadFaults(base)) << "reserved pages must have no access";

  ASSERT_EQ(Port_CommitPages(base + PORT_PAGE_SIZE, 2), base + PORT_PAGE_SIZE);
  std::memset(base + PORT_PAGE_SIZE, 0x5A, 2 * PORT_PAGE_SIZE);
  EXPECT_EQ(base[PORT_PAGE_SIZE * 3 - 1], 0x5A);
  EXPECT_TRUE(ReadFaults(base + 3 * PORT_PAGE_SIZE)) << "commit must not spill over";
  // The last page of the rounded-up size is inside the region.
  EXPECT_NE(Port_CommitPages(base + 4 * PORT_PAGE_SIZE, 1), nullptr);

  EXPECT_NE(Port_DecommitPages(base + PORT_PAGE_SIZE, 1), 0);
  EXPECT_TRUE(ReadFaults(base + PORT_PAGE_SIZE));
  EXPECT_EQ(base[2 * PORT_PAGE_SIZE], 0x5A) << "neighbouring page kept";

  // Recommitted pages come back readable; their old contents are gone.
  ASSERT_NE(Port_CommitPages(base + PORT_PAGE_SIZE, 1), nullptr);
  EXPECT_EQ(base[PORT_PAGE_SIZE], 0);

  Port_ReleaseRegion();
  Port_ReleaseRegion();  // a second release without a reservation does nothing
}

// Backing committed pages at once changes neither their contents nor their
// access, whether or not the system can do it.
TEST(VmRegion, PopulateKeepsContentsAndAccess) {
  char* base = static_cast<char*>(Port_ReserveRegion(4 * PORT_PAGE_SIZE));
  ASSERT_NE(base, nullptr);
  ASSERT_NE(Port_CommitPages(base, 3), nullptr);
  base[10] = 7;
  Port_PopulatePages(base, 3);
  EXPECT_EQ(base[10], 7);
  EXPECT_EQ(base[PORT_PAGE_SIZE + 10], 0);
  EXPECT_EQ(base[3 * PORT_PAGE_SIZE - 1], 0);
  base[2 * PORT_PAGE_SIZE] = 9;
  EXPECT_EQ(base[2 * PORT_PAGE_SIZE], 9);
  EXPECT_TRUE(ReadFaults(base + 3 * PORT_PAGE_SIZE)) << "populate must not commit";
  Port_PopulatePages(base, 0);
  Port_ReleaseRegion();
}

TEST(VmRegion, ZeroCounts) {
  char* base = static_cast<char*>(Port_ReserveRegion(PORT_PAGE_SIZE));
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(Port_CommitPages(base, 0), base);
  EXPECT_NE(Port_DecommitPages(base, 0), 0);
  Port_ReleaseRegion();
  EXPECT_EQ(Port_ReserveRegion(0), nullptr);
  Port_ReleaseRegion();  // nothing held: no call made
}

}  // namespace
