lark_fuzz(charsets_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/charsets_fuzz.cc DEPS base)
