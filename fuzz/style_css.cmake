# Style: the CSS parser over sheets and over style attributes, and the value
# parsers, with the cascade and the text writer behind them.
lark_fuzz(css_sheet_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/css_sheet_fuzz.cc DEPS style)
lark_fuzz(css_style_attr_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/css_style_attr_fuzz.cc DEPS style)
lark_fuzz(css_value_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/css_value_fuzz.cc DEPS style)
