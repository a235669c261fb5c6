# The script engine's number scanners; the stand-ins of the services the
# engine takes from modules outside it come from its tests.
lark_fuzz(numtext_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/numtext_fuzz.cc ${PROJECT_SOURCE_DIR}/script/tests/fakes.cc
  DEPS script)
lark_fuzz(script_interp_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/script_interp_fuzz.cc ${PROJECT_SOURCE_DIR}/script/tests/fakes.cc
  DEPS script)
