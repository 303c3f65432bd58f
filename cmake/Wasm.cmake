# What the WebAssembly build needs besides the compiler (cmake/toolchain-wasm.cmake):
#   - tl::expected (Debian's libexpected-dev) for core/result.hpp: libc++ 13
#     has no <expected>; only its folder is exposed, not the host's /usr/include;
#   - zlib built from Debian's zlib sources (PG_ZLIB_SOURCE_DIR), since
#     emscripten's own zlib port downloads its sources;
#   - C++ exceptions in JavaScript (-fexceptions): Asyncify, which lets the
#     page's serial port and timers look like blocking calls to the core,
#     does not work with native WebAssembly exceptions in this binaryen.
enable_language(C)

set(pg_expected_headers /usr/include/tl)
if(NOT EXISTS ${pg_expected_headers}/expected.hpp)
  message(FATAL_ERROR "tl/expected.hpp not found in /usr/include (Debian package libexpected-dev)")
endif()
set(pg_wasm_include ${CMAKE_BINARY_DIR}/wasm-include)
file(MAKE_DIRECTORY ${pg_wasm_include})
file(CREATE_LINK ${pg_expected_headers} ${pg_wasm_include}/tl SYMBOLIC)
include_directories(SYSTEM ${pg_wasm_include})

add_compile_options(-fexceptions)
add_link_options(-fexceptions)

set(PG_ZLIB_SOURCE_DIR "" CACHE PATH "zlib's sources (scripts/build-web unpacks Debian's)")
if(NOT EXISTS "${PG_ZLIB_SOURCE_DIR}/inflate.c")
  message(FATAL_ERROR "zlib's sources not found in PG_ZLIB_SOURCE_DIR=\"${PG_ZLIB_SOURCE_DIR}\" (scripts/build-web fetches them)")
endif()
# Third-party code: built without the project's warnings.
get_directory_property(pg_saved_compile_options COMPILE_OPTIONS)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "-fexceptions")
set(pg_zlib_files adler32 compress crc32 deflate infback inffast inflate inftrees trees uncompr zutil)
list(TRANSFORM pg_zlib_files PREPEND ${PG_ZLIB_SOURCE_DIR}/)
list(TRANSFORM pg_zlib_files APPEND .c)
add_library(pg_zlib STATIC ${pg_zlib_files})
target_include_directories(pg_zlib SYSTEM PUBLIC ${PG_ZLIB_SOURCE_DIR})
if(PG_REPRODUCIBLE)
  target_compile_options(pg_zlib PRIVATE "-ffile-prefix-map=${PG_ZLIB_SOURCE_DIR}=zlib")
endif()
set_directory_properties(PROPERTIES COMPILE_OPTIONS "${pg_saved_compile_options}")
add_library(ZLIB::ZLIB ALIAS pg_zlib)

# Every program: memory that grows with the package, and the blocking calls
# of the web platform (serial port, pauses, digest) through Asyncify. The
# stack that Asyncify saves holds the whole chain of calls from the front end
# down to a serial read.
add_link_options(-sALLOW_MEMORY_GROWTH=1 -sASYNCIFY=1 -sASYNCIFY_STACK_SIZE=65536)
