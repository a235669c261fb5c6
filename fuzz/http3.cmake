# The HTTP client's content decoders and response machine. One source, two targets.
foreach(target IN ITEMS content_decoder_fuzz:HTTP3_FUZZ_DECODER http_response_fuzz:HTTP3_FUZZ_RESPONSE)
  string(REPLACE ":" ";" parts ${target})
  list(GET parts 0 name)
  list(GET parts 1 define)
  lark_fuzz(${name} SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/http3_fuzz.cc DEPS net)
  target_compile_definitions(${name} PRIVATE ${define})
endforeach()
