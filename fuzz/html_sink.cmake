# The HTML attribute value parsers.
lark_fuzz(attr_values_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/attr_values_fuzz.cc DEPS markup)
