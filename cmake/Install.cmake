# What `cmake --install` puts where.
#   component programmer      the users' install: Programmer, and on Linux its
#                             manual page, udev rule, README and reliability notes
#   component programmer-sim  the firmware engineers' tools: the simulated target
#                             and package writer (programmer-sim) and the front end
#                             with a given port (programmer-demo); installed only
#                             when asked for: --component programmer-sim
# On Windows the install is the zip's content: Programmer.exe, README.txt,
# LICENSE.txt and THIRD-PARTY-NOTICES.txt, side by side.
set(PG_PACKAGE_NAME programmer)
set(CMAKE_INSTALL_DOCDIR "share/doc/${PG_PACKAGE_NAME}" CACHE PATH "Documentation (DATAROOTDIR/doc/${PG_PACKAGE_NAME})")
include(GNUInstallDirs)

# The Debian package's maintainer, in its control file and changelog.
set(PG_MAINTAINER "Programmer developers <programmer-dev@example.com>" CACHE STRING
    "The Debian package's maintainer, Name <address> (scripts/release --maintainer)")

if(WIN32)
  install(TARGETS Programmer RUNTIME DESTINATION . COMPONENT programmer)
  # The licence and the notices of what the static executable holds.
  configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${CMAKE_BINARY_DIR}/packaging/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/THIRD-PARTY-NOTICES.txt
                 ${CMAKE_BINARY_DIR}/packaging/THIRD-PARTY-NOTICES.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/LICENSE.txt ${CMAKE_BINARY_DIR}/packaging/THIRD-PARTY-NOTICES.txt
          DESTINATION . COMPONENT programmer)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/README.txt
                 ${CMAKE_BINARY_DIR}/packaging/README.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/README.txt DESTINATION . COMPONENT programmer)
  return()
endif()

install(TARGETS Programmer RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programmer)

# Not LIBDIR: udev reads its rules from lib/udev/rules.d, never a multiarch folder.
set(PG_UDEV_RULES_DIR "lib/udev/rules.d" CACHE PATH "udev rules folder, below the install prefix")
install(FILES ${PROJECT_SOURCE_DIR}/packaging/udev/70-programmer-target.rules
        DESTINATION ${PG_UDEV_RULES_DIR} COMPONENT programmer)

# The manual page and the changelog go in compressed the way Debian wants
# them: gzip at its best, without a name or time stamp in the header.
find_program(PG_GZIP gzip REQUIRED)
set(pg_doc_out ${CMAKE_BINARY_DIR}/packaging/doc)
configure_file(${PROJECT_SOURCE_DIR}/docs/Programmer.1 ${pg_doc_out}/Programmer.1 @ONLY)
# The changelog's top entry carries the package's version and maintainer.
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog ${pg_doc_out}/changelog @ONLY)
add_custom_command(
  OUTPUT ${pg_doc_out}/Programmer.1.gz ${pg_doc_out}/changelog.gz
  COMMAND ${PG_GZIP} -9nkf Programmer.1 changelog
  DEPENDS ${pg_doc_out}/Programmer.1 ${pg_doc_out}/changelog
  WORKING_DIRECTORY ${pg_doc_out}
  COMMENT "Compressing the manual page and the changelog"
  VERBATIM)
add_custom_target(pg_compressed_docs ALL DEPENDS ${pg_doc_out}/Programmer.1.gz ${pg_doc_out}/changelog.gz)

install(FILES ${pg_doc_out}/Programmer.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT programmer)
install(FILES ${PROJECT_SOURCE_DIR}/README.md
              ${PROJECT_SOURCE_DIR}/docs/reliability.md
              ${PROJECT_SOURCE_DIR}/packaging/debian/copyright
              ${pg_doc_out}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT programmer)

install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME ${PG_PACKAGE_NAME} COMPONENT programmer)

if(TARGET programmer-sim)
  install(TARGETS programmer-sim programmer-demo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
          COMPONENT programmer-sim EXCLUDE_FROM_ALL)
endif()
