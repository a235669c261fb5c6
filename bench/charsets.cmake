lark_bench(charsets_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/charsets_bench.cc DEPS base)
