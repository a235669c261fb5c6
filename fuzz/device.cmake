# The device stand-in's registry hive file reader.
lark_fuzz(hive_fuzz SOURCES hive_fuzz.cc DEPS device)
lark_fuzz(cmdline_fuzz SOURCES cmdline_fuzz.cc DEPS device)
lark_fuzz(handover_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/handover_fuzz.cc DEPS device)
