# First paint of a page of slow images, Rapid-Render against full HTML.
lark_bench(browsing_modes_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/browsing_modes_bench.cc
           DEPS shell html)
