# Page scripts of the script host writing random markup into their page.
lark_fuzz(page_write_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/page_write_fuzz.cc
          DEPS bindings markup net RUNS 300)
