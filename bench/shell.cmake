lark_bench(shell_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/shell_bench.cc DEPS shell)
