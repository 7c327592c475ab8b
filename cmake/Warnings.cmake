# Our code builds warning-free; EFL and GLib come in through -isystem and stay out of it.
add_compile_options(-Wall -Wextra -Werror)

if(WATCH_SANITIZE)
  watch_require_flags(WATCH_SANITIZERS_LINK -fsanitize=address,undefined "int main() { return 0; }"
    "WATCH_SANITIZE needs the compiler's ASan and UBSan runtimes (gcc: libasan8 and libubsan1)")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
