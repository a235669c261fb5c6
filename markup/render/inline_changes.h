// A count of the render tree changes that a line format kept between time
// slices cannot see otherwise (implemented with the render tree's records).
#pragma once

#include <cstdint>

// Changes with every element change (Box_NoteElementChange), and whenever
// a record is put before another (not appended) or an inline item (a run,
// an atomic box, an edge, a break, a marker, a placeholder), an element's
// style mark or a line container is freed, or a run's text moves
// (Box_NoteTextChange): what a line format kept of a
// container's items between slices stays right while it is unchanged.
uint64_t Box_InlineEpoch();
