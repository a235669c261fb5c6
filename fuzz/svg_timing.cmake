# The timing attribute parsers over random text, and random timing graphs
# (specs, ids, syncbase cycles) serviced at random times.
lark_fuzz(svg_timing_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/svg_timing_fuzz.cc DEPS svg
          RUNS 1000)
