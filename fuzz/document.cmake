lark_fuzz(document_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/document_fuzz.cc DEPS markup net)
