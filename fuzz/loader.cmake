lark_fuzz(loader_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/loader_fuzz.cc DEPS net)
lark_fuzz(archive_group_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/archive_group_fuzz.cc DEPS net)
lark_fuzz(offline_archive_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/offline_archive_fuzz.cc DEPS offline_archive)
