lark_fuzz(certs_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/certs_fuzz.cc DEPS crypto)
