lark_bench(svg_raster_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/svg_raster_bench.cc DEPS svg_raster)
