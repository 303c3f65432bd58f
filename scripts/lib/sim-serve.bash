# Sourced by the scripts that program the simulated target over a
# pseudo-terminal (scripts/demo, scripts/valgrind, the Windows COM-port lane).
#
#   sim_serve PROGRAMMER_SIM OUTPUT [serve options...]
#
# Starts "PROGRAMMER_SIM serve" in the background with its standard output in
# OUTPUT (its standard error stays the caller's) and waits for its "pty: "
# line, which it prints together with its "link: " line once both exist. Sets
# sim_pid and sim_pty (the pseudo-terminal's path). Returns 1 when the target
# ends first or has not printed the line after 10 s.
sim_serve() {
  local sim=$1 output=$2
  shift 2
  "$sim" serve "$@" >"$output" &
  sim_pid=$!
  sim_pty=""
  local _
  for _ in $(seq 200); do
    sim_pty=$(sed -n 's/^pty: //p' "$output")
    [ -n "$sim_pty" ] && return 0
    kill -0 "$sim_pid" 2>/dev/null || break
    sleep 0.05
  done
  # The target may have printed the line just before it ended.
  sim_pty=$(sed -n 's/^pty: //p' "$output")
  [ -n "$sim_pty" ]
}
