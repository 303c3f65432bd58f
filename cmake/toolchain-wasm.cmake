# WebAssembly build with Debian's emscripten (clang 14, libc++ 13): the core
# for the web page (web/) and its tests under node.
#   cmake -S . -B build-web -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-wasm.cmake \
#         -DPG_ZLIB_SOURCE_DIR=<zlib's sources>            (scripts/build-web does this)
set(PG_EMSCRIPTEN_ROOT /usr/share/emscripten CACHE PATH "emscripten's installation")
include(${PG_EMSCRIPTEN_ROOT}/cmake/Modules/Platform/Emscripten.cmake)

# CTest and test discovery run the test programs with node. Loading a
# generated module from a file needs node's fetch off (node 18 and newer).
find_program(PG_NODE NAMES node nodejs REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${PG_NODE};--no-experimental-fetch" CACHE STRING "Runs the WebAssembly programs" FORCE)

# nlohmann/json is header-only: the host's headers serve, without the host's /usr/include.
if(NOT DEFINED nlohmann_json_DIR)
  set(nlohmann_json_DIR ${CMAKE_CURRENT_LIST_DIR}/cross-nlohmann_json CACHE PATH "nlohmann/json for the cross build")
endif()
