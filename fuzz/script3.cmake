# Script source: lexer, parser, code generation and the global object, run
# through the script shell.
lark_fuzz(script_source_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/script_source_fuzz.cc ${PROJECT_SOURCE_DIR}/script/tests/fakes.cc
  DEPS script_shell)
