# The page's family-list splitting, font-table matching and text measurement.
lark_fuzz(page_fonts_fuzz SOURCES page_fonts_fuzz.cc DEPS engine)
