if(LARK_BENCH)
  lark_bench(certs_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/certs_bench.cc DEPS crypto)
  target_compile_definitions(certs_bench PRIVATE LARK_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()
