# Warnings are errors everywhere in the project's own code.
add_compile_options(-Wall -Wextra -Wpedantic -Werror -Wshadow -Wnon-virtual-dtor -Wformat=2)
if(MINGW)
  # mingw-w64's GCC checks format(printf) against the Microsoft runtime's
  # printf, which lacks %zu and %lld. The project's formatting goes through
  # mingw-w64's C99 printf (__USE_MINGW_ANSI_STDIO, on for C++), which has
  # them; the Linux build checks every format.
  add_compile_options(-Wno-format)
endif()
