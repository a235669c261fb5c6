if(LARK_BENCH)
  find_package(OpenSSL REQUIRED)  # the reference only
  lark_bench(crypto_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/crypto_bench.cc
             DEPS crypto OpenSSL::Crypto)
endif()
