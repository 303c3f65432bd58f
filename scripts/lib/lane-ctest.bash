# Sourced by the lanes that run a suite with CTest (scripts/test and
# scripts/test-arm64).
#
#   lane_ctest TEST_PRESET CORES [ctest options...]
#
# Runs the suite with at most CORES tests that compute at a time, and beside
# them up to PG_WAITING_JOBS (default 3 per job of PG_JOBS, else per core)
# tests labelled `waiting`: those that spend their time waiting out a bound
# (a silent device's reply bound, a deadline) and hold no core while they
# wait. tests/waiting.cmake
# names them and gives them the `waits` resource, every other test the
# `cores` one; the resource file written here has CORES and PG_WAITING_JOBS
# slots of them. Without that file (a plain `ctest --preset X -jN`) CTest
# ignores the resources and runs N tests of any kind.
lane_ctest() {
  local preset=$1 cores=$2
  shift 2
  local waits=${PG_WAITING_JOBS:-$((3 * ${PG_JOBS:-$(nproc)}))}
  local resource_file
  resource_file=$(mktemp --suffix=.json)
  printf '{"version": {"major": 1, "minor": 0}, "local": [{"cores": [{"id": "0", "slots": %d}], "waits": [{"id": "0", "slots": %d}]}]}\n' \
    "$cores" "$waits" >"$resource_file"
  local status=0
  ctest --preset "$preset" -j"$((cores + waits))" --resource-spec-file "$resource_file" "$@" || status=$?
  rm -f "$resource_file"
  return "$status"
}
