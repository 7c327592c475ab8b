# Our code builds warning-free; EFL and GLib come in through -isystem and stay out of it.
add_compile_options(-Wall -Wextra -Werror)

if(WATCH_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
