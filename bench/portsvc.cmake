lark_bench(record_file_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/record_file_bench.cc DEPS base)
