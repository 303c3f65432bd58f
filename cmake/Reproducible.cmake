# Builds whose bytes depend on the sources only, not on where or when they
# were built (scripts/release turns it on; SOURCE_DATE_EPOCH, set there from
# the commit's time, fixes what still reads the clock):
#   the source and build folders do not reach the binaries (__FILE__, debug
#   information), and the Windows linker writes no time stamp into the PE
#   header.
option(PG_REPRODUCIBLE "Build the same bytes in any folder, at any time (release builds)" OFF)
if(NOT PG_REPRODUCIBLE)
  return()
endif()

add_compile_options("-ffile-prefix-map=${PROJECT_SOURCE_DIR}=." "-ffile-prefix-map=${CMAKE_BINARY_DIR}=.")
if(MINGW)
  add_link_options(LINKER:--no-insert-timestamp)
endif()
