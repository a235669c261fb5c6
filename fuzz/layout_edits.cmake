# Random documents in the box tree edited between formatting steps: box
# removals, record frees, restyles and blink phases keep the tree consistent.
lark_fuzz(box_removal_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/box_removal_fuzz.cc DEPS style_layout
          RUNS 300)
