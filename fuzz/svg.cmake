# The SVG attribute value grammars, one target each, over the same driver
# source: path data, transform lists, colours and paints, numbers and
# lengths, point and length lists, viewBox and preserveAspectRatio, the style
# attribute.
foreach(grammar path transform color length points viewbox style)
  lark_fuzz(svg_${grammar}_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/svg_values_fuzz.cc DEPS svg)
  string(TOUPPER ${grammar} upper)
  target_compile_definitions(svg_${grammar}_fuzz PRIVATE SVG_FUZZ_GRAMMAR=SVG_FUZZ_${upper})
endforeach()
