# The shell's command-line classifier (a second start's line is outside input).
lark_fuzz(shell_start_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/shell_start_fuzz.cc DEPS shell)
