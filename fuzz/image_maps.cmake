# Image-map areas: shape and coordinate texts from the page's markup.
lark_fuzz(image_map_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/image_map_fuzz.cc DEPS engine)
