# The timer utility is compiled into the target so the fuzzer sees its coverage.
set(_common_dir ${CMAKE_SOURCE_DIR}/stopwatch-common)
watch_add_fuzz(NAME uptime_fuzz
               SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/uptime_fuzz.cpp
                       ${_common_dir}/src/StopwatchTimerUtility.cpp
               LIBS watch-root)
target_include_directories(uptime_fuzz PRIVATE ${_common_dir}/include)
