# One static library per source folder. Platform files carry a suffix that
# names the platform they serve (tests too: foo_posix_test.cpp runs on Linux
# only, foo_win32_test.cpp on Windows only); only the target platform's build.
# The web platform (WebAssembly in a browser) has files of its own (_web) and
# takes the POSIX files that emscripten's C library serves as on Linux (the
# package file, local time, the standard streams); the serial port and the
# stack trace are its own, and tests that need a pseudo-terminal or a child
# process (_posix_test) stay out, and so does the package writer's command
# line test, which redirects the standard streams (emscripten's file system
# under node cannot).
if(WIN32)
  set(PG_PLATFORM_EXCLUDE "_(posix|linux|openssl|web)(_test)?\\.cpp$")
elseif(EMSCRIPTEN)
  set(PG_PLATFORM_EXCLUDE "_(win32|bcrypt|linux|openssl)(_test)?\\.cpp$|/(serial|stack_trace|read_file)_posix\\.cpp$|_posix_test\\.cpp$|/make_package_test\\.cpp$")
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
endfunction()
