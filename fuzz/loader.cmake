lark_fuzz(loader_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/loader_fuzz.cc DEPS net)
