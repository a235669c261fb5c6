lark_bench(device_ui_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/device_ui_bench.cc DEPS device_ui)
