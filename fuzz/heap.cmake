lark_fuzz(heap_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/heap_fuzz.cc DEPS base)
