# The stopwatch UI: its sources as a static library (so the UI tests and the frame benchmark link
# the real controller), the stopwatch-ui program, and the UI tests.
set(STOPWATCH_UI_PLATFORM_LIBS
  watch-appassist watch-appfw watch-eext watch-uxt watch-device watch-feedback
  watch-reservedscreen watch-usagelog watch-vconf watch-dlog)

# The text rules (time, lap and clock texts) need no toolkit: they have unit tests of their own.
add_library(stopwatch-ui-text STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/src/StopwatchClockText.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/StopwatchTimeText.cpp)
target_include_directories(stopwatch-ui-text PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_compile_definitions(stopwatch-ui-text PUBLIC LOG_TAG="stopwatch")
target_link_libraries(stopwatch-ui-text PUBLIC stopwatch-common watch-vconf)
file(GLOB _stopwatch_ui_unittests ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_unittest.cpp)
foreach(_test_src ${_stopwatch_ui_unittests})
  get_filename_component(_test_name ${_test_src} NAME_WE)
  watch_add_test(NAME stopwatch_ui_${_test_name} SOURCES ${_test_src} LIBS stopwatch-ui-text LABELS unit)
endforeach()

add_library(stopwatch-ui-core STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/src/StopwatchApp.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/StopwatchDigitalLapViewController.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/StopwatchLapItem.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/StopwatchPaddingItem.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/StopwatchViewController.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/StopwatchViewControllerLaps.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/StopwatchViewControllerPanel.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/StopwatchViewControllerSideEffects.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/src/StopwatchViewControllerTimePanel.cpp)
target_include_directories(stopwatch-ui-core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src)
target_compile_definitions(stopwatch-ui-core PUBLIC LOG_TAG="stopwatch")
target_link_libraries(stopwatch-ui-core PUBLIC stopwatch-ui-text stopwatch-common ${STOPWATCH_UI_PLATFORM_LIBS}
  PkgConfig::EFL)

add_executable(stopwatch-ui ${CMAKE_CURRENT_SOURCE_DIR}/src/main.cpp)
target_link_libraries(stopwatch-ui PRIVATE stopwatch-ui-core)
install(TARGETS stopwatch-ui RUNTIME DESTINATION bin)

set(STOPWATCH_UI_TEST_DEFS
  WATCH_STAGE_DIR="${WATCH_STAGE_DIR}"
  WATCH_MANIFEST="${CMAKE_SOURCE_DIR}/packaging/com.vantrel.stopwatch.xml"
  STOPWATCH_UI_BIN_DIR="${CMAKE_CURRENT_BINARY_DIR}")
file(GLOB _stopwatch_ui_tests ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
foreach(_test_src ${_stopwatch_ui_tests})
  get_filename_component(_test_name ${_test_src} NAME_WE)
  watch_add_test(NAME stopwatch_ui_${_test_name}
    SOURCES ${_test_src} ${CMAKE_CURRENT_SOURCE_DIR}/tests/UiFixture.cpp
    LIBS stopwatch-ui-core watch-usagelog watch-device
    LABELS ui TIMEOUT 240)
  target_compile_definitions(stopwatch_ui_${_test_name} PRIVATE ${STOPWATCH_UI_TEST_DEFS})
  target_include_directories(stopwatch_ui_${_test_name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
  add_dependencies(stopwatch_ui_${_test_name} stopwatch-resources)
endforeach()

# A display that cannot be opened leaves the app without a window. It logs that and lives on
# until it is ended (timeout's TERM, rc 124); it never crashes.
add_test(NAME StopwatchUi.NoWindowIsNoCrash
  COMMAND sh -c [[root=$(mktemp -d) && WATCH_ROOT=$root HOME=$root DISPLAY=:987 timeout 3 "$1"
                  rc=$?; rm -rf "$root"; echo "rc $rc"; test $rc -eq 124]] sh $<TARGET_FILE:stopwatch-ui>)
set_tests_properties(StopwatchUi.NoWindowIsNoCrash PROPERTIES LABELS ui
  ENVIRONMENT "ECORE_NO_SYSTEM_MODULES=1;ELM_ENGINE=")
