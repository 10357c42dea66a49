# The one place for compiler warnings and sanitizer switches.
# KORV_WERROR turns warnings into errors (CI sets it); KORV_SANITIZE builds with
# AddressSanitizer and UndefinedBehaviorSanitizer; KORV_TSAN with
# ThreadSanitizer (it cannot be combined with AddressSanitizer).
option(KORV_WERROR "Treat warnings as errors" OFF)
option(KORV_SANITIZE "Build with -fsanitize=address,undefined" OFF)
option(KORV_TSAN "Build with -fsanitize=thread" OFF)
if(KORV_SANITIZE AND KORV_TSAN)
  message(FATAL_ERROR "KORV_SANITIZE and KORV_TSAN exclude each other; use two build trees")
endif()

add_compile_options(
  -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wsuggest-override -Wimplicit-fallthrough
  -Wmissing-declarations -Wcast-qual -Wformat=2)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-Wlogical-op -Wduplicated-cond -Wmisleading-indentation)
endif()
if(KORV_WERROR)
  add_compile_options(-Werror)
endif()
if(KORV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
endif()
if(KORV_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Release builds at -O2 as Debian's packages are built; GCC 12 at CMake's
# default -O3 also gives a false -Wrestrict on string concatenation.
string(REPLACE "-O3" "-O2" CMAKE_CXX_FLAGS_RELEASE "${CMAKE_CXX_FLAGS_RELEASE}")

# The hardening Debian builds its packages with (dpkg-buildflags): checked
# buffer functions and a read-only, eagerly bound relocation table. Release
# only, the build of the package; the sanitizer builds are Debug.
add_compile_options($<$<CONFIG:Release>:-D_FORTIFY_SOURCE=2>)
add_link_options($<$<CONFIG:Release>:LINKER:-z,relro,-z,now>)
