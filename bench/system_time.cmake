watch_add_bench(NAME system_time_bench
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/system_time_bench.cpp
  LIBS stopwatch-common watch-root)
