# Small ES3-era programs under this engine, duktape and mujs, with ratios.
if(LARK_BENCH)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(DUKTAPE REQUIRED IMPORTED_TARGET duktape)
  pkg_check_modules(MUJS REQUIRED IMPORTED_TARGET mujs)
  lark_bench(script5_bench
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/script5_bench.cc ${PROJECT_SOURCE_DIR}/script/tests/fakes.cc
    DEPS script PkgConfig::DUKTAPE PkgConfig::MUJS)
  # The peers' command-line runner for script_engines.sh.
  add_executable(script_peer ${CMAKE_CURRENT_SOURCE_DIR}/script_peer.cc)
  target_link_libraries(script_peer PRIVATE PkgConfig::DUKTAPE PkgConfig::MUJS)
endif()
