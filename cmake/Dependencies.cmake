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

find_program(EDJE_CC edje_cc REQUIRED)
find_program(MSGFMT msgfmt REQUIRED)

include(GoogleTest)
