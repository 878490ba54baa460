#!/usr/bin/env bash
# Runs every benchmark program of a release build and prints one summary
# table: figure, value, target, met/missed.
#
#   bench/run.sh [--smoke] [BUILD_DIR]     (BUILD_DIR defaults to build/release)
#
# --smoke runs each benchmark once on tiny sizes, only to show that it works;
# without it the real measurements run (the timer figure alone takes about
# 100 s). Each program's own output is kept in BUILD_DIR/bench/results/.
# Exits non-zero when a program fails (crashes, bad arguments) or none is
# found; a missed target is shown in the table, not in the exit code.
set -uo pipefail
cd "$(dirname "$0")/.."

usage() { echo "usage: bench/run.sh [--smoke] [BUILD_DIR]   (BUILD_DIR defaults to build/release)"; }

smoke=0
build_dir=""
while [ $# -gt 0 ]; do
  case "$1" in
    --smoke) smoke=1 ;;
    -h|--help) usage; exit 0 ;;
    -*) echo "unknown option: $1" >&2; usage >&2; exit 2 ;;
    *)
      if [ -n "$build_dir" ]; then
        echo "one build directory only: $build_dir, $1" >&2
        usage >&2
        exit 2
      fi
      build_dir="$1"
      ;;
  esac
  shift
done
build_dir="${build_dir:-build/release}"
bench_dir="$build_dir/bench"
results="$bench_dir/results"
if [ ! -d "$bench_dir" ]; then
  echo "no benchmarks built in $build_dir (build the release preset first:" \
       "cmake --preset release && cmake --build --preset release)" >&2
  exit 1
fi
mkdir -p "$results"

programs=()
for program in "$bench_dir"/*_bench; do
  [ -x "$program" ] && programs+=("$program")
done
if [ ${#programs[@]} -eq 0 ]; then
  echo "no benchmark programs in $bench_dir (build the release preset first)" >&2
  exit 1
fi

if [ $smoke -eq 1 ]; then
  args=(--smoke --benchmark_min_time=0)
else
  args=()
fi

failed=0
figures="$results/figures.tsv"
: >"$figures"
for program in "${programs[@]}"; do
  name=$(basename "$program")
  log="$results/$name.txt"
  echo "=== $name"
  "$program" "${args[@]}" >"$log" 2>&1
  status=$?
  if [ $smoke -eq 0 ]; then
    grep -v '^@figure' "$log"
  fi
  if [ $status -ne 0 ]; then
    echo "!!! $name failed with status $status (output in $log)"
    [ $smoke -eq 1 ] && tail -20 "$log"
    failed=1
  fi
  grep '^@figure' "$log" | cut -f2- >>"$figures"
done

echo
if [ $smoke -eq 1 ]; then
  echo "Summary (smoke run: tiny sizes, single iterations; the values mean nothing)"
else
  echo "Summary"
fi
awk -F '\t' -v smoke=$smoke '
  { if (smoke == 1 && $5 != "-" && $5 != "not run") $5 = "(smoke)"
    name[NR] = $1; value[NR] = ($3 == "" ? $2 : $2 " " $3); target[NR] = $4; verdict[NR] = $5
    if (length(name[NR]) > w1) w1 = length(name[NR])
    if (length(value[NR]) > w2) w2 = length(value[NR])
    if (length(target[NR]) > w3) w3 = length(target[NR]) }
  END {
    if (w1 < 6) w1 = 6; if (w2 < 5) w2 = 5; if (w3 < 6) w3 = 6
    fmt = "%-" w1 "s  %" w2 "s  %-" w3 "s  %s\n"
    printf fmt, "figure", "value", "target", "met/missed"
    line = ""; for (i = 0; i < w1 + w2 + w3 + 16; i++) line = line "-"; print line
    for (i = 1; i <= NR; i++) printf fmt, name[i], value[i], target[i], verdict[i]
  }' "$figures"

exit $failed
