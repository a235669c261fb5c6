# Table layout: random tables through the formatting driver at random widths
# and table-layout modes.
lark_fuzz(table_layout_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/table_layout_fuzz.cc DEPS style_layout)
