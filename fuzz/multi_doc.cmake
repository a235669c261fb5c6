lark_fuzz(multi_doc_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/multi_doc_fuzz.cc DEPS markup net RUNS 500)
