# A platform library's look, compiled with edje_cc and built into the library as a byte array, so
# the library needs no installed data file.
#
#   watch_embed_theme(OUT_VAR EDC SYMBOL)
#
# compiles EDC (images are looked up beside it) and generates a C file that defines
# `const unsigned char SYMBOL[]` and `const size_t SYMBOL_size`; OUT_VAR receives that file, to
# be added to the library's sources.
set(WATCH_BIN2C ${CMAKE_CURRENT_LIST_DIR}/Bin2c.cmake)

function(watch_embed_theme OUT_VAR EDC SYMBOL)
  get_filename_component(_dir ${EDC} DIRECTORY)
  get_filename_component(_name ${EDC} NAME_WE)
  set(_edj ${CMAKE_CURRENT_BINARY_DIR}/${_name}.edj)
  set(_c ${CMAKE_CURRENT_BINARY_DIR}/${_name}_data.c)
  add_custom_command(
    OUTPUT ${_edj}
    COMMAND ${EDJE_CC} -id ${_dir} ${EDC} ${_edj}
    DEPENDS ${EDC}
    VERBATIM)
  add_custom_command(
    OUTPUT ${_c}
    COMMAND ${CMAKE_COMMAND} -DIN=${_edj} -DOUT=${_c} -DNAME=${SYMBOL} -P ${WATCH_BIN2C}
    DEPENDS ${_edj} ${WATCH_BIN2C}
    VERBATIM)
  set(${OUT_VAR} ${_c} PARENT_SCOPE)
endfunction()
