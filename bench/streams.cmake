lark_bench(streams_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/streams_bench.cc DEPS base)
