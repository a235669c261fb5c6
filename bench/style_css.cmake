# Style: CSS parsing over real sheets (beside python3-tinycss2) and the
# cascade of a large generated page.
lark_bench(css_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/css_bench.cc DEPS style)
