# A 1000-row table a page's script builds, rebuilds with innerHTML and
# restyles, against the same table served as markup: load to settled paint
# in the whole program.
lark_bench(scripted_table_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/scripted_table_bench.cc
  DEPS shell html)
