lark_fuzz(record_file_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/record_file_fuzz.cc DEPS base)
lark_fuzz(port_path_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/port_path_fuzz.cc DEPS port)
lark_fuzz(port_sjis_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/port_sjis_fuzz.cc DEPS port)
