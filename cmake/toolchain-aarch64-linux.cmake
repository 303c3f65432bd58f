# Cross build for 64-bit ARM Linux with Debian's cross toolchain, against the
# arm64 libraries of the build machine's multiarch (dpkg --add-architecture
# arm64; zlib1g-dev:arm64, libssl-dev:arm64, libgtest-dev:arm64, ...).
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-aarch64-linux.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(PG_ARM64_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${PG_ARM64_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${PG_ARM64_TRIPLE}-g++)
# Multiarch: the libraries live under /usr/lib/aarch64-linux-gnu and the
# headers under /usr/include, so the root stays /; this picks the arm64
# library directory over the build machine's.
set(CMAKE_LIBRARY_ARCHITECTURE ${PG_ARM64_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# FindOpenSSL asks pkg-config first, which would answer with the build
# machine's libcrypto.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${PG_ARM64_TRIPLE}/pkgconfig:/usr/share/pkgconfig)

# CTest and test discovery run the arm64 executables under user-mode
# emulation. `-L /` takes the guest's loader from the multiarch libc6:arm64,
# the same build as the libc it loads (the cross toolchain's own loader, a
# different build, hangs in pthread_create against it).
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(PG_QEMU_AARCH64 qemu-aarch64)
  if(PG_QEMU_AARCH64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${PG_QEMU_AARCH64} -L / CACHE STRING "Runs the arm64 executables")
  endif()
endif()
