lark_bench(layout_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/layout_bench.cc DEPS style_layout)
