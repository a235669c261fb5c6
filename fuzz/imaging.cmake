lark_fuzz(imaging_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/imaging_fuzz.cc DEPS imaging)
