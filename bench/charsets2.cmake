lark_bench(charsets2_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/charsets2_bench.cc DEPS base)
