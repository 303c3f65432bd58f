# Hardening of every binary the project builds, as Debian builds its
# packages (dpkg-buildflags with hardening=+all) and as a Windows tool is
# expected to ship:
#   Linux    stack protector, _FORTIFY_SOURCE in optimised builds, stack-clash
#            protection, control-flow protection (x86) or branch protection
#            (arm64), PIE, full RELRO with immediate binding;
#   Windows  stack protector (libssp, linked statically), ASLR with a 64-bit
#            address space (DYNAMIC_BASE, HIGH_ENTROPY_VA) and DEP (NX_COMPAT).
# The sanitizer and fuzz builds leave out _FORTIFY_SOURCE, whose checked
# string functions hide the calls that their interceptors watch.
# scripts/test-release checks the packaged binaries (hardening-check, the PE
# header's DllCharacteristics).
# WebAssembly has none of these: its code and its stack lie outside the
# memory that a program can address, and the browser's sandbox holds it.
if(EMSCRIPTEN)
  return()
endif()

include(CheckCXXCompilerFlag)
include(CheckPIESupported)

add_compile_options(-fstack-protector-strong)

if(MINGW)
  # The compiler driver adds libssp at link time only when it sees the flag.
  add_link_options(-fstack-protector-strong -Wl,--dynamicbase,--high-entropy-va,--nxcompat)
  return()
endif()

set(CMAKE_POSITION_INDEPENDENT_CODE ON)
check_pie_supported(LANGUAGES CXX)

check_cxx_compiler_flag(-fstack-clash-protection PG_HAS_STACK_CLASH_PROTECTION)
if(PG_HAS_STACK_CLASH_PROTECTION)
  add_compile_options(-fstack-clash-protection)
endif()
check_cxx_compiler_flag(-fcf-protection PG_HAS_CF_PROTECTION)
check_cxx_compiler_flag(-mbranch-protection=standard PG_HAS_BRANCH_PROTECTION)
if(PG_HAS_CF_PROTECTION)
  add_compile_options(-fcf-protection)
elseif(PG_HAS_BRANCH_PROTECTION)
  add_compile_options(-mbranch-protection=standard)
endif()

if(NOT PG_SANITIZE AND NOT PG_SANITIZE_THREAD AND NOT PG_FUZZ)
  # Level 3 where the compiler can size dynamic objects (GCC 12, clang 16);
  # only with optimisation, which the checks need. A level the environment
  # already set is replaced, not redefined.
  set(pg_fortify 2)
  if((CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12)
     OR (CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 16))
    set(pg_fortify 3)
  endif()
  add_compile_options("$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=${pg_fortify}>")
endif()

add_link_options(LINKER:-z,relro,-z,now)
