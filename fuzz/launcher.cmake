# qz3Launcher's command-line reading.
lark_fuzz(launcher_plan_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/launcher_plan_fuzz.cc DEPS launcher)
