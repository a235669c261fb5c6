lark_fuzz(data_url_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/data_url_fuzz.cc DEPS net)
