lark_fuzz(recent_list_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/recent_list_fuzz.cc
  DEPS shell_dialogs_common device_framework device)
