# The HTML element members under random reads, writes and calls on a page
# of the headless screen, formatted between the scripts.
lark_fuzz(html_elements_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/html_elements_fuzz.cc
          DEPS bindings html style_paint style_layout style_images engine port_ui device_ui
          RUNS 100)
