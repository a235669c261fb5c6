# Style: declaration blocks under random sequences of writes and reads.
lark_fuzz(decl_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/decl_fuzz.cc DEPS style)
