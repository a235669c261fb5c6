lark_bench(native_windows_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/native_windows_bench.cc
           DEPS style_paint)
