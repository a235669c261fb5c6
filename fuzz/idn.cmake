# Internationalised host names shown in Unicode.
lark_fuzz(idn_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/idn_fuzz.cc DEPS net)
