lark_fuzz(ssl2_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ssl2_fuzz.cc DEPS crypto)
