lark_bench(page_geometry_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/page_geometry_bench.cc
           DEPS engine)
