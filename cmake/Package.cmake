# The installed package lives under the device root; its libraries sit beside its programs.
set(WATCH_PKG_ID "com.vantrel.stopwatch")
# Install rules without a component are the package's; the SDK is the "sdk" component.
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME package)
set(CMAKE_INSTALL_RPATH "$ORIGIN/../lib")
set(CMAKE_BUILD_RPATH_USE_ORIGIN OFF)

# watch_add_test(NAME name SOURCES ... LIBS ...): a GoogleTest binary registered with CTest.
# Every case runs in its own device root and headless on the buffer engine (platform/testsupport).
# One ENVIRONMENT entry only: test discovery splits list values into separate arguments.
function(watch_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} watch-testsupport GTest::gtest GTest::gtest_main GTest::gmock)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  gtest_discover_tests(${T_NAME}
    PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}"
               ENVIRONMENT "ECORE_NO_SYSTEM_MODULES=1"
    DISCOVERY_TIMEOUT 60)
endfunction()

# The build tree's copy of the installed package: res/, shared/res/ (bin/ and lib/ stay in the
# build tree). Installed with the package.
set(WATCH_STAGE_DIR ${CMAKE_BINARY_DIR}/package)
file(MAKE_DIRECTORY ${WATCH_STAGE_DIR}/res ${WATCH_STAGE_DIR}/shared/res)
