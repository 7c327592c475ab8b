watch_add_fuzz(NAME bundle_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bundle_fuzz.cpp LIBS watch-bundle)
