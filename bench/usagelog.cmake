watch_add_bench(NAME usagelog_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/usagelog_bench.cpp
  LIBS watch-usagelog watch-bundle watch-root PkgConfig::SQLITE)
