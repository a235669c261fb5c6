# The Flash port's text-field keys, copy and paste over random key records
# and clipboard texts of both encodings.
lark_fuzz(flash_edit_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/flash_edit_fuzz.cc
  DEPS plugins_flash)
