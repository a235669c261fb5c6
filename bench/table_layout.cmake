lark_bench(table_layout_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/table_layout_bench.cc DEPS style_layout)
