# The glyph cache file reader of the platform port.
lark_fuzz(glyph_cache_fuzz SOURCES glyph_cache_fuzz.cc DEPS port_ui)
