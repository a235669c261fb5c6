lark_bench(portui_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/portui_bench.cc DEPS port_ui)
