# Search-engine description files (".src") and the submissions built from them.
lark_fuzz(saved_forms_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/saved_forms_fuzz.cc
  DEPS offline_savedforms)
