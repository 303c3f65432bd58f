#!/usr/bin/env bash
# Programmer.exe on a real console under Wine. Started from a terminal, Wine
# gives the program a console of its own with standard input and output on
# it, as Windows does for a program dropped on in Explorer; so these runs see
# what a user sees there: the text as the console shows it, the prompt, and a
# wait that ends with Enter.
#
#   console_window.sh WINE PROGRAMMER_EXE
#
# The terminal is a pseudo-terminal made by script(1). Enter is pressed
# first after a few seconds, then every second until the program ends.
set -uo pipefail
wine=$1
exe=$2
command -v script >/dev/null || { echo "console_window.sh: script(1) is missing" >&2; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
held=3  # seconds before the first Enter
failed=0

# run NAME ARGS...: runs Programmer.exe on the terminal; leaves its output
# (escape sequences and carriage returns taken out) in $work/NAME, its exit
# status in $status and the seconds it took in $took.
run() {
  local name=$1
  shift
  local line
  line=$(printf '%q ' "$wine" "$exe" "$@")
  local start=$SECONDS
  (sleep "$held"; for _ in $(seq 60); do printf '\r'; sleep 1; done) |
    timeout 120 script -qec "$line" /dev/null >"$work/$name.raw"
  status=${PIPESTATUS[1]}
  took=$((SECONDS - start))
  sed -e 's/\x1b\[[0-9;?]*[a-zA-Z]//g' -e 's/\r//g' "$work/$name.raw" >"$work/$name"
}

expect() {  # expect NAME TEXT: the run's output holds TEXT
  if ! grep -qF -- "$2" "$work/$1"; then
    echo "console_window.sh: $1: the console does not show: $2" >&2
    failed=1
  fi
}

check_run() {  # check_run NAME STATUS: the exit status, and a wait that lasted until Enter
  if [ "$status" -ne "$2" ]; then
    echo "console_window.sh: $1: exit status $status, expected $2" >&2
    failed=1
  fi
  if [ "$took" -lt "$held" ]; then
    echo "console_window.sh: $1: ended after $took s, before Enter was pressed" >&2
    failed=1
  fi
}

# A double-click: no package. The usage, how to give one, the prompt.
run usage
check_run usage 2
expect usage "Usage:"
expect usage "Programmer <Firmware File>"
expect usage "To program an amplifier, drag a firmware package file onto Programmer.exe."
expect usage "Press Enter to close this window."

# Text outside the console's code page is shown as it is (here on standard
# error: the option parser's message).
run cyrillic "-Прошивка"
check_run cyrillic 2
expect cyrillic "flag provided but not defined: -Прошивка"
expect cyrillic "Press Enter to close this window."

if [ $failed -ne 0 ]; then
  for name in usage cyrillic; do
    echo "--- $name:" >&2
    cat "$work/$name" >&2
  done
fi
exit $failed
