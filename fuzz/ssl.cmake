lark_fuzz(ssl_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ssl_fuzz.cc DEPS crypto)
