# The script engine's regular expressions.
lark_fuzz(regexp_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/regexp_fuzz.cc DEPS script)
