# The WML deck builder (text and WBXML, strict and tolerant) and the
# variable references with their substitution.
lark_fuzz(wml_deck_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/wml_deck_fuzz.cc
          ${PROJECT_SOURCE_DIR}/html/wml/tests/wml_deck_harness.cc DEPS html_wml markup RUNS 1000)
lark_fuzz(wml_vars_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/wml_vars_fuzz.cc DEPS html_wml)
# What entering a card asks of the deck's tree: card selection, soft keys,
# event holders, timers, tasks and table normalisation.
lark_fuzz(wml_card_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/wml_card_fuzz.cc
          ${PROJECT_SOURCE_DIR}/html/wml/tests/wml_deck_harness.cc DEPS html_wml markup RUNS 1000)
