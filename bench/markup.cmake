lark_bench(markup_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/markup_bench.cc DEPS markup)
