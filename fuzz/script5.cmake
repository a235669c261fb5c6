# The script engine's regular expressions.
lark_fuzz(regexp_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/regexp_fuzz.cc DEPS script)
# The precompiled-script loader and writer.
lark_fuzz(precompiled_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/precompiled_fuzz.cc DEPS script)
