lark_bench(net_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/net_bench.cc DEPS net)
