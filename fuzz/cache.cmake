lark_fuzz(cache_index_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/cache_index_fuzz.cc DEPS net port device
  RUNS 600)
