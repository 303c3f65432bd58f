# Cross build for 64-bit Windows with Debian's mingw-w64 (posix-threads variant:
# GoogleTest needs std::mutex, which the win32-threads variant lacks).
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PG_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PG_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PG_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${PG_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${PG_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything linked in, so that the executables need no DLL beyond the
# system's own: the GCC runtime, the C++ library, winpthread and zlib.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(ZLIB_USE_STATIC_LIBS ON)

# nlohmann/json is header-only: the host's headers serve the cross build too,
# through a config that does not add the host's /usr/include.
if(NOT DEFINED nlohmann_json_DIR)
  set(nlohmann_json_DIR ${CMAKE_CURRENT_LIST_DIR}/cross-nlohmann_json CACHE PATH "nlohmann/json for the cross build")
endif()

# Debug information in DWARF 4, which Wine's debug helper reads, so that stack
# traces name their functions there.
# (The toolchain file is read more than once: set, not append.)
set(CMAKE_CXX_FLAGS_DEBUG_INIT "-gdwarf-4")
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO_INIT "-gdwarf-4")

# CTest and test discovery run the Windows executables under Wine.
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(PG_WINE wine)
  if(PG_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${PG_WINE} CACHE STRING "Runs the Windows executables")
  endif()
endif()
