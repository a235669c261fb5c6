# The HTML element cascade: presentational attributes of any document.
lark_fuzz(html_presentation_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/html_presentation_fuzz.cc
          ${PROJECT_SOURCE_DIR}/markup/tests/sink_harness.cc DEPS html markup RUNS 300)
# FRAMESET and FRAME starts and the frameset grids of any document.
lark_fuzz(html_frameset_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/html_frameset_fuzz.cc
          ${PROJECT_SOURCE_DIR}/markup/tests/sink_harness.cc DEPS html markup RUNS 300)
