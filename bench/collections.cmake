# Reading live collections by index: in order, backwards, and after a reset.
lark_bench(collections_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/collections_bench.cc
  DEPS bindings html engine script markup base)
