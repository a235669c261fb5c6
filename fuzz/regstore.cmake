lark_fuzz(regstore_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/regstore_fuzz.cc
  DEPS offline_regstore port device)
