# Included by CTest for each GoogleTest program once its tests are listed
# (pg_test_area in cmake/Modules.cmake): pg_program names the program,
# pg_program_tests holds its tests.
#
# A test that spends its time waiting out a bound the tool keeps (a silent
# target's 5-second reply bound, a read's deadline) holds no core while it
# waits. Such tests get the label `waiting` and the resource `waits`; every
# other test the resource `cores`. scripts/lib/lane-ctest.bash gives CTest
# as many `cores` as the lane has jobs and more `waits` beside them, so the
# waiting tests run next to the ones that compute, and start first (COST),
# since they are the longest. Without a resource file CTest ignores both.
#
# Each entry: a program, then a regular expression of its waiting tests.
set(pg_waiting_tests
  # The fault matrix's silent target: each row waits out one or four reply
  # bounds (5 or 20 s).
  test_robustness "_silence$"
  # A silent line read through its bound; a silent candidate passed over
  # after its bound.
  test_link "^(ConnectionPty\\.SilenceShorterThanTheBoundIsWaitedThroughAndLongerSilenceEndsTheRead|AutoConnectPty\\.ASilentCandidateIsPassedOverWithinTheBound)$"
  # A write, a read and a drain that the port never lets end, each held to
  # its deadline or stall limit.
  test_platform "^(SerialPosix\\.(AWriteThatCannotProgressIsBounded|ReadWaitsAcrossQuietCyclesAndStopsAtTheDeadline)|SerialFaults\\.ADrainThatNeverEndsIsReleasedAtTheStallLimit)$"
  # Pipes whose writer comes late or never: the reader's writer wait.
  test_package "^FileReader\\.(APipeIsReadToItsEndWhenItsWriterComes|AFifoThatNoProcessOpensForWritingFailsAfterTheWriterWait)$"
)

set(pg_waiting_pattern "")
list(LENGTH pg_waiting_tests pg_entries)
math(EXPR pg_last "${pg_entries} - 1")
foreach(pg_index RANGE 0 ${pg_last} 2)
  list(GET pg_waiting_tests ${pg_index} pg_entry_program)
  if(pg_entry_program STREQUAL pg_program)
    math(EXPR pg_pattern_index "${pg_index} + 1")
    list(GET pg_waiting_tests ${pg_pattern_index} pg_waiting_pattern)
  endif()
endforeach()

foreach(pg_test IN LISTS pg_program_tests)
  if(NOT pg_waiting_pattern STREQUAL "" AND pg_test MATCHES "${pg_waiting_pattern}")
    set_tests_properties("${pg_test}" PROPERTIES LABELS waiting RESOURCE_GROUPS "waits:1" COST 1000)
  else()
    set_tests_properties("${pg_test}" PROPERTIES RESOURCE_GROUPS "cores:1")
  endif()
endforeach()
