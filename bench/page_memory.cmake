# Memory per page visited in the whole program, over thousands of visits.
lark_bench(page_memory_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/page_memory_bench.cc DEPS shell html)
