#!/usr/bin/env bash
# Programmer.exe never loads a DLL from its own folder or the current one.
#
#   dll_planting.sh --sim PROGRAMMER_SIM --exe PROGRAMMER_EXE --dll PLANTED_DLL
#
# Each case runs Programmer.exe twice under Wine against the simulated target
# on COM5 (com_lane.sh): once from a folder that holds only the executable,
# once from a folder where PLANTED_DLL lies beside it as bcrypt.dll and as
# dbghelp.dll (neither is a KnownDLL), the folder also the current one. Wine
# prefers its built-in DLLs, which would hide a planted one; these runs ask
# for native DLLs first (WINEDLLOVERRIDES "n,b"), as Windows searches. Both
# runs must end alike (output, with time stamps and absolute addresses
# masked, and exit status), and no planted DLL may leave its marker.
#   digest    the target is known only by its DSP image's SHA-256 (BCrypt):
#             the run programs it and succeeds;
#   fault     the same, with BCrypt unavailable (Wine's own disabled): the
#             digest fails with a clear fault, which -v shows with the stack
#             trace (DbgHelp); the exit status is -1 (255 here).
set -uo pipefail

sim=""; exe=""; dll=""
while [ $# -gt 0 ]; do
  case "$1" in
    --sim) sim=$2; shift 2 ;;
    --exe) exe=$2; shift 2 ;;
    --dll) dll=$2; shift 2 ;;
    *) echo "dll_planting.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
if [ -z "$sim" ] || [ -z "$exe" ] || [ -z "$dll" ]; then
  echo "usage: dll_planting.sh --sim PROGRAMMER_SIM --exe PROGRAMMER_EXE --dll PLANTED_DLL" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

head -c 4096 /dev/zero | tr '\0' '\132' >"$work/app.bin"
"$sim" make-package --out "$work/firmware.pkg" --image "$work/app.bin" --product Norvik_RX200 --version 1.4.0 \
  >/dev/null || exit 1
package="Z:${work//\//\\}\\firmware.pkg"

mkdir "$work/clean" "$work/planted"
cp "$exe" "$work/clean/Programmer.exe"
cp "$exe" "$work/planted/Programmer.exe"
cp "$dll" "$work/planted/bcrypt.dll"
cp "$dll" "$work/planted/dbghelp.dll"

# One run: folder, case, Wine's DLL overrides. Output and status go to
# $work/<folder>.<case>.{out,status}.
run() {
  local folder=$1 case=$2 overrides=$3
  bash "$here/../com_lane/com_lane.sh" --sim "$sim" --com COM5 --registry \
    --serve-arg --identify --serve-arg dsp -- \
    bash -c 'cd "$1" && WINEDLLOVERRIDES="$2" wine ./Programmer.exe -v "$3" >"$4.out" 2>&1; echo $? >"$4.status"' \
    run "$work/$folder" "mscoree,mshtml=;$overrides" "$package" "$work/$folder.$case" >/dev/null 2>&1
  [ -f "$work/$folder.$case.status" ] || { echo "dll_planting.sh: the $case run in $folder did not run" >&2; exit 1; }
  # Log time stamps and absolute addresses differ from run to run.
  tr -d '\r' <"$work/$folder.$case.out" | sed -E 's/time=[^ ]+/time=T/g; s/0x[0-9a-f]{16}/0xADDRESS/g' \
    >"$work/$folder.$case.masked"
}

status=0
check() {
  local case=$1 expected_status=$2 expected_text=$3
  local clean_status planted_status
  clean_status=$(cat "$work/clean.$case.status")
  planted_status=$(cat "$work/planted.$case.status")
  echo "== $case: exit status $clean_status without planted DLLs, $planted_status with them"
  cat "$work/planted.$case.masked"
  if [ "$clean_status" != "$expected_status" ] || ! grep -qF -- "$expected_text" "$work/clean.$case.masked"; then
    echo "dll_planting.sh: $case: the run without planted DLLs did not end with status $expected_status and \"$expected_text\":" >&2
    cat "$work/clean.$case.masked" >&2
    status=1
  fi
  if [ "$clean_status" != "$planted_status" ] || ! cmp -s "$work/clean.$case.masked" "$work/planted.$case.masked"; then
    echo "dll_planting.sh: $case: the planted DLLs changed the outcome:" >&2
    diff "$work/clean.$case.masked" "$work/planted.$case.masked" >&2
    status=1
  fi
  local markers
  markers=$(cd "$work/planted" && ls -- *.loaded 2>/dev/null)
  if [ -n "$markers" ]; then
    echo "dll_planting.sh: $case: Programmer.exe loaded planted DLLs: $(echo "$markers" | sed 's/\.loaded$//')" >&2
    rm -f "$work/planted/"*.loaded
    status=1
  fi
}

for folder in clean planted; do run "$folder" digest "bcrypt,dbghelp=n,b"; done
check digest 0 "SUCCESS!"
for folder in clean planted; do run "$folder" fault "bcrypt=;dbghelp=n,b"; done
check fault 255 "bcrypt.dll cannot be loaded from the system folder"
grep -q '^#0 ' "$work/clean.fault.masked" || { echo "dll_planting.sh: fault: no stack trace" >&2; status=1; }
exit "$status"
