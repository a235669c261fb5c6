# Random programs run in this engine and in duktape (in DEPS), their recorded
# values compared.
find_package(PkgConfig REQUIRED)
pkg_check_modules(DUKTAPE_PEER REQUIRED IMPORTED_TARGET duktape)
lark_fuzz(script_peer_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/script_peer_fuzz.cc
          DEPS script_shell PkgConfig::DUKTAPE_PEER RUNS 3000)
