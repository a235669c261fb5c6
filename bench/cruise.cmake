# Auto-Cruise: a run over a generated 500-page loopback site, pages per
# second against wget --mirror of the same site in the same run.
lark_bench(cruise_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/cruise_bench.cc
           DEPS offline_cruise offline_archive html style_paint style_layout style_images engine
                port device)
