# SVG resources through the resource set (loader, images, compressed
# documents) in random chunks under random content types.
lark_fuzz(svg_loader_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/svg_loader_fuzz.cc DEPS svg
          RUNS 3000)
if(NOT LARK_FUZZ)
  set_tests_properties(svg_loader_fuzz PROPERTIES TIMEOUT 300)
endif()
