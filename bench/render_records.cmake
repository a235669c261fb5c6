# What a page's render records cost, kind by kind, in the whole program
# (the 3000-row table of tools/make_bench_pages.py by default).
if(LARK_BENCH)
  lark_bench(render_records_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/render_records_bench.cc
             DEPS shell html)
  target_compile_definitions(render_records_bench PRIVATE LARK_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()
