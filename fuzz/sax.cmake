lark_fuzz(sax_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/sax_fuzz.cc DEPS markup)
