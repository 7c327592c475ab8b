watch_add_bench(NAME bundle_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bundle_bench.cpp LIBS watch-bundle)
