lark_bench(decoders_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/decoders_bench.cc DEPS imaging)
