lark_fuzz(loader_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/loader_fuzz.cc DEPS net)
lark_fuzz(archive_group_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/archive_group_fuzz.cc DEPS net)
lark_fuzz(offline_archive_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/offline_archive_fuzz.cc DEPS offline_archive)
lark_fuzz(page_index_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/page_index_fuzz.cc DEPS offline_archive)
lark_fuzz(robots_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/robots_fuzz.cc DEPS offline_cruise)
lark_fuzz(cruise_index_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/cruise_index_fuzz.cc
          DEPS offline_cruise_manager device_framework device)
lark_fuzz(cruise_path_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/cruise_path_fuzz.cc
          DEPS offline_cruise_manager)
