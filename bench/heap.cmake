lark_bench(heap_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/heap_bench.cc DEPS base)
