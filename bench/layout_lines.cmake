lark_bench(line_break_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/line_break_bench.cc DEPS style_layout)
