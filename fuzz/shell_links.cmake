# Links from pages: the shell's scheme policy and the mail program's arguments.
lark_fuzz(shell_links_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/shell_links_fuzz.cc DEPS shell)
