# Larkspan33 beside dillo and links2 -g, each a process of its own on the
# same loopback pages (tools/make_bench_pages.py).
if(LARK_BENCH)
  lark_bench(browsers_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/browsers_bench.cc)
  target_compile_definitions(browsers_bench PRIVATE LARK_PROGRAM="$<TARGET_FILE:Larkspan33>"
                             LARK_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  add_dependencies(browsers_bench Larkspan33)
endif()
