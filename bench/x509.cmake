if(LARK_BENCH)
  find_package(OpenSSL REQUIRED)  # the reference only
  lark_bench(x509_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/x509_bench.cc
             DEPS crypto OpenSSL::Crypto)
  target_compile_definitions(x509_bench PRIVATE LARK_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()
