# The vector rasteriser against cairo drawing the same paths, with ratios.
if(LARK_BENCH)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
  lark_bench(svg_raster_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/svg_raster_bench.cc
             DEPS svg_raster imaging PkgConfig::CAIRO)
endif()
