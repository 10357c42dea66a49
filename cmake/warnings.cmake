# The one place for compiler warnings and sanitizer switches.
# KORV_WERROR turns warnings into errors (CI sets it); KORV_SANITIZE builds with
# AddressSanitizer and UndefinedBehaviorSanitizer.
option(KORV_WERROR "Treat warnings as errors" OFF)
option(KORV_SANITIZE "Build with -fsanitize=address,undefined" OFF)

add_compile_options(
  -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wsuggest-override -Wimplicit-fallthrough)
if(KORV_WERROR)
  add_compile_options(-Werror)
endif()
if(KORV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()
