# Reads of host-object properties (the window's location, a location part)
# against reads of a plain script object's property, in one page's script
# environment.
lark_bench(host_objects_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/host_objects_bench.cc
  DEPS bindings html engine script markup net port base)
