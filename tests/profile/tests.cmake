# Tests of the target profile, included from tests/CMakeLists.txt.

# Configure-time checks of bad profiles (CMake runs on the build machine).
if(NOT CMAKE_CROSSCOMPILING)
  add_test(NAME TargetProfile.BadProfilesStopTheConfigure
           COMMAND ${CMAKE_COMMAND} -D PG_SOURCE_DIR=${PROJECT_SOURCE_DIR}
                   -D WORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/bad-profiles
                   -P ${CMAKE_CURRENT_LIST_DIR}/bad_profiles.cmake)
  # It configures one probe project after another: a test that computes
  # (tests/waiting.cmake).
  set_tests_properties(TargetProfile.BadProfilesStopTheConfigure PROPERTIES RESOURCE_GROUPS "cores:1")
endif()

# The target layer's tests check the compiled-in values against the file.
target_compile_definitions(test_target PRIVATE PG_TARGET_PROFILE_FILE="${PG_TARGET_PROFILE_FILE}")

# test_profile links a second, test-only profile in place of the configured
# one, so it proves what a build with another profile does without a second
# build tree: only the profile's generated source is compiled again. It runs
# where the simulator reads profiles (OpenSSL, like programmer-sim).
if(NOT WIN32 AND NOT EMSCRIPTEN)
  pg_target_profile_library(pg_target_profile_test ${CMAKE_CURRENT_LIST_DIR}/test_profile.json)
  pg_test_area(profile DEPS pg_test_support programmer_lib programmer_sim)
  set_target_properties(test_profile PROPERTIES PG_TARGET_PROFILE_LIBRARY pg_target_profile_test)
  target_compile_definitions(test_profile PRIVATE
    PG_TEST_PROFILE="${CMAKE_CURRENT_LIST_DIR}/test_profile.json"
    PG_REFERENCE_PROFILE="${PG_REFERENCE_PROFILE}")
endif()
