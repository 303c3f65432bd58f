# Configures the probe project with profiles that break one rule each and
# checks that the configure stops with the message naming the file, the field
# and the rule. Two good profiles come first, so that a probe that fails for
# another reason shows.
#
#   cmake -D PG_SOURCE_DIR=<repository> -D WORK_DIR=<scratch folder> -P bad_profiles.cmake

cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
set(reference_file "${PG_SOURCE_DIR}/profiles/reference.json")
file(READ "${reference_file}" reference)
string(JSON first_digest GET "${reference}" dspDigests 1 0)
set(failures "")

function(configure_probe profile out_rc out_text)
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -S "${PG_SOURCE_DIR}/tests/profile/probe" -B "${WORK_DIR}/probe"
            "-DPG_SOURCE_DIR=${PG_SOURCE_DIR}" "-DPG_TARGET_PROFILE=${profile}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  # CMake wraps long messages; the checks compare the words.
  string(REGEX REPLACE "[ \n]+" " " text "${out} ${err}")
  set(${out_rc} "${rc}" PARENT_SCOPE)
  set(${out_text} "${text}" PARENT_SCOPE)
endfunction()

# A good profile configures; `reference` is the PG_PROFILE_IS_REFERENCE expected.
function(expect_good name profile reference)
  configure_probe("${profile}" rc text)
  string(FIND "${text}" "PG_PROFILE_IS_REFERENCE=${reference}" at)
  if(NOT rc EQUAL 0 OR at EQUAL -1)
    message("FAIL ${name}: exit ${rc}\n${text}")
    set(failures "${failures};${name}" PARENT_SCOPE)
  else()
    message("ok   ${name}")
  endif()
endfunction()

# The profile text `json` must stop the configure with the message that names
# the file, then the field and the rule (the arguments after `json`).
function(expect_bad name json)
  set(profile "${WORK_DIR}/${name}.json")
  file(WRITE "${profile}" "${json}")
  configure_probe("${profile}" rc text)
  list(JOIN ARGN ": " what)
  set(expected "Target profile ${profile}: ${what}")
  string(FIND "${text}" "${expected}" at)
  if(rc EQUAL 0 OR at EQUAL -1)
    message("FAIL ${name}: exit ${rc}, expected \"${expected}\" in:\n${text}")
    set(failures "${failures};${name}" PARENT_SCOPE)
  else()
    message("ok   ${name}")
  endif()
endfunction()

expect_good(reference-profile "${reference_file}" ON)
expect_good(test-profile "${PG_SOURCE_DIR}/tests/profile/test_profile.json" OFF)

# Each case is the reference profile with one change.
string(JSON j SET "${reference}" finishGuard "\"7E3A91C\"")
expect_bad(guard-of-7 "${j}" finishGuard "must be exactly 8 characters, not 7")
string(JSON j SET "${reference}" finishGuard "\"7E3A91C50\"")
expect_bad(guard-of-9 "${j}" finishGuard "must be exactly 8 characters, not 9")
string(JSON j SET "${reference}" finishGuard "\"7E3A#1C5\"")
expect_bad(guard-with-hash "${j}" finishGuard "must not contain '#', which ends the finish command")
string(JSON j SET "${reference}" finishGuard "\"7E3A91C\\t\"")
expect_bad(guard-with-tab "${j}" finishGuard "must hold printable ASCII characters only")
string(JSON j SET "${reference}" finishGuard "12345678")
expect_bad(guard-a-number "${j}" finishGuard "must be a text of 8 characters")
string(JSON j REMOVE "${reference}" finishGuard)
expect_bad(guard-missing "${j}" finishGuard "missing (the finish command's guard, 8 characters)")

string(TOUPPER "${first_digest}" upper)
string(JSON j SET "${reference}" dspDigests 1 0 "\"${upper}\"")
expect_bad(digest-upper-case "${j}" "dspDigests.1[0]" "must be 64 lower-case hexadecimal characters")
string(SUBSTRING "${first_digest}" 1 63 short)
string(JSON j SET "${reference}" dspDigests 2 1 "\"${short}\"")
expect_bad(digest-of-63 "${j}" "dspDigests.2[1]" "must be 64 lower-case hexadecimal characters, not 63")
string(JSON j SET "${reference}" dspDigests 3 0 "7")
expect_bad(digest-a-number "${j}" "dspDigests.3[0]" "must be 64 lower-case hexadecimal characters")
string(JSON j SET "${reference}" dspDigests 4 0 "\"${first_digest}\"")
expect_bad(digest-in-two-groups "${j}" "dspDigests.4[0]" "the same digest as dspDigests.1[0] (a digest may appear only once)")
string(JSON second GET "${reference}" dspDigests 2 0)
string(JSON j SET "${reference}" dspDigests 2 1 "\"${second}\"")
expect_bad(digest-twice-in-a-group "${j}" "dspDigests.2[1]" "the same digest as dspDigests.2[0] (a digest may appear only once)")
string(JSON j SET "${reference}" dspDigests 6 0
       "\"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855\"")
expect_bad(digest-of-empty-image "${j}" "dspDigests.6[0]" "is the digest of an empty DSP image, which must identify nothing")

string(JSON j SET "${reference}" dspDigests 5 "[]")
expect_bad(empty-group "${j}" "dspDigests.5" "must list at least one digest")
string(JSON j REMOVE "${reference}" dspDigests 6)
expect_bad(group-missing "${j}" "dspDigests.6" "missing (every group 1 to 6 lists its digests)")
string(JSON j SET "${reference}" dspDigests 3 "\"${first_digest}\"")
expect_bad(group-not-a-list "${j}" "dspDigests.3" "must be a list of digests")
string(JSON j SET "${reference}" dspDigests 7 "[]")
expect_bad(group-unknown "${j}" "dspDigests.7" "no such group (the groups are \"1\" to \"6\")")
string(JSON j REMOVE "${reference}" dspDigests)
expect_bad(digests-missing "${j}" "dspDigests" "missing (the expected DSP digests of groups 1 to 6)")
string(JSON j SET "${reference}" finishGaurd "\"7E3A91C5\"")
expect_bad(field-unknown "${j}" finishGaurd "unknown field (a profile holds finishGuard and dspDigests)")
expect_bad(not-json "{\"finishGuard\": " "not valid JSON")

if(failures)
  message(FATAL_ERROR "bad profiles not refused as expected:${failures}")
endif()
