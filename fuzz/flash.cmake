# The Flash port: its text conversions over arbitrary bytes.
lark_fuzz(flash_text_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/flash_text_fuzz.cc
  DEPS plugins_flash)
