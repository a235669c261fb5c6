# The HTTP library's request and response machines over a scripted network.
lark_fuzz(http_library_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/http_library_fuzz.cc DEPS net)
