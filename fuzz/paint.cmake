# Painting, hit testing and positions at points over paragraphs of random
# text laid out by line formatting, then over scrambled line numbers.
lark_fuzz(paint_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/paint_fuzz.cc DEPS style_paint style_layout)
