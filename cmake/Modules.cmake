# One static library per source folder. Platform files carry a suffix that
# names the platform they serve (tests too: foo_posix_test.cpp runs on Linux
# only, foo_win32_test.cpp on Windows only); only the target platform's build.
if(WIN32)
  set(PG_PLATFORM_EXCLUDE "_(posix|linux|openssl)(_test)?\\.cpp$")
else()
  set(PG_PLATFORM_EXCLUDE "_(win32|bcrypt)(_test)?\\.cpp$")
endif()

function(pg_module name)
  cmake_parse_arguments(ARG "" "" "DEPS;LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "${PG_PLATFORM_EXCLUDE}")
  if(sources)
    add_library(pg_${name} STATIC ${sources})
    target_include_directories(pg_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(pg_${name} PUBLIC ${ARG_DEPS} ${ARG_LIBS})
  else()
    add_library(pg_${name} INTERFACE)
    target_include_directories(pg_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(pg_${name} INTERFACE ${ARG_DEPS} ${ARG_LIBS})
  endif()
endfunction()

# One GoogleTest executable per test folder: tests/<area>/*_test.cpp -> test_<area>.
function(pg_test_area area)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${area}/*_test.cpp)
  list(FILTER sources EXCLUDE REGEX "${PG_PLATFORM_EXCLUDE}")
  if(NOT sources)
    return()
  endif()
  add_executable(test_${area} ${sources})
  target_link_libraries(test_${area} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(test_${area} PRIVATE
    PG_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
    PG_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  gtest_discover_tests(test_${area} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                       PROPERTIES TIMEOUT 300)
endfunction()
