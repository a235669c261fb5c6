// Fails the n-th allocation of a call, counting from its start, in a test
// program whose global operator new is replaced (failing_new.h): the test
// runs the call once for each n and sees what the call answers. Include it
// in exactly one source file of the program.
#pragma once

#include <atomic>
#include <cstddef>
#include <new>

#include "base/tests/failing_new.h"

namespace counted_failure {

inline std::atomic<long> fail_at{0};  // the allocation that fails, 0: none
inline std::atomic<long> calls{0};    // allocations since the call began
inline std::atomic<bool> armed{false};
inline std::atomic<bool> failed{false};

// Runs the call with its allocation `at` failing (0: none); -2 when the
// failure escaped as an exception. `*made`: the failing allocation was made.
template <typename Call>
int Run(long at, Call call, bool* made) {
  calls = 0;
  failed = false;
  fail_at = at;
  armed = true;
  int result = -1;
  try {
    result = call();
  } catch (const std::bad_alloc&) {
    result = -2;
  }
  armed = false;
  *made = failed;
  return result;
}

}  // namespace counted_failure

bool FailThisAllocation(size_t) {
  if (!counted_failure::armed) return false;
  const long call = counted_failure::calls.fetch_add(1) + 1;
  if (counted_failure::fail_at == 0 || call != counted_failure::fail_at) return false;
  counted_failure::failed = true;
  return true;
}
