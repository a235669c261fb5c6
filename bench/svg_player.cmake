# SVG players: milliseconds per animation frame of an animated drawing at
# 240 x 320, and the time to the first complete paint of five drawings (a
# page's five embeds), against librsvg rendering the same frames.
if(LARK_BENCH)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(RSVG REQUIRED IMPORTED_TARGET librsvg-2.0)
  lark_bench(svg_player_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/svg_player_bench.cc
    ${PROJECT_SOURCE_DIR}/svg/tests/render_file.cc
    ${PROJECT_SOURCE_DIR}/svg/tests/svg_test_builder.cc DEPS svg PkgConfig::RSVG)
endif()
