if(LARK_BENCH)
  lark_bench(http_cache_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/http_cache_bench.cc
             DEPS net port device)
endif()
