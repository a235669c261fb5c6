lark_fuzz(feeds_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/feeds_fuzz.cc DEPS markup net RUNS 500)
