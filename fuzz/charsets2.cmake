# The Japanese, Chinese and Korean decoders, one target per charset, and
# charset detection.
foreach(charset IN ITEMS sjis:1 eucjp:2 iso2022jp:3 euckr:6 ksc5601:7 gb2312:8 gbk:9 gb18030:10
                         big5:11)
  string(REPLACE ":" ";" parts ${charset})
  list(GET parts 0 name)
  list(GET parts 1 id)
  lark_fuzz(cs_${name}_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/cs_decoder_fuzz.cc DEPS base)
  target_compile_definitions(cs_${name}_fuzz PRIVATE LARK_FUZZ_CHARSET=${id})
endforeach()
lark_fuzz(cs_detect_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/cs_detect_fuzz.cc DEPS base)
lark_fuzz(text_build_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/text_build_fuzz.cc DEPS base)
