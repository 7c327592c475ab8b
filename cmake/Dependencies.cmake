# Every dependency is required: a missing one stops the configure step with its name, never a
# smaller build that still passes. scripts/install-deps installs them all.
find_package(PkgConfig REQUIRED)

pkg_check_modules(EFL REQUIRED IMPORTED_TARGET elementary ecore ecore-evas evas edje eina)
# The EFL .pc files name /usr/include/ector-1, which Debian does not ship; drop it.
get_target_property(_efl_inc PkgConfig::EFL INTERFACE_INCLUDE_DIRECTORIES)
list(FILTER _efl_inc EXCLUDE REGEX "ector-1")
set_target_properties(PkgConfig::EFL PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${_efl_inc}")

# The X11 window-manager protocol (iconify requests), for the application framework.
pkg_check_modules(ECOREX REQUIRED IMPORTED_TARGET ecore-x)
pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0)
pkg_check_modules(JSONGLIB REQUIRED IMPORTED_TARGET json-glib-1.0)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
pkg_check_modules(SQLITE REQUIRED IMPORTED_TARGET sqlite3)

find_package(GTest REQUIRED)
find_package(Threads REQUIRED)
if(WATCH_BENCH)
  find_package(benchmark REQUIRED)
endif()

# watch_require(PROGRAM|LIBRARY VAR NAMES name... [PATH_SUFFIXES dir...] PACKAGE package): the
# path of the program or library in VAR, or the configure step stops, naming it and the Debian
# package that has it.
function(watch_require kind var)
  cmake_parse_arguments(R "" "PACKAGE" "NAMES;PATH_SUFFIXES" ${ARGN})
  if(kind STREQUAL "PROGRAM")
    find_program(${var} NAMES ${R_NAMES})
  else()
    find_library(${var} NAMES ${R_NAMES} PATH_SUFFIXES ${R_PATH_SUFFIXES})
  endif()
  if(NOT ${var})
    list(JOIN R_NAMES " or " _names)
    message(FATAL_ERROR "${_names} not found: install the Debian package ${R_PACKAGE} "
                        "(scripts/install-deps installs every dependency)")
  endif()
endfunction()

# watch_require_flags(VAR FLAGS SOURCE WHAT): stops the configure step with WHAT unless the
# compiler builds and links SOURCE with FLAGS (the runtimes of a chosen build option).
function(watch_require_flags var flags source what)
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_FLAGS ${flags})
  set(CMAKE_REQUIRED_LINK_OPTIONS ${flags})
  set(CMAKE_REQUIRED_QUIET ON)
  check_cxx_source_compiles("${source}" ${var})
  if(NOT ${var})
    message(FATAL_ERROR "${what} (scripts/install-deps installs every dependency)")
  endif()
endfunction()

watch_require(PROGRAM EDJE_CC NAMES edje_cc PACKAGE libedje-bin)
watch_require(PROGRAM MSGFMT NAMES msgfmt PACKAGE gettext)
# The tests: SDK and UI scripts in Python, programs under a virtual X server.
watch_require(PROGRAM PYTHON3 NAMES python3 PACKAGE python3)
watch_require(PROGRAM XVFB_RUN NAMES xvfb-run PACKAGE xvfb)

include(GoogleTest)
