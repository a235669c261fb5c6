// Replaces the global operator new and delete of a test program so that
// the test decides which allocation fails: every allocation first asks
// FailThisAllocation(size), which the including test defines; a throwing
// new then throws std::bad_alloc, a nothrow new answers null. Include it in
// exactly one source file of the program.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

bool FailThisAllocation(size_t size);

namespace failing_new {
inline void* Allocate(size_t size) { return std::malloc(size != 0 ? size : 1); }
}  // namespace failing_new

// The replacements pair malloc with free; GCC cannot see that new and
// delete here are the same pair when it inlines them into the library's.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
  void* p = FailThisAllocation(size) ? nullptr : failing_new::Allocate(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  return FailThisAllocation(size) ? nullptr : failing_new::Allocate(size);
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#pragma GCC diagnostic pop
