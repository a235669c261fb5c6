if(LARK_BENCH)
  find_package(EXPAT REQUIRED)  # the reference only
  lark_bench(feeds_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/feeds_bench.cc DEPS markup net EXPAT::EXPAT)
endif()
