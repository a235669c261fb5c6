lark_fuzz(strings_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/strings_fuzz.cc DEPS base)
