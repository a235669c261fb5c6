lark_fuzz(cert_texts_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/cert_texts_fuzz.cc DEPS shell_dialogs)
