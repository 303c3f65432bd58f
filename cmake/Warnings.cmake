# The project's warnings, everywhere in its own code. The project's own
# scripts and CI turn them into errors (PG_WERROR=ON); a user's build of a
# release only shows them, so that a newer or older compiler's new warning
# does not stop the build.
option(PG_WERROR "Treat compiler warnings as errors (on in the project's scripts and CI)" OFF)

add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wformat=2)
if(PG_WERROR)
  add_compile_options(-Werror)
endif()

if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU"
   AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # GCC 12 at -O3 reports overlapping copies inside std::string's own
  # members that cannot happen (GCC bug 105329, "Bogus restrict warning when
  # assigning 1-char string literal to std::string"; same family as 105651).
  # Only this compiler version gets the diagnostic switched off.
  add_compile_options(-Wno-restrict)
endif()

if(MINGW)
  # mingw-w64's GCC checks format(printf) against the Microsoft runtime's
  # printf, which lacks %zu and %lld. The project's formatting goes through
  # mingw-w64's C99 printf (__USE_MINGW_ANSI_STDIO, on for C++), which has
  # them; the Linux build checks every format.
  add_compile_options(-Wno-format)
endif()
