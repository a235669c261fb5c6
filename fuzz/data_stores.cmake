# The engine's data files as they are found in the install folder: the
# cookie export text, the password-store blob and the certificate file.
lark_fuzz(cookie_import_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/cookie_import_fuzz.cc DEPS net)
lark_fuzz(password_db_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/password_db_fuzz.cc DEPS net)
lark_fuzz(cert_store_file_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/cert_store_file_fuzz.cc
  DEPS shell RUNS 600)
