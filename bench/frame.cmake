# The cost of one frame of a running stopwatch: the real main view on the buffer engine.
watch_add_bench(NAME frame_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/frame_bench.cpp
  LIBS stopwatch-ui-core watch-appfw watch-root)
target_compile_definitions(frame_bench PRIVATE
  WATCH_STAGE_DIR="${WATCH_STAGE_DIR}"
  WATCH_MANIFEST="${CMAKE_SOURCE_DIR}/packaging/com.vantrel.stopwatch.xml")
