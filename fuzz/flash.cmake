# The Flash port: its text conversions over arbitrary bytes, and the
# FSCommand script URL, compiled and run, against the texts it carries.
lark_fuzz(flash_text_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/flash_text_fuzz.cc
  DEPS plugins_flash)
lark_fuzz(flash_fscommand_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/flash_fscommand_fuzz.cc ${PROJECT_SOURCE_DIR}/script/tests/fakes.cc
  DEPS plugins_flash script_shell)
# An embedded movie's argument list and stream writes, against the
# recording core.
lark_fuzz(flash_glue_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/flash_glue_fuzz.cc
          ${PROJECT_SOURCE_DIR}/plugins/flash/tests/recording_core.cc
          ${PROJECT_SOURCE_DIR}/plugins/flash/tests/recording_glue.cc
  DEPS plugins_flash)
