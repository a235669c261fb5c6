# The number texts of the Number methods.
lark_fuzz(number_format_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/number_format_fuzz.cc ${PROJECT_SOURCE_DIR}/script/tests/fakes.cc
  DEPS script)
