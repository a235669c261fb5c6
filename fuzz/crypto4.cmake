lark_fuzz(pkcs_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/pkcs_fuzz.cc DEPS crypto)
