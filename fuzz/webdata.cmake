# Web-data files: the packed "WebDataManager" stream.
lark_fuzz(webdata_load_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/webdata_load_fuzz.cc
  DEPS offline_webdata)
