# The target profile: the finish command's guard and the expected digests of
# the DSP images, by product group, read from a JSON file at configure time and
# compiled into the tool:
#
#   {"finishGuard": "7E3A91C5", "dspDigests": {"1": ["<64 hex>", ...], ..., "6": [...]}}
#
# Included by the project, it reads PG_TARGET_PROFILE (default: the reference
# profile of the repository, the simulator's values), stops the configure on a
# broken profile, sets PG_PROFILE_IS_REFERENCE and builds the library
# pg_target_profile from it. pg_target_profile_library() builds the same from
# any other profile; an executable links another profile's library by naming it
# in its PG_TARGET_PROFILE_LIBRARY property (see PG_TARGET_PROFILE_LINK).
#
# Run as a script it checks one profile without configuring anything:
#
#   cmake -D PROFILE=my-profile.json -P cmake/TargetProfile.cmake

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()

cmake_path(SET pg_profile_source_dir NORMALIZE "${CMAKE_CURRENT_LIST_DIR}/..")
string(REGEX REPLACE "/$" "" pg_profile_source_dir "${pg_profile_source_dir}")
set(PG_REFERENCE_PROFILE "${pg_profile_source_dir}/profiles/reference.json")

set(pg_profile_groups 1 2 3 4 5 6)

function(pg_profile_fail file field rule)
  message(FATAL_ERROR "Target profile ${file}: ${field}: ${rule}")
endfunction()

# Stops the configure unless the member at the JSON path (the arguments after
# `type_rule`) is there and of the type (OBJECT, ARRAY, STRING, ...).
function(pg_profile_require file json field type missing_rule type_rule)
  string(JSON actual ERROR_VARIABLE missing TYPE "${json}" ${ARGN})
  if(missing)
    pg_profile_fail("${file}" "${field}" "${missing_rule}")
  endif()
  if(NOT actual STREQUAL type)
    pg_profile_fail("${file}" "${field}" "${type_rule}")
  endif()
endfunction()

# Sets `out` to the keys of the JSON object at the path (the arguments after `out`).
function(pg_json_keys json out)
  string(JSON count LENGTH "${json}" ${ARGN})
  set(keys "")
  if(count GREATER 0)
    math(EXPR last "${count} - 1")
    foreach(i RANGE ${last})
      string(JSON key MEMBER "${json}" ${ARGN} ${i})
      list(APPEND keys "${key}")
    endforeach()
  endif()
  set(${out} "${keys}" PARENT_SCOPE)
endfunction()

# Reads and checks the profile `file`. Sets <prefix>_GUARD and
# <prefix>_GROUP_1 to <prefix>_GROUP_6 (lists of digests) in the caller.
function(pg_read_target_profile file prefix)
  if(NOT EXISTS "${file}" OR IS_DIRECTORY "${file}")
    message(FATAL_ERROR "Target profile ${file}: no such file")
  endif()
  file(READ "${file}" json)
  string(JSON top_type ERROR_VARIABLE json_error TYPE "${json}")
  if(json_error)
    message(FATAL_ERROR "Target profile ${file}: not valid JSON (${json_error})")
  endif()
  if(NOT top_type STREQUAL "OBJECT")
    message(FATAL_ERROR "Target profile ${file}: must be a JSON object with finishGuard and dspDigests")
  endif()
  pg_json_keys("${json}" keys)
  foreach(key IN LISTS keys)
    if(NOT key MATCHES "^(finishGuard|dspDigests)$")
      pg_profile_fail("${file}" "${key}" "unknown field (a profile holds finishGuard and dspDigests)")
    endif()
  endforeach()

  # The guard is sent as "Q" + guard + "#", so it cannot hold the '#' that ends
  # the command.
  pg_profile_require("${file}" "${json}" finishGuard STRING "missing (the finish command's guard, 8 characters)"
                     "must be a text of 8 characters" finishGuard)
  string(JSON guard GET "${json}" finishGuard)
  string(LENGTH "${guard}" guard_length)
  if(NOT guard_length EQUAL 8)
    pg_profile_fail("${file}" "finishGuard" "must be exactly 8 characters, not ${guard_length}")
  endif()
  if(NOT guard MATCHES "^[ -~]+$")
    pg_profile_fail("${file}" "finishGuard" "must hold printable ASCII characters only")
  endif()
  string(FIND "${guard}" "#" hash_at)
  if(NOT hash_at EQUAL -1)
    pg_profile_fail("${file}" "finishGuard" "must not contain '#', which ends the finish command")
  endif()

  pg_profile_require("${file}" "${json}" dspDigests OBJECT "missing (the expected DSP digests of groups 1 to 6)"
                     "must be an object whose keys are the groups \"1\" to \"6\"" dspDigests)
  pg_json_keys("${json}" keys dspDigests)
  foreach(key IN LISTS keys)
    if(NOT key IN_LIST pg_profile_groups)
      pg_profile_fail("${file}" "dspDigests.${key}" "no such group (the groups are \"1\" to \"6\")")
    endif()
  endforeach()

  # SHA-256 of no bytes: the tool hashes an empty image when the DSP reports
  # no sizes, and such a target must stay unidentified.
  set(empty_image_digest "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855")
  set(seen_digests "")
  set(seen_fields "")
  foreach(group IN LISTS pg_profile_groups)
    set(field "dspDigests.${group}")
    pg_profile_require("${file}" "${json}" "${field}" ARRAY "missing (every group 1 to 6 lists its digests)"
                       "must be a list of digests" dspDigests ${group})
    string(JSON count LENGTH "${json}" dspDigests ${group})
    if(count EQUAL 0)
      pg_profile_fail("${file}" "${field}" "must list at least one digest")
    endif()
    set(digests "")
    math(EXPR last "${count} - 1")
    foreach(i RANGE ${last})
      set(at "${field}[${i}]")
      string(JSON digest_type TYPE "${json}" dspDigests ${group} ${i})
      set(digest "")
      if(digest_type STREQUAL "STRING")
        string(JSON digest GET "${json}" dspDigests ${group} ${i})
      endif()
      if(NOT digest MATCHES "^[0-9a-f]+$")
        pg_profile_fail("${file}" "${at}" "must be 64 lower-case hexadecimal characters")
      endif()
      string(LENGTH "${digest}" digest_length)
      if(NOT digest_length EQUAL 64)
        pg_profile_fail("${file}" "${at}" "must be 64 lower-case hexadecimal characters, not ${digest_length}")
      endif()
      if(digest STREQUAL empty_image_digest)
        pg_profile_fail("${file}" "${at}" "is the digest of an empty DSP image, which must identify nothing")
      endif()
      list(FIND seen_digests "${digest}" seen_at)
      if(NOT seen_at EQUAL -1)
        list(GET seen_fields ${seen_at} first_field)
        pg_profile_fail("${file}" "${at}" "the same digest as ${first_field} (a digest may appear only once)")
      endif()
      list(APPEND seen_digests "${digest}")
      list(APPEND seen_fields "${at}")
      list(APPEND digests "${digest}")
    endforeach()
    set(${prefix}_GROUP_${group} "${digests}" PARENT_SCOPE)
  endforeach()
  set(${prefix}_GUARD "${guard}" PARENT_SCOPE)
endfunction()

# Sets `out` to the reference profile's values that the profile read under
# `prefix` holds ("finishGuard", "dspDigests.1", ...), empty when it holds none.
function(pg_profile_reference_values prefix out)
  pg_read_target_profile("${PG_REFERENCE_PROFILE}" pg_reference)
  set(found "")
  if("${${prefix}_GUARD}" STREQUAL "${pg_reference_GUARD}")
    list(APPEND found "finishGuard")
  endif()
  set(reference_digests "")
  foreach(group IN LISTS pg_profile_groups)
    list(APPEND reference_digests ${pg_reference_GROUP_${group}})
  endforeach()
  foreach(group IN LISTS pg_profile_groups)
    foreach(digest IN LISTS ${prefix}_GROUP_${group})
      if(digest IN_LIST reference_digests)
        list(APPEND found "dspDigests.${group}")
        break()
      endif()
    endforeach()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT DEFINED PROFILE)
    message(FATAL_ERROR "usage: cmake -D PROFILE=<profile.json> -P ${CMAKE_CURRENT_LIST_FILE}")
  endif()
  pg_read_target_profile("${PROFILE}" checked)
  pg_profile_reference_values(checked reference_values)
  set(summary "")
  foreach(group IN LISTS pg_profile_groups)
    list(LENGTH checked_GROUP_${group} count)
    string(APPEND summary " ${group}:${count}")
  endforeach()
  message("Target profile ${PROFILE}: valid; digests per group${summary}")
  if(reference_values)
    list(JOIN reference_values ", " joined)
    message("It holds the simulator's reference values (${joined}): a build with it is marked as reference.")
  endif()
  return()
endif()

# A C++ string literal of `text` (printable ASCII).
function(pg_cxx_string_literal text out)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

# A static library `name` that defines the values of target/target_profile.hpp
# from the profile `file`.
function(pg_target_profile_library name file)
  pg_read_target_profile("${file}" profile)
  pg_cxx_string_literal("${profile_GUARD}" PG_PROFILE_GUARD_LITERAL)
  set(PG_PROFILE_GROUPS "")
  foreach(group IN LISTS pg_profile_groups)
    list(TRANSFORM profile_GROUP_${group} PREPEND "    \"" OUTPUT_VARIABLE lines)
    list(TRANSFORM lines APPEND "\",")
    list(JOIN lines "\n" lines)
    string(APPEND PG_PROFILE_GROUPS "constexpr std::string_view kGroup${group}[] = {\n${lines}\n};\n")
  endforeach()
  set(PG_PROFILE_FILE "${file}")
  set(source "${CMAKE_BINARY_DIR}/generated/${name}.cpp")
  configure_file("${pg_profile_source_dir}/src/target/target_profile.cpp.in" "${source}" @ONLY)
  add_library(${name} STATIC "${source}")
  target_include_directories(${name} PRIVATE "${pg_profile_source_dir}/src")
  set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}")
endfunction()

set(PG_TARGET_PROFILE "${PG_REFERENCE_PROFILE}" CACHE FILEPATH
    "Target profile (finish guard, expected DSP digests) compiled into the tool")
get_filename_component(PG_TARGET_PROFILE_FILE "${PG_TARGET_PROFILE}" ABSOLUTE BASE_DIR "${CMAKE_BINARY_DIR}")
pg_read_target_profile("${PG_TARGET_PROFILE_FILE}" pg_profile)
pg_profile_reference_values(pg_profile pg_profile_reference_fields)
# ON when the profile holds any of the simulator's values: such a build cannot
# serve a real amplifier in full, whatever else its profile holds.
if(pg_profile_reference_fields)
  set(PG_PROFILE_IS_REFERENCE ON)
  list(JOIN pg_profile_reference_fields ", " pg_joined)
  message(STATUS "Target profile: ${PG_TARGET_PROFILE_FILE} (the simulator's reference values: ${pg_joined})")
else()
  set(PG_PROFILE_IS_REFERENCE OFF)
  message(STATUS "Target profile: ${PG_TARGET_PROFILE_FILE}")
endif()

pg_target_profile_library(pg_target_profile "${PG_TARGET_PROFILE_FILE}")
# What the target layer links: the library named by the executable's
# PG_TARGET_PROFILE_LIBRARY property, else the configured profile's.
set(PG_TARGET_PROFILE_LINK
    "$<IF:$<BOOL:$<TARGET_PROPERTY:PG_TARGET_PROFILE_LIBRARY>>,$<TARGET_PROPERTY:PG_TARGET_PROFILE_LIBRARY>,pg_target_profile>")
