# One animation tick of 1000 running animations on 1000 elements, each drawn
# by one render node; the documents come from the SVG tests' builder.
lark_bench(svg_anim_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/svg_anim_bench.cc
  ${PROJECT_SOURCE_DIR}/svg/tests/svg_test_builder.cc
  ${PROJECT_SOURCE_DIR}/svg/tests/anim_test_setup.cc DEPS svg)
