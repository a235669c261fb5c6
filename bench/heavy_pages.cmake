# Heavy and hostile pages in the whole program (growth with the page's size),
# and the cost of waiting for a server that never answers.
lark_bench(heavy_pages_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/heavy_pages_bench.cc DEPS shell html)
