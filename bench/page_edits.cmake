# DOM edits through the HTML handler's change queue against a fresh load of
# the final page, in the whole program.
lark_bench(page_edits_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/page_edits_bench.cc DEPS shell html)
