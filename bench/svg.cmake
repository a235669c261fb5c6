lark_bench(svg_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/svg_bench.cc DEPS svg)
