# The version that a user or a support person looks for: in the Debian
# package's version, the Windows zip's name and Programmer.exe's version
# resource. The tool's own output never shows it.
#
#   PG_VERSION        the full version: project() version, then "+" and the
#                     dot-separated marks below, e.g. 1.0.0+reference or
#                     1.0.0+reference.git3.g1a2b3c4.dirty (a valid Debian
#                     version, semantic-version build metadata and file name)
#   PG_VERSION_BUILD  commits since the release tag (0 without git or at the tag),
#                     the fourth number of the Windows file version
#
# Marks:
#   reference   the build uses the reference target profile; before a build
#               can choose its profile, every build is a reference build.
#   gitN.gHASH  the source is a git checkout that is not exactly the tag
#               v<version>: N commits after that tag (or in all, without
#               the tag) and the commit's short hash;
#   dirty       ... and it has uncommitted changes.
# The git marks are read when CMake configures; scripts/release configures
# afresh. They come from the git work tree PG_GIT_WORK_TREE (default: the
# source tree); scripts/release builds an export without .git and names the
# repository it came from. A source tree without git gets no git marks.

if(NOT DEFINED PG_PROFILE_IS_REFERENCE)
  set(PG_PROFILE_IS_REFERENCE ON)
endif()

set(pg_version_marks "")
if(PG_PROFILE_IS_REFERENCE)
  list(APPEND pg_version_marks reference)
endif()

set(PG_GIT_WORK_TREE "${PROJECT_SOURCE_DIR}" CACHE PATH "The git work tree whose state marks the version")
set(PG_VERSION_BUILD 0)
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS "${PG_GIT_WORK_TREE}/.git")
  execute_process(
    COMMAND ${GIT_EXECUTABLE} describe --tags --long --dirty --abbrev=7 --match "v${PROJECT_VERSION}"
    WORKING_DIRECTORY ${PG_GIT_WORK_TREE}
    OUTPUT_VARIABLE pg_describe RESULT_VARIABLE pg_describe_failed
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT pg_describe_failed AND pg_describe MATCHES "-([0-9]+)-g([0-9a-f]+)(-dirty)?$")
    set(pg_commits ${CMAKE_MATCH_1})
    set(pg_hash ${CMAKE_MATCH_2})
    set(pg_dirty "${CMAKE_MATCH_3}")
  else()
    # No tag for this version: count every commit.
    execute_process(
      COMMAND ${GIT_EXECUTABLE} describe --always --dirty --abbrev=7
      WORKING_DIRECTORY ${PG_GIT_WORK_TREE}
      OUTPUT_VARIABLE pg_describe RESULT_VARIABLE pg_describe_failed
      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    execute_process(
      COMMAND ${GIT_EXECUTABLE} rev-list --count HEAD
      WORKING_DIRECTORY ${PG_GIT_WORK_TREE}
      OUTPUT_VARIABLE pg_commits RESULT_VARIABLE pg_count_failed
      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(pg_describe_failed OR pg_count_failed OR NOT pg_describe MATCHES "^([0-9a-f]+)(-dirty)?$")
      message(WARNING "git cannot describe the source tree: the version carries no git marks")
      set(pg_commits 0)
      set(pg_hash "")
      set(pg_dirty "")
    else()
      set(pg_hash ${CMAKE_MATCH_1})
      set(pg_dirty "${CMAKE_MATCH_2}")
    endif()
  endif()
  if(pg_hash AND (pg_commits GREATER 0 OR pg_dirty))
    list(APPEND pg_version_marks git${pg_commits} g${pg_hash})
    if(pg_dirty)
      list(APPEND pg_version_marks dirty)
    endif()
    set(PG_VERSION_BUILD ${pg_commits})
    if(PG_VERSION_BUILD GREATER 65535)
      set(PG_VERSION_BUILD 65535)
    endif()
  endif()
endif()

set(PG_VERSION ${PROJECT_VERSION})
if(pg_version_marks)
  list(JOIN pg_version_marks "." pg_version_marks)
  string(APPEND PG_VERSION "+${pg_version_marks}")
endif()
message(STATUS "Programmer version ${PG_VERSION}")
