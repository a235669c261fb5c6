# Script-written text, markup fragments and node ranges on live documents.
lark_fuzz(script_text_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/script_text_fuzz.cc
          ${PROJECT_SOURCE_DIR}/markup/tests/write_scripts.cc DEPS markup net RUNS 500)
