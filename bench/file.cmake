watch_add_bench(NAME file_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/file_bench.cpp LIBS watch-root)
