find_package(JPEG REQUIRED)
lark_bench(style_images_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/style_images_bench.cc
          ${PROJECT_SOURCE_DIR}/style/images/tests/memory_host.cc
          ${PROJECT_SOURCE_DIR}/style/images/tests/gif_writer.cc
  DEPS style_images JPEG::JPEG)
