lark_fuzz(crypto_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/crypto_fuzz.cc DEPS crypto)
