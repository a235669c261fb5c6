if(LARK_BENCH)
  find_package(OpenSSL REQUIRED)  # the reference client only
  lark_bench(ssl_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ssl_bench.cc
             DEPS crypto OpenSSL::SSL OpenSSL::Crypto)
endif()
