# The shell's command-line classifier (a second start's line is outside input).
lark_fuzz(shell_start_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/shell_start_fuzz.cc DEPS shell)
# The name proposed for saving an image (its URL comes from a page).
lark_fuzz(image_save_name_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/image_save_name_fuzz.cc DEPS shell)
# A second start's command line in WM_COPYDATA (another process's bytes).
lark_fuzz(copy_data_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/copy_data_fuzz.cc DEPS shell)
