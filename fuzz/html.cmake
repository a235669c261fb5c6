# The HTML element cascade: presentational attributes of any document.
lark_fuzz(html_presentation_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/html_presentation_fuzz.cc
          ${PROJECT_SOURCE_DIR}/markup/tests/sink_harness.cc DEPS html markup RUNS 300)
# FRAMESET and FRAME starts and the frameset grids of any document.
lark_fuzz(html_frameset_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/html_frameset_fuzz.cc
          ${PROJECT_SOURCE_DIR}/markup/tests/sink_harness.cc DEPS html markup RUNS 300)
# DOM changes on a built page: random edits between format steps.
lark_fuzz(html_changes_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/html_changes_fuzz.cc
          ${PROJECT_SOURCE_DIR}/html/tests/edit_stand_ins.cc
          ${PROJECT_SOURCE_DIR}/html/tests/stand_in_layout.cc
          ${PROJECT_SOURCE_DIR}/markup/tests/sink_harness.cc
          DEPS html html_forms style_layout markup_render markup RUNS 300)
