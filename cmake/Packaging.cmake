# Release packages with CPack, from a Release build (scripts/release):
#   Linux    a Debian package of the component programmer:
#            <package>_<version>_<arch>.deb, <arch> the target's (arm64 from
#            the aarch64 cross build)
#   Windows  a zip of Programmer.exe, README.txt and the licence notices:
#            <package>-<version>-windows-x64.zip
# Both carry PG_VERSION (cmake/Version.cmake).
set(CPACK_PACKAGE_NAME ${PG_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PG_VERSION})
set(CPACK_PACKAGE_VENDOR "The Programmer authors")
set(CPACK_PACKAGE_CONTACT "${PG_MAINTAINER}")
set(pg_summary "writes firmware into an audio amplifier over USB serial")
set(pg_description
    "Programmer writes new application firmware into the microcontroller of an
audio amplifier over the product's USB virtual serial port, and verifies it.
It checks the firmware package and that the amplifier is the product the
package is made for, and re-writes a row that fails verification.
.
This package also holds a udev rule that gives the user at the seat and the
dialout group access to the amplifier's serial port, and keeps ModemManager
from probing it.")
set(CPACK_STRIP_FILES ON)
# Only the users' component, whatever else has install rules.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};programmer;/")
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/packages)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "${PG_PACKAGE_NAME}-${PG_VERSION}-windows-x64")
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_VERSION ${PG_VERSION})
  # The summary line, then the long description. (Given as CPack's summary,
  # the summary would stand twice.)
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${pg_summary}\n${pg_description}")
  set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # CPack names the build machine's architecture (dpkg --print-architecture);
  # a cross build's package is for the target's.
  if(CMAKE_CROSSCOMPILING AND NOT DEFINED CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
      set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
    elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
      set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
    else()
      message(WARNING "no Debian architecture known for the processor ${CMAKE_SYSTEM_PROCESSOR}: "
                      "a package would be marked for this machine's (set CPACK_DEBIAN_PACKAGE_ARCHITECTURE)")
    endif()
  endif()
  # dpkg-shlibdeps finds a cross build's libraries in the target's multiarch
  # folders (ld.so.conf.d of libc6:<arch>) and reads their symbols files.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
      ${PROJECT_SOURCE_DIR}/packaging/debian/postinst
      ${PROJECT_SOURCE_DIR}/packaging/debian/postrm)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  # Folders as Debian has them, whatever the umask of the build.
  set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
      OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endif()

include(CPack)
