# One fuzz target per image decoder, all from one source.
foreach(decoder gif:g jpeg:j png:p mng:m bmp:b wbmp:w)
  string(REPLACE ":" ";" parts ${decoder})
  list(GET parts 0 name)
  list(GET parts 1 letter)
  lark_fuzz(${name}_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/decoders_fuzz.cc DEPS imaging)
  target_compile_definitions(${name}_fuzz PRIVATE DECODER='${letter}')
endforeach()
