lark_bench(loader_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/loader_bench.cc DEPS net port device)
