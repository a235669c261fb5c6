# HTTP header values and the RFC 822 scanners, the multipart splitter in
# random chunks, and the Base64 and quoted-printable codecs: one source,
# three targets.
foreach(target IN ITEMS http_values_fuzz:HTTP_FUZZ_VALUES mime_split_fuzz:HTTP_FUZZ_SPLIT
                        http_codec_fuzz:HTTP_FUZZ_CODECS)
  string(REPLACE ":" ";" parts ${target})
  list(GET parts 0 name)
  list(GET parts 1 define)
  lark_fuzz(${name} SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/http_fuzz.cc DEPS net)
  target_compile_definitions(${name} PRIVATE ${define})
endforeach()
