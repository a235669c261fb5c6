# Saved session histories: the "BrowserHistory" record stream.
lark_fuzz(history_load_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/history_load_fuzz.cc DEPS engine)
