lark_fuzz(style_images_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/style_images_fuzz.cc
          DEPS style_images)
