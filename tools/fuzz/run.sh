#!/usr/bin/env bash
# Builds the "fuzz" preset and runs every libFuzzer driver (or the drivers
# named) for a bounded time each, one after the other, each on a copy of its
# seed corpus in a temporary directory, so that the corpora under
# tools/fuzz/corpus/ stay as they are.
#
#   tools/fuzz/run.sh [seconds-per-driver] [driver...]
#
# Seconds default to 60. The build goes to build/fuzz (the preset's), or to
# $QV_FUZZ_BUILD_DIR when set. Exits 0 when no driver found anything, else 1
# after printing, for each driver that did, what it found and where the
# input that shows it was saved (under <build>/fuzz-findings/<driver>/).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
seconds="${1:-60}"
if [[ $# -gt 0 ]]; then shift; fi
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [[ "$seconds" -eq 0 ]]; then
  echo "usage: $0 [seconds-per-driver] [driver...]" >&2
  exit 2
fi
build="${QV_FUZZ_BUILD_DIR:-$root/build/fuzz}"
case "$build" in
  /*) ;;
  *) build="$PWD/$build" ;;
esac

cd "$root"
cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build"

# Every driver works on the in-process MIDI service, never on a JACK server
# that happens to run: a driver killed inside JACK's client opening would
# leave JACK's shared database locked.
export QV_MIDI_SERVICE=inprocess

drivers=("$@")
if [[ ${#drivers[@]} -eq 0 ]]; then
  for source in "$root"/tools/fuzz/*_fuzz.cpp; do
    drivers+=("$(basename "$source" .cpp)")
  done
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/qv-fuzz.XXXXXX")"
trap 'rm -rf "$work"' EXIT
findings="$build/fuzz-findings"
failed=()

for driver in "${drivers[@]}"; do
  binary="$build/fuzz/$driver"
  if [[ ! -x "$binary" ]]; then
    echo "== $driver: no such driver ($binary)" >&2
    failed+=("$driver")
    continue
  fi
  corpus="$work/$driver"
  mkdir -p "$corpus" "$findings/$driver"
  if [[ -d "$root/tools/fuzz/corpus/$driver" ]]; then
    cp -R "$root/tools/fuzz/corpus/$driver/." "$corpus/"
  fi
  log="$work/$driver.log"
  echo "== $driver: ${seconds}s"
  status=0
  # The driver runs in the work directory: libFuzzer leaves nothing in the
  # repository, and inputs that show a fault go to the findings directory.
  (cd "$work" && "$binary" -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
      -artifact_prefix="$findings/$driver/" "$corpus") >"$log" 2>&1 || status=$?
  grep -E "^stat::number_of_executed_units" "$log" || true
  if [[ $status -ne 0 ]]; then
    failed+=("$driver")
    echo "!! $driver found a fault (exit status $status):"
    grep -E "FUZZ CHECK FAILED|^  (first|second):|ERROR: (libFuzzer|AddressSanitizer|LeakSanitizer)|runtime error:|^SUMMARY:" \
      "$log" | head -n 12 || true
    grep -E "Test unit written to" "$log" | sed 's/.*Test unit written to /   input saved as /' || true
    for input in $(grep -oE "Test unit written to .*" "$log" | sed 's/Test unit written to //'); do
      if [[ -f "$input" ]] && [[ $(stat -c %s "$input") -le 512 ]]; then
        echo "   input (hex): $(od -An -v -tx1 "$input" | tr -d ' \n')"
      fi
    done
    echo "   full log:"
    tail -n 40 "$log" | sed 's/^/   | /'
  fi
done

if [[ ${#failed[@]} -ne 0 ]]; then
  echo "Fuzzing found faults in: ${failed[*]}"
  exit 1
fi
echo "Fuzzing found nothing in ${#drivers[@]} drivers (${seconds}s each)."
