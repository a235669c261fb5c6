# The built-in classes run from source through the script shell: sorting and
# joining arrays, number texts and Math.
lark_bench(script_builtins_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/script_builtins_bench.cc
          ${PROJECT_SOURCE_DIR}/script/tests/fakes.cc
  DEPS script_shell)
