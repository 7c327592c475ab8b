# The package's look, built from sources at build time and staged in ${WATCH_STAGE_DIR} with the
# installed layout:
#   res/edje/Stopwatch.edj, StopwatchScrollerTheme.edj, StopwatchPanelTheme.edj  (edje_cc)
#   res/edje_res/b_stopwatch_ic_moreoptions.png                                 (scripts/make-images)
#   res/locale/<lang>/LC_MESSAGES/stopwatch-qx3.mo                              (msgfmt -c)
#   res/ongoing_icon_stopwatch.json
#   shared/res/tables/com.vantrel.stopwatch_Changeable{Color,Font}Info.xml
# One target, stopwatch-resources, builds all of it; it is part of the default build.

set(STOPWATCH_RES_DIR ${WATCH_STAGE_DIR}/res)
set(STOPWATCH_SHARED_RES_DIR ${WATCH_STAGE_DIR}/shared/res)
set(_theme_src ${CMAKE_CURRENT_SOURCE_DIR}/edje)
set(_theme_images ${CMAKE_CURRENT_BINARY_DIR}/images)
# The packaged ImageMagick binary first: a bare "convert" on PATH may be something else.
watch_require(PROGRAM THEME_CONVERT NAMES convert-im6.q16 convert PACKAGE imagemagick)

# Bitmaps drawn by the image script: the shapes the themes tint, and the more-options icon.
set(_theme_pngs
  ${_theme_images}/disc_64.png
  ${_theme_images}/disc_360.png
  ${_theme_images}/face_light.png
  ${_theme_images}/fade_down.png
  ${_theme_images}/dial_ticks_minor.png
  ${_theme_images}/dial_ticks_major.png
  ${_theme_images}/edje_res/b_stopwatch_ic_moreoptions.png)
add_custom_command(
  OUTPUT ${_theme_pngs}
  COMMAND ${CMAKE_COMMAND} -E env CONVERT=${THEME_CONVERT}
          ${CMAKE_SOURCE_DIR}/scripts/make-images ${_theme_images}
  DEPENDS ${CMAKE_SOURCE_DIR}/scripts/make-images
  COMMENT "Drawing the theme images"
  VERBATIM)
set(_more_icon ${STOPWATCH_RES_DIR}/edje_res/b_stopwatch_ic_moreoptions.png)
add_custom_command(
  OUTPUT ${_more_icon}
  COMMAND ${CMAKE_COMMAND} -E copy ${_theme_images}/edje_res/b_stopwatch_ic_moreoptions.png ${_more_icon}
  DEPENDS ${_theme_images}/edje_res/b_stopwatch_ic_moreoptions.png
  VERBATIM)

# Themes: one master .edc per .edj, every .edc of the folder as a dependency so any edit
# rebuilds. edje_cc writes mode 0600; the package needs them readable.
file(GLOB _theme_edc CONFIGURE_DEPENDS ${_theme_src}/*.edc)
set(_theme_edjs "")
foreach(_theme Stopwatch StopwatchScrollerTheme StopwatchPanelTheme)
  set(_edj ${STOPWATCH_RES_DIR}/edje/${_theme}.edj)
  add_custom_command(
    OUTPUT ${_edj}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${STOPWATCH_RES_DIR}/edje
    COMMAND ${EDJE_CC} -id ${_theme_images} -fd ${_theme_src} ${_theme_src}/${_theme}.edc ${_edj}
    COMMAND chmod 0644 ${_edj}
    DEPENDS ${_theme_edc} ${_theme_pngs}
    COMMENT "Compiling ${_theme}.edj"
    VERBATIM)
  list(APPEND _theme_edjs ${_edj})
endforeach()

# Translations, checked (msgfmt -c) while compiled.
set(STOPWATCH_LANGUAGES en de ko ar)
set(_theme_mos "")
foreach(_lang ${STOPWATCH_LANGUAGES})
  set(_mo ${STOPWATCH_RES_DIR}/locale/${_lang}/LC_MESSAGES/stopwatch-qx3.mo)
  add_custom_command(
    OUTPUT ${_mo}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${STOPWATCH_RES_DIR}/locale/${_lang}/LC_MESSAGES
    COMMAND ${MSGFMT} -c -o ${_mo} ${CMAKE_CURRENT_SOURCE_DIR}/po/${_lang}.po
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/po/${_lang}.po
    COMMENT "Compiling ${_lang} translations"
    VERBATIM)
  list(APPEND _theme_mos ${_mo})
endforeach()

# Plain files: the colour and font tables and the ongoing icon.
set(_theme_copies "")
foreach(_pair
    "tables/com.vantrel.stopwatch_ChangeableColorInfo.xml|${STOPWATCH_SHARED_RES_DIR}/tables"
    "tables/com.vantrel.stopwatch_ChangeableFontInfo.xml|${STOPWATCH_SHARED_RES_DIR}/tables"
    "res/ongoing_icon_stopwatch.json|${STOPWATCH_RES_DIR}")
  string(REPLACE "|" ";" _pair "${_pair}")
  list(GET _pair 0 _rel)
  list(GET _pair 1 _dir)
  get_filename_component(_name ${_rel} NAME)
  add_custom_command(
    OUTPUT ${_dir}/${_name}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/${_rel} ${_dir}/${_name}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${_rel}
    VERBATIM)
  list(APPEND _theme_copies ${_dir}/${_name})
endforeach()

add_custom_target(stopwatch-resources ALL
  DEPENDS ${_theme_edjs} ${_more_icon} ${_theme_mos} ${_theme_copies})

install(DIRECTORY ${STOPWATCH_RES_DIR}/ DESTINATION res)
install(DIRECTORY ${STOPWATCH_SHARED_RES_DIR}/ DESTINATION shared/res)

# The theme's own check: every group, part, signal and message the code relies on.
watch_add_test(NAME theme_test
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/edje/tests/theme_test.cpp
  LIBS watch-uxt PkgConfig::EFL
  LABELS unit)
string(REPLACE ";" " " _theme_language_words "${STOPWATCH_LANGUAGES}")
target_compile_definitions(theme_test PRIVATE
  WATCH_STAGE_DIR="${WATCH_STAGE_DIR}"
  THEME_LANGUAGES="${_theme_language_words}")
add_dependencies(theme_test stopwatch-resources)
