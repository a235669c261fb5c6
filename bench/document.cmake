lark_bench(document_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/document_bench.cc DEPS engine)
