# SMIL clock, colour and timing values and the timing attributes of an element.
lark_fuzz(smil_values_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/smil_values_fuzz.cc DEPS smil)
