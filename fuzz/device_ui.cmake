lark_fuzz(text_layout_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/text_layout_fuzz.cc DEPS device_ui RUNS 600)
