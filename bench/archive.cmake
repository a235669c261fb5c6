# Saved pages: an MHT file of a 10 MB page written and read, against
# python3's email package making and parsing the same message.
lark_bench(archive_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/archive_bench.cc DEPS offline_archive)
