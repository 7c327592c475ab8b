# The library sources are compiled into the target so the fuzzer sees their coverage.
set(_bundle_dir ${CMAKE_SOURCE_DIR}/platform/bundle)
watch_add_fuzz(NAME bundle_fuzz
               SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bundle_fuzz.cpp ${_bundle_dir}/src/bundle.cpp
                       ${_bundle_dir}/src/bundle_codec.cpp
               LIBS watch-handle)
target_include_directories(bundle_fuzz PRIVATE ${_bundle_dir}/include ${_bundle_dir}/src)
