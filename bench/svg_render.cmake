# SVG icons drawn by the engine (read, built, laid out, painted) against
# librsvg drawing the same files into a cairo image surface, with ratios.
if(LARK_BENCH)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(RSVG REQUIRED IMPORTED_TARGET librsvg-2.0)
  lark_bench(svg_render_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/svg_render_bench.cc
    ${PROJECT_SOURCE_DIR}/svg/tests/svg_test_builder.cc
    ${PROJECT_SOURCE_DIR}/svg/tests/render_file.cc DEPS svg PkgConfig::RSVG)
endif()
