if(LARK_BENCH)
  lark_bench(http3_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/http3_bench.cc DEPS net)
endif()
