lark_bench(flash_pools_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/flash_pools_bench.cc DEPS plugins_flash)
