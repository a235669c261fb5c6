lark_fuzz(framework_archive_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/framework_fuzz.cc DEPS device_framework)
