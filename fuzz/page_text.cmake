# Finding a text in random pages against a plain search, and copying random
# ranges out as text within a byte limit.
lark_fuzz(page_find_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/page_find_fuzz.cc DEPS style_layout markup_render)
lark_fuzz(page_copy_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/page_copy_fuzz.cc DEPS style_layout markup_render)
