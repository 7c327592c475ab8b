watch_add_bench(NAME rpc_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/rpc_bench.cpp
                LIBS tovik watch-rpcport watch-bundle watch-appfw watch-root PkgConfig::EFL)
