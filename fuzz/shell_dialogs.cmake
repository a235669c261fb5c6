# The shell's Internet-shortcut reader.
lark_fuzz(url_shortcut_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/url_shortcut_fuzz.cc DEPS shell_dialogs)
