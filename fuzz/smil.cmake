# SMIL clock, colour and timing values and the timing attributes of an element.
lark_fuzz(smil_values_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/smil_values_fuzz.cc DEPS smil)
# SMIL documents through the builder, then the timing of every element, the
# transition records and the animations.
lark_fuzz(smil_document_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/smil_document_fuzz.cc DEPS smil smil_transitions smil_animation)
# Every transition renderer over pictures of any size, format and progress.
lark_fuzz(smil_transition_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/smil_transition_fuzz.cc DEPS smil_transitions)
# Player control between clock steps: play, pause, resume, seek, next,
# previous, replay, jump, restart and stop over small presentations.
lark_fuzz(smil_control_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/smil_control_fuzz.cc DEPS smil)
