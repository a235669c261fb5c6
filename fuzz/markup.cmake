lark_fuzz(markup_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/markup_fuzz.cc DEPS markup)
