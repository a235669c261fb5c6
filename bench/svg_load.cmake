# Loading a 2 MB SVG document against librsvg loading the same bytes.
if(LARK_BENCH)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(RSVG REQUIRED IMPORTED_TARGET librsvg-2.0)
  lark_bench(svg_load_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/svg_load_bench.cc
             DEPS svg PkgConfig::RSVG)
endif()
