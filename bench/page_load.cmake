# Pages loaded by the whole program from a loopback server: time to first
# paint, to the complete page, and peak memory.
lark_bench(page_load_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/page_load_bench.cc DEPS shell html)
