# The SDK for app developers (make install-sdk): what an app that serves voice actions builds
# against, installed as the "sdk" component under any prefix.
#
#   include/tovik.h, include/watch/...    public headers (the platform's under watch/, since
#                                         names such as bundle.h are too plain for /usr/local)
#   lib/lib*.so.*                         the libraries, each with a SONAME of its major version
#   lib/pkgconfig/*.pc                    one relocatable file per library with headers
#   bin/tovik-assistant, bin/watchctl     the tools to install an app and try its actions
#   share/tovik/tovik-assistant.xml       the manifest that makes the SDK's assistant an app
#
# Libraries with headers are the ones a client includes (directly or through tovik.h); the
# runtime libraries are only loaded by those and by the tools, so they get no headers and no
# pkg-config file: nothing should link to them directly.

set(WATCH_SDK_PC_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/watch-library.pc.in)

# watch_sdk_runtime(TARGET...): versioned, and installed into the SDK's lib/ for the dynamic
# linker only (no libX.so link to build against).
function(watch_sdk_runtime)
  foreach(target ${ARGN})
    set_target_properties(${target} PROPERTIES
      VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
    install(TARGETS ${target} LIBRARY DESTINATION lib NAMELINK_SKIP COMPONENT sdk)
  endforeach()
endfunction()

# watch_sdk_library(TARGET DIR dir DESCRIPTION text [REQUIRES pc...] HEADERS header...):
# the library, its headers (paths relative to <dir>/include, subfolders kept) under
# include/watch/, and lib/pkgconfig/<TARGET>.pc.
function(watch_sdk_library target)
  cmake_parse_arguments(L "" "DIR;DESCRIPTION" "REQUIRES;HEADERS" ${ARGN})
  set_target_properties(${target} PROPERTIES
    VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  install(TARGETS ${target} LIBRARY DESTINATION lib COMPONENT sdk)
  foreach(header ${L_HEADERS})
    get_filename_component(subdir ${header} DIRECTORY)
    install(FILES ${L_DIR}/include/${header} DESTINATION include/watch/${subdir} COMPONENT sdk)
  endforeach()
  set(PC_NAME ${target})
  set(PC_DESCRIPTION ${L_DESCRIPTION})
  string(REPLACE ";" " " PC_REQUIRES "${L_REQUIRES}")
  get_target_property(PC_LIB ${target} OUTPUT_NAME)
  if(NOT PC_LIB)
    set(PC_LIB ${target})
  endif()
  configure_file(${WATCH_SDK_PC_TEMPLATE} ${CMAKE_BINARY_DIR}/sdk/${target}.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/sdk/${target}.pc DESTINATION lib/pkgconfig COMPONENT sdk)
endfunction()

# Declares the whole SDK once every folder has been read. libtovik installs itself (its own
# CMakeLists); this adds the platform families and tools it needs.
function(watch_sdk_install)
  set(platform ${PROJECT_SOURCE_DIR}/platform)

  watch_sdk_library(watch-bundle DIR ${platform}/bundle
    DESCRIPTION "Key/value container of requests, responses and launch data"
    HEADERS bundle.h)
  watch_sdk_library(watch-dlog DIR ${platform}/dlog
    DESCRIPTION "The platform's logging (dlog_print)"
    HEADERS dlog.h)
  watch_sdk_library(watch-appfw DIR ${platform}/appfw
    DESCRIPTION "Application framework: app id, resource paths, app info, app control, preferences"
    HEADERS app_common.h app_control.h app_event.h app_info.h app_manager.h app_preference.h)
  # The service application part of app_assist: the UI classes need Elementary and are not here.
  watch_sdk_library(watch-appassist DIR ${platform}/appassist
    DESCRIPTION "Service applications: service_app_main, app_assist::WServiceApp"
    REQUIRES watch-appfw
    HEADERS service_app.h app_assist/WServiceApp.h)
  # Loaded by the libraries above (rpc-port, device root, settings, ICU wrapper) and by watchctl
  # (usage log, device state).
  watch_sdk_runtime(watch-rpcport watch-root watch-vconf watch-i18n watch-usagelog watch-device)

  install(TARGETS tovik-assistant watchctl RUNTIME DESTINATION bin COMPONENT sdk)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/tovik-assistant.xml DESTINATION share/tovik
          COMPONENT sdk)
endfunction()
