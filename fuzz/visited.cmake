# Visited-link files: the packed "BrowserVisit" stream and the older layout.
lark_fuzz(visited_load_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/visited_load_fuzz.cc DEPS engine)
