# Plug-in libraries' files: the ELF section reader and the version block;
# and the header lines a plug-in puts before the body of a POST.
lark_fuzz(plugin_version_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/plugin_version_fuzz.cc
          DEPS plugins)
lark_fuzz(plugin_post_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/plugin_post_fuzz.cc DEPS plugins)
