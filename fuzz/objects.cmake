# Embedded objects and META elements through the build, and the plug-in
# argument lists of the objects.
lark_fuzz(objects_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/objects_fuzz.cc
          DEPS bindings html style_paint style_layout style_images engine port_ui device_ui
          RUNS 100)
