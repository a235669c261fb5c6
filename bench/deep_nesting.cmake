# Pages nested tens of thousands of levels deep in the whole program (the
# work must grow linearly with the nesting).
lark_bench(deep_nesting_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/deep_nesting_bench.cc DEPS shell html)
