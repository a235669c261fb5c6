lark_bench(smil_transitions_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/smil_transitions_bench.cc DEPS smil_transitions imaging)
