lark_bench(page_text_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/page_text_bench.cc DEPS style_layout markup_render)
