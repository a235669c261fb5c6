# The HTML attribute value parsers.
lark_fuzz(attr_values_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/attr_values_fuzz.cc DEPS markup)
# The HTML content sink through the tokenizer, whole and in random chunks.
lark_fuzz(html_sink_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/html_sink_fuzz.cc
          ${PROJECT_SOURCE_DIR}/markup/tests/sink_harness.cc DEPS markup RUNS 500)
