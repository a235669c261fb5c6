lark_fuzz(net_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/net_fuzz.cc DEPS net)
