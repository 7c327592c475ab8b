# The voice client's sources are compiled into the target so the fuzzer sees their coverage.
set(_tovik_dir ${CMAKE_SOURCE_DIR}/libtovik)
file(GLOB _tovik_sources ${_tovik_dir}/src/*.cpp)
watch_add_fuzz(NAME stub_fuzz
               SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/stub_fuzz.cpp ${_tovik_sources}
               LIBS watch-rpcport watch-appfw watch-bundle watch-root watch-dlog PkgConfig::EFL)
target_include_directories(stub_fuzz PRIVATE ${_tovik_dir}/include ${_tovik_dir}/src)
