lark_bench(imaging_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/imaging_bench.cc DEPS imaging)
