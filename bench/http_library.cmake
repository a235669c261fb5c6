if(LARK_BENCH)
  lark_bench(http_library_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/http_library_bench.cc DEPS net)
endif()
