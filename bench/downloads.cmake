if(LARK_BENCH)
  lark_bench(downloads_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/downloads_bench.cc
             DEPS shell_dialogs engine net port device)
endif()
