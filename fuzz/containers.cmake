# Containers of the base runtime: tree stores and regions.
lark_fuzz(tree_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tree_fuzz.cc DEPS base)
lark_fuzz(region_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/region_fuzz.cc DEPS base)
