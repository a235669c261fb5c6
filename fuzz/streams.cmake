lark_fuzz(streams_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/streams_fuzz.cc DEPS base)
lark_fuzz(dates_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/dates_fuzz.cc DEPS base)
