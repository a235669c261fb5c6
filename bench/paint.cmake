lark_bench(paint_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/paint_bench.cc DEPS style_paint)
