# Form submission text: page text between two charsets, stateful ones included.
lark_fuzz(form_convert_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/form_convert_fuzz.cc
  DEPS html_forms net markup base)
