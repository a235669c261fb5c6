# Page scripts of the script host writing random markup into their page.
lark_fuzz(page_write_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/page_write_fuzz.cc
          DEPS bindings markup net RUNS 300)
# The URL parts of location, links and areas, read and rewritten.
lark_fuzz(url_parts_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/url_parts_fuzz.cc
          ${PROJECT_SOURCE_DIR}/script/tests/fakes.cc DEPS bindings script)
