if(LARK_BENCH)
  find_package(OpenSSL REQUIRED)  # the Base64 reference only
  lark_bench(http_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/http_bench.cc
             DEPS net OpenSSL::Crypto)
endif()
