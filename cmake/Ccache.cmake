# Compiles through ccache, into one cache outside the checkout, so that a
# build of the same sources elsewhere (CI's fresh clone after a developer's
# build, another build folder of the same lane) reuses the objects. The test
# lanes' presets turn it on; the release artifacts' presets turn it off,
# since two release builds prove that independent builds agree (the release
# lane's Release build of the whole tree, made after them, uses it).
#
# A clone's own path must not reach the cache's keys:
#   CCACHE_BASEDIR=<source folder> (or the folder that holds the sources and
#     the build folder beside them) makes ccache hand the compiler the paths
#     below it relative to the build folder (the same in every clone);
#   -fdebug-prefix-map=<source folder>=. leaves the clone's path out of the
#     debug information, where it would be the only difference; ccache then
#     hashes the mapped working folder. Debug information names the sources
#     relative to the checkout: a debugger started there finds them.
# Where the cache folder cannot be made or written (a user's machine without
# the rights), the build compiles without ccache and says so.
option(PG_CCACHE "Compile through ccache, cached in PG_CCACHE_DIR" OFF)
if(NOT PG_CCACHE)
  return()
endif()

if(DEFINED ENV{CCACHE_DIR})
  set(pg_ccache_default_dir "$ENV{CCACHE_DIR}")
else()
  set(pg_ccache_default_dir "/var/cache/programmer-ccache")
endif()
set(PG_CCACHE_DIR "${pg_ccache_default_dir}" CACHE PATH "The compile cache shared by every checkout")

find_program(PG_CCACHE_PROGRAM ccache)
if(NOT PG_CCACHE_PROGRAM)
  message(STATUS "ccache: not found, compiling without it (scripts/setup-deps linux installs it)")
  return()
endif()
execute_process(COMMAND mkdir -p "${PG_CCACHE_DIR}" ERROR_QUIET)
execute_process(COMMAND test -w "${PG_CCACHE_DIR}" RESULT_VARIABLE pg_ccache_not_writable)
if(pg_ccache_not_writable)
  message(STATUS "ccache: ${PG_CCACHE_DIR} is not writable, compiling without ccache")
  return()
endif()

# The release builds' folders lie beside the sources, in the folder that
# holds both: that one is the base.
set(pg_ccache_base "${PROJECT_SOURCE_DIR}")
cmake_path(GET PROJECT_SOURCE_DIR PARENT_PATH pg_source_parent)
cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${CMAKE_BINARY_DIR}" pg_build_inside)
cmake_path(IS_PREFIX pg_source_parent "${CMAKE_BINARY_DIR}" pg_build_beside)
if(NOT pg_build_inside AND pg_build_beside)
  set(pg_ccache_base "${pg_source_parent}")
endif()
set(pg_ccache_launcher
    /usr/bin/env "CCACHE_DIR=${PG_CCACHE_DIR}" "CCACHE_BASEDIR=${pg_ccache_base}" "${PG_CCACHE_PROGRAM}")
set(CMAKE_CXX_COMPILER_LAUNCHER ${pg_ccache_launcher})
set(CMAKE_C_COMPILER_LAUNCHER ${pg_ccache_launcher})
# A reproducible build maps both folders already (cmake/Reproducible.cmake).
if(NOT PG_REPRODUCIBLE)
  add_compile_options("-fdebug-prefix-map=${PROJECT_SOURCE_DIR}=.")
endif()
message(STATUS "ccache: ${PG_CCACHE_DIR}")
