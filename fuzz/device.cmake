# The device stand-in's registry hive file reader.
lark_fuzz(hive_fuzz SOURCES hive_fuzz.cc DEPS device)
