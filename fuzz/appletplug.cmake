# The applet plug-in: its queue writer over a shared page the VM may have
# filled with anything, and the data-copy requests that reach its window.
lark_fuzz(appletplug_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/appletplug_fuzz.cc
  DEPS appletplug_core device_ui device RUNS 1500)
