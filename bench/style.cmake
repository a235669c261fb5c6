# Style: CSS dictionary lookups and declaration-block writing and sharing.
lark_bench(style_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/style_bench.cc DEPS style)
