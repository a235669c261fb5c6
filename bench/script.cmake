# The script engine's hot paths. The interpreter benchmark also runs under the
# tests' hand-moved clock, to show dispatch without the clock reads.
lark_bench(script_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/script_bench.cc
  DEPS script)
lark_bench(script_interp_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/script_interp_bench.cc
          ${PROJECT_SOURCE_DIR}/script/tests/fakes.cc
  DEPS script)
