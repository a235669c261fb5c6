# The script engine's hot paths; the stand-ins of the services the engine
# takes from modules outside it come from its tests.
lark_bench(script_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/script_bench.cc ${PROJECT_SOURCE_DIR}/script/tests/fakes.cc
  DEPS script)
lark_bench(script_interp_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/script_interp_bench.cc ${PROJECT_SOURCE_DIR}/script/tests/fakes.cc
  DEPS script)
