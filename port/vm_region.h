// Virtual memory region: the four operations between the engine heap and the
// system's virtual memory. One region is held at a time; the heap reserves it
// once, commits and decommits pages inside it, and releases it at the end.
//
// Does not: hand out more than one region at a time, or track which pages are
// committed (the heap's page table does that).
#pragma once

#include <cstdint>

constexpr uint32_t PORT_PAGE_SIZE = 4096;

// Reserves size bytes (rounded up to whole pages) of address space with no
// access. Returns the base, or null. Nothing is committed.
void* Port_ReserveRegion(uint32_t size);

// Makes count pages at a page-aligned address inside the region readable and
// writable. Returns the address, or null on failure.
void* Port_CommitPages(void* address, uint32_t count);

// Asks the system to back count committed pages with memory now, in one
// call, rather than at their first touch one by one (pages about to be
// filled). Nonzero when it did; where it cannot, the pages stay committed
// and are backed at their first touch as before.
int Port_PopulatePages(void* address, uint32_t count);

// Gives count pages back to the system and removes all access. Nonzero on
// success.
int Port_DecommitPages(void* address, uint32_t count);

// Decommits and releases the region reserved last; does nothing when none is
// held. The held region is forgotten afterwards.
void Port_ReleaseRegion();
