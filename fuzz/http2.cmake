# The HTTP client's readers of outside input: DNS messages, Set-Cookie,
# WWW-Authenticate and the proxy's reply to CONNECT. One source, four targets.
foreach(target IN ITEMS dns_message_fuzz:HTTP2_FUZZ_DNS set_cookie_fuzz:HTTP2_FUZZ_COOKIE
                        www_authenticate_fuzz:HTTP2_FUZZ_AUTH connect_reply_fuzz:HTTP2_FUZZ_CONNECT)
  string(REPLACE ":" ";" parts ${target})
  list(GET parts 0 name)
  list(GET parts 1 define)
  lark_fuzz(${name} SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/http2_fuzz.cc DEPS net)
  target_compile_definitions(${name} PRIVATE ${define})
endforeach()
