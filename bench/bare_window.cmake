# Tools of scripts/measure-ui-cpu, not benchmark suites (run-benchmarks runs only *_bench):
# bare-window, the floor the stopwatch UI is held against, and frame-probe, which counts a
# window's frames and times its first one through the X damage extension.
pkg_check_modules(XDAMAGE REQUIRED IMPORTED_TARGET x11 xdamage)
add_executable(bare-window ${CMAKE_CURRENT_SOURCE_DIR}/bare_window.cpp)
target_link_libraries(bare-window PRIVATE PkgConfig::EFL)
add_executable(frame-probe ${CMAKE_CURRENT_SOURCE_DIR}/frame_probe.cpp)
target_link_libraries(frame-probe PRIVATE PkgConfig::XDAMAGE)
