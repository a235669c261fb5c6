# The SVG attribute value grammars, one target each, over the same driver
# source: path data, transform lists, colours and paints, numbers and
# lengths, point and length lists, viewBox and preserveAspectRatio, the style
# attribute.
foreach(grammar path transform color length points viewbox style)
  lark_fuzz(svg_${grammar}_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/svg_values_fuzz.cc DEPS svg)
  string(TOUPPER ${grammar} upper)
  target_compile_definitions(svg_${grammar}_fuzz PRIVATE SVG_FUZZ_GRAMMAR=SVG_FUZZ_${upper})
endforeach()

# SVG documents through the test builder and the element set-up and readers;
# attribute values of every element and attribute pair by their value type.
lark_fuzz(svg_document_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/svg_document_fuzz.cc
  ${PROJECT_SOURCE_DIR}/svg/tests/svg_test_builder.cc DEPS svg)
lark_fuzz(svg_attr_value_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/svg_attr_value_fuzz.cc
  ${PROJECT_SOURCE_DIR}/svg/tests/svg_test_builder.cc DEPS svg)
if(NOT LARK_FUZZ)
  set_tests_properties(svg_document_fuzz svg_attr_value_fuzz PROPERTIES TIMEOUT 120)
endif()

# SVG documents built into render trees, laid out and painted, whole or one
# step per call.
lark_fuzz(svg_render_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/svg_render_fuzz.cc
  ${PROJECT_SOURCE_DIR}/svg/tests/svg_test_builder.cc DEPS svg)
if(NOT LARK_FUZZ)
  set_tests_properties(svg_render_fuzz PROPERTIES TIMEOUT 120)
endif()

# Animation elements set up from random attribute texts.
lark_fuzz(svg_anim_setup_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/svg_anim_setup_fuzz.cc
  ${PROJECT_SOURCE_DIR}/svg/tests/svg_test_builder.cc DEPS svg)

# An SVG player over a mutated document, driven by keys and the viewer's
# operations between service cycles.
lark_fuzz(svg_player_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/svg_player_fuzz.cc DEPS svg)
if(NOT LARK_FUZZ)
  set_tests_properties(svg_player_fuzz PROPERTIES TIMEOUT 120)
endif()
