if(LARK_BENCH)
  find_package(EXPAT REQUIRED)  # the reference only
  lark_bench(sax_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/sax_bench.cc DEPS markup EXPAT::EXPAT)
endif()
