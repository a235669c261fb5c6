# Line breaking of inline content over random text in every charset.
lark_fuzz(line_break_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/line_break_fuzz.cc DEPS style_layout)
