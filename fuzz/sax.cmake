lark_fuzz(sax_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/sax_fuzz.cc DEPS markup)
lark_fuzz(wbxml_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/wbxml_fuzz.cc DEPS markup)
