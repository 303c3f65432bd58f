# Programmer.exe's version resource (made with windres), and the small tool
# with which the release lane reads it back under Wine. Included after
# app/, so that the Programmer target exists.
if(NOT WIN32)
  return()
endif()
enable_language(RC)

configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/version.rc.in
               ${CMAKE_BINARY_DIR}/packaging/version.rc @ONLY)
target_sources(Programmer PRIVATE ${CMAKE_BINARY_DIR}/packaging/version.rc)

add_executable(pg-version-info EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/packaging/windows/version_info.cpp)
target_link_libraries(pg-version-info PRIVATE version)
