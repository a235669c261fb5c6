# Script source: tokenising, compiling, and compiling and running through
# the script shell.
lark_bench(script_compile_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/script_compile_bench.cc
  DEPS script_shell)
