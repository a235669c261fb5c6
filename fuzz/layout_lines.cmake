# Line breaking of inline content over random text in every charset.
lark_fuzz(line_break_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/line_break_fuzz.cc DEPS style_layout)
# The same through line formatting of a paragraph in the box tree, whole and
# in time slices.
lark_fuzz(inline_format_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/inline_format_fuzz.cc DEPS style_layout)
