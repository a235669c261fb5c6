lark_fuzz(x509_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/x509_fuzz.cc DEPS crypto)
