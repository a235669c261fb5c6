lark_fuzz(svg_raster_draw_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/svg_raster_draw_fuzz.cc
          DEPS svg_raster imaging RUNS 800)
