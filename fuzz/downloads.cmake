lark_fuzz(download_names_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/download_names_fuzz.cc
  DEPS shell_dialogs)
