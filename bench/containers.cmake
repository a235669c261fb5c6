# Containers of the base runtime: cell pools, tree walks and regions.
lark_bench(containers_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/containers_bench.cc DEPS base)
