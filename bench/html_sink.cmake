lark_bench(html_sink_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/html_sink_bench.cc DEPS markup)
