# Box removal of a large table against building it.
lark_bench(layout_edits_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/layout_edits_bench.cc DEPS style_layout)
