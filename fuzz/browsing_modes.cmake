# The reduced-mode HTML builder and the Rapid-Render pre-scanner, whole and
# in random chunks.
lark_fuzz(browsing_modes_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/browsing_modes_fuzz.cc
          DEPS markup net)
