lark_fuzz(style_images_fuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/style_images_fuzz.cc
          ${PROJECT_SOURCE_DIR}/style/images/tests/memory_host.cc
  DEPS style_images)
