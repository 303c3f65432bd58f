#!/usr/bin/env bash
# Runs one Windows test under Wine against the simulated target on a COM port.
#
#   com_lane.sh --sim PROGRAMMER_SIM --com COMn [--registry] [--no-target | --link-to PATH]
#               [--serve-arg ARG]... [--transcript-has TEXT]... -- COMMAND...
#
# The simulated target (a Linux program) serves a pseudo-terminal; its --link
# puts the Wine prefix's dosdevices/comn link on it, so that Windows programs
# open it as COMn. --registry declares COMn in the prefix's registry as a USB
# device VID_04D8&PID_ECFF of the Ports class, which Wine's SetupAPI then
# lists. --no-target lists the port with nothing behind it; --link-to points
# COMn at PATH instead of a target (a directory, say). COMMAND runs with
# PG_COM_PORT=COMn; it fails when it fails, skips a test, or when the target's
# transcript lacks a --transcript-has line.
set -uo pipefail
source "$(dirname "$0")/../../../scripts/lib/sim-serve.bash"

sim=""; com=""; registry=0; no_target=0; link_to=""; serve_args=(); transcript_has=()
while [ $# -gt 0 ]; do
  case "$1" in
    --sim) sim=$2; shift 2 ;;
    --com) com=$2; shift 2 ;;
    --registry) registry=1; shift ;;
    --no-target) no_target=1; shift ;;
    --link-to) link_to=$2; no_target=1; shift 2 ;;
    --serve-arg) serve_args+=("$2"); shift 2 ;;
    --transcript-has) transcript_has+=("$2"); shift 2 ;;
    --) shift; break ;;
    *) echo "com_lane.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
if [ -z "$sim" ] || [ -z "$com" ] || [ $# -eq 0 ]; then
  echo "usage: com_lane.sh --sim PROGRAMMER_SIM --com COMn [options] -- COMMAND..." >&2
  exit 2
fi

prefix=${WINEPREFIX:-$HOME/.wine}
if [ ! -d "$prefix/dosdevices" ]; then
  echo "com_lane.sh: no Wine prefix at $prefix (scripts/test-windows makes one)" >&2
  exit 2
fi
export WINEDEBUG=${WINEDEBUG:--all}
link="$prefix/dosdevices/${com,,}"
instance="USB\\VID_04D8&PID_ECFF\\PGLANE${com#COM}"
key="HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Enum\\$instance"
work=$(mktemp -d)
sim_pid=""

cleanup() {
  if [ -n "$sim_pid" ] && kill -0 "$sim_pid" 2>/dev/null; then
    kill -TERM "$sim_pid" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$sim_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$sim_pid" 2>/dev/null
  fi
  [ -n "$sim_pid" ] && wait "$sim_pid" 2>/dev/null
  sim_pid=""
  if [ $registry -eq 1 ]; then wine reg delete "$key" /f >/dev/null 2>&1; fi
  if [ -n "$link_to" ] && [ -L "$link" ]; then rm -f "$link"; fi
  rm -rf "$work"
}
trap cleanup EXIT

if [ $registry -eq 1 ]; then
  cat > "$work/port.reg" <<REG
Windows Registry Editor Version 5.00

[$key]
"ClassGUID"="{4d36e978-e325-11ce-bfc1-08002be10318}"
"FriendlyName"="USB Serial Device ($com)"

[$key\\Device Parameters]
"PortName"="$com"
REG
  if ! wine regedit /S "$work/port.reg" >/dev/null 2>&1; then
    echo "com_lane.sh: importing the port's registry entry failed" >&2
    exit 1
  fi
fi

if [ $no_target -eq 1 ]; then
  [ -L "$link" ] && rm -f "$link"
  [ -n "$link_to" ] && ln -s "$link_to" "$link"
else
  if ! sim_serve "$sim" "$work/sim.out" --link "$link" --transcript "$work/transcript" "${serve_args[@]}" \
    2>"$work/sim.err"; then
    echo "com_lane.sh: the simulated target did not start" >&2
    cat "$work/sim.err" >&2
    exit 1
  fi
fi

PG_COM_PORT=$com "$@" 2>&1 | tee "$work/test.out"
status=${PIPESTATUS[0]}
if grep -q '^\[  SKIPPED \]' "$work/test.out"; then
  echo "com_lane.sh: a test was skipped inside the COM-port lane" >&2
  status=1
fi

if [ -n "$sim_pid" ]; then
  kill -TERM "$sim_pid" 2>/dev/null
  for _ in $(seq 50); do kill -0 "$sim_pid" 2>/dev/null || break; sleep 0.1; done
  wait "$sim_pid" 2>/dev/null
  sim_pid=""
  for text in "${transcript_has[@]}"; do
    if ! grep -qF -- "$text" "$work/transcript" 2>/dev/null; then
      echo "com_lane.sh: the target's transcript lacks: $text" >&2
      status=1
    fi
  done
  if [ $status -ne 0 ]; then
    echo "--- the simulated target's transcript:" >&2
    tail -n 40 "$work/transcript" >&2 2>/dev/null
    cat "$work/sim.err" >&2
  fi
fi
exit "$status"
