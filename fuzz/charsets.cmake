# Each input goes through every pair of charsets, so fewer generated inputs.
lark_fuzz(charsets_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/charsets_fuzz.cc DEPS base RUNS 500)
