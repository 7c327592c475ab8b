# The parcel sources are compiled into the target so the fuzzer sees their coverage.
set(_rpcport_dir ${CMAKE_SOURCE_DIR}/platform/rpcport)
watch_add_fuzz(NAME parcel_fuzz
               SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/parcel_fuzz.cpp ${_rpcport_dir}/src/parcel.cpp
                       ${_rpcport_dir}/src/port_io.cpp
               LIBS watch-bundle watch-dlog watch-root)
target_include_directories(parcel_fuzz PRIVATE ${_rpcport_dir}/include ${_rpcport_dir}/src)
