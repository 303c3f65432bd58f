# One static library per source folder. Platform files carry a suffix that
# names the platforms they serve (tests too: foo_posix_test.cpp runs on Linux
# only, foo_win32_test.cpp on Windows only); a build takes the files without
# a suffix and those of its own platform:
#   _posix, _linux, _openssl   Linux (a real POSIX system)
#   _unix                      Linux and the browser, whose C library serves these calls alike
#   _native                    Linux and Windows, not the browser
#   _win32, _bcrypt            Windows
#   _web                       the browser (WebAssembly)
if(WIN32)
  set(PG_PLATFORM_EXCLUDE "_(posix|unix|linux|openssl|web)(_test)?\\.cpp$")
elseif(EMSCRIPTEN)
  set(PG_PLATFORM_EXCLUDE "_(posix|linux|openssl|native|win32|bcrypt)(_test)?\\.cpp$")
else()
  set(PG_PLATFORM_EXCLUDE "_(win32|bcrypt|web)(_test)?\\.cpp$")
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
  if(EMSCRIPTEN)
    # Under node: the real file system, and the test program's exit status.
    # One CTest test per program: each start of node and the module costs
    # most of a second, which hundreds of single-test runs would multiply.
    target_link_options(test_${area} PRIVATE -sNODERAWFS=1 -sEXIT_RUNTIME=1)
    # A program that stops early (node ends when nothing is left to wait for)
    # ends with status 0: only GoogleTest's summary counts as a pass.
    add_test(NAME test_${area} COMMAND test_${area})
    set_tests_properties(test_${area} PROPERTIES TIMEOUT 600
                         PASS_REGULAR_EXPRESSION "\\[  PASSED  \\] [0-9]+ test"
                         FAIL_REGULAR_EXPRESSION "\\[  FAILED  \\]")
    return()
  endif()
  gtest_discover_tests(test_${area} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                       PROPERTIES TIMEOUT 300)
  # Once CTest has listed the program's tests (the include above),
  # tests/waiting.cmake marks those that only wait.
  set(waiting_include ${CMAKE_CURRENT_BINARY_DIR}/test_${area}_waiting.cmake)
  file(WRITE ${waiting_include}
       "set(pg_program test_${area})\n"
       "set(pg_program_tests \"\${test_${area}_TESTS}\")\n"
       "include(\"${PROJECT_SOURCE_DIR}/tests/waiting.cmake\")\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${waiting_include})
endfunction()
