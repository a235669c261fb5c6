// Stand-ins for the modules the change queue calls that live elsewhere:
// the DOM's node-range operations (the test documents are no document
// records' trees) and, built with LARK_LAYOUT_STAND_INS, layout's box
// removal and restyle, for the test that observes the restyle's calls;
// without it the tests run over the real ones.
// Each records its calls; the DOM ones move and free nodes as the real
// ones do, telling the bound layout handler through its slots; the box
// removal frees the boxes a test build makes (blocks, inline boxes, text
// runs, line breaks and records).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "markup/layout_handler.h"

namespace edit_stand_ins {

struct Log {
  LayoutBinding* binding = nullptr;  // whose slots the DOM operations call
  std::vector<std::string> calls;    // "insert", "remove", "remove quiet", "boxes", ...
  // The change level Lay_MergeStyleChange reports for (old block, new
  // block); null: 1 when the blocks differ, 0 when they are the same.
  std::function<int32_t(uint32_t old_block, uint32_t new_block, uint32_t* flags)> compare;
  int blink_added = 0;  // what Lay_RestyleSubtree reports
  int fail_merge = 0;   // Lay_MergeStyleChange answers 0
  int merges = 0;       // Lay_MergeStyleChange calls
  int restyled_subtrees = 0;
  // Counts of a kind of call.
  int Count(const std::string& name) const;
  void Clear();
};

// The one log the stand-ins write (tests run one at a time).
Log& TheLog();

}  // namespace edit_stand_ins
