// Job tables: the two lists of entries through which a content group keeps
// the jobs it holds. An entry is a cell of the group class's pool whose
// bytes begin with a LoadJob pointer (the table holds one reference of it)
// followed by the group kind's key bytes; an entry id is its CellRef.
//
// Does not: share entries between groups, or look at the key bytes itself
// (match callbacks do). Entry addresses handed to callbacks are valid only
// during the call.
#pragma once

#include <cstdint>

#include "net/load_groups.h"
#include "net/load_jobs.h"

// (entry, its bytes, argument) -> 1 when it is the one looked for.
using JobTableMatchFn = int (*)(CellRef entry, const void* payload, intptr_t argument);

// Two empty lists in the class's pool. 1, or 0 when out of memory.
int Load_InitJobTable(ContentGroup* group);
// Removes every entry and frees the two lists.
void Load_FreeJobTable(ContentGroup* group);
// A new last entry of the chosen list holding a copy of the key (whose first
// word is the job, with a reference the table takes over); 0 when out of
// memory (the reference stays the caller's).
CellRef Load_AddJobTableEntry(ContentGroup* group, const void* key, int32_t key_size,
                              int second_list);
CellRef Load_GetJobTableEntry(ContentGroup* group, int32_t n);  // n-th of the first list, or 0
int32_t Load_GetJobTableIndex(ContentGroup* group, CellRef entry);  // in the first list, -1 absent
LoadJob* Load_GetJobTableJob(ContentGroup* group, CellRef entry);   // the entry's job, or 0
// The first entry from `from` (itself included; 0: the list's first) for
// which match answers 1, or 0.
CellRef Load_FindJobTableEntry(ContentGroup* group, CellRef from, JobTableMatchFn match,
                               intptr_t argument, int second_list);
CellRef Load_FindJobTableEntryByJob(ContentGroup* group, const LoadJob* job, int second_list);
// The entry whose job's URL equals the URL in every component.
CellRef Load_FindJobTableEntryByUrl(ContentGroup* group, StrAtom url, int second_list);
// The class's release_entry, then the job reference.
void Load_ReleaseJobTableEntry(ContentGroup* group, void* payload, int second_list);
void Load_RemoveJobTableEntry(ContentGroup* group, CellRef entry);
// The target's job is released and replaced by the source's (one reference
// added); the source entry is removed.
void Load_ReplaceJobTableEntry(ContentGroup* group, CellRef source, CellRef target);
void Load_ClearJobTable(ContentGroup* group);  // every entry of both lists

// The group's index job: the first entry of the second list when its job
// has type 90 (a private marker), else 0.
LoadJob* Load_FindGroupIndexJob(ContentGroup* group);
// Makes one when there is none (an empty URL, type 90, first in the second
// list). 0 with the job (no reference added), or -6.
int32_t Load_EnsureGroupIndexJob(ContentGroup* group, LoadJob** out);
