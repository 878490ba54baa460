#!/usr/bin/env bash
# Builds the "fuzz" preset and runs every libFuzzer driver (or the drivers
# named) for a bounded time each, QV_FUZZ_JOBS of them at once (by default
# half the processors), each on a copy of its seed corpus in a temporary
# directory, so that the corpora under tools/fuzz/corpus/ stay as they are.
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

jobs="${QV_FUZZ_JOBS:-$(( $(nproc) / 2 ))}"
if ! [[ "$jobs" =~ ^[0-9]+$ ]] || [[ "$jobs" -eq 0 ]]; then jobs=1; fi

work="$(mktemp -d "${TMPDIR:-/tmp}/qv-fuzz.XXXXXX")"
trap 'rm -rf "$work"' EXIT
findings="$build/fuzz-findings"

# Runs one driver; what it has to say goes to $work/<driver>.report, so that
# the reports of drivers running at once are printed whole, in order.
run_driver() {
  local driver="$1"
  local binary="$build/fuzz/$driver"
  local report="$work/$driver.report"
  if [[ ! -x "$binary" ]]; then
    echo "== $driver: no such driver ($binary)" >"$report"
    return 1
  fi
  local corpus="$work/$driver"
  mkdir -p "$corpus" "$findings/$driver"
  if [[ -d "$root/tools/fuzz/corpus/$driver" ]]; then
    cp -R "$root/tools/fuzz/corpus/$driver/." "$corpus/"
  fi
  local log="$work/$driver.log"
  local status=0
  # The driver runs in the work directory: libFuzzer leaves nothing in the
  # repository, and inputs that show a fault go to the findings directory.
  (cd "$work" && "$binary" -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
      -artifact_prefix="$findings/$driver/" "$corpus") >"$log" 2>&1 || status=$?
  {
    echo "== $driver: ${seconds}s"
    grep -E "^stat::number_of_executed_units" "$log" || true
    if [[ $status -ne 0 ]]; then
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
  } >"$report"
  return "$status"
}

echo "== ${#drivers[@]} drivers, ${seconds}s each, $jobs at once"
pids=()
for driver in "${drivers[@]}"; do
  while [[ $(jobs -rp | wc -l) -ge $jobs ]]; do wait -n || true; done
  run_driver "$driver" &
  pids+=("$!")
done

failed=()
for i in "${!drivers[@]}"; do
  wait "${pids[$i]}" || failed+=("${drivers[$i]}")
  cat "$work/${drivers[$i]}.report"
done

if [[ ${#failed[@]} -ne 0 ]]; then
  echo "Fuzzing found faults in: ${failed[*]}"
  exit 1
fi
echo "Fuzzing found nothing in ${#drivers[@]} drivers (${seconds}s each, $jobs at once)."
