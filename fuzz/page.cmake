# The whole page pipeline: a document loaded into a frame on the headless
# screen, parsed, built into boxes, formatted and painted.
lark_fuzz(page_pipeline_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/page_pipeline_fuzz.cc
          DEPS html style_paint style_layout style_images engine port_ui device_ui RUNS 150)
