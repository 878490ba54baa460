#!/usr/bin/env bash
# The whole test suite: the include order of the tree, every test under
# AddressSanitizer + UBSan and under ThreadSanitizer, the benchmarks once
# each in a short smoke mode, then every fuzz driver for a bounded time
# (QV_FUZZ_SECONDS each, default 60).
# Builds and tests run CMAKE_BUILD_PARALLEL_LEVEL jobs at once (default: one
# per processor). Exits non-zero when anything fails.
#
#   scripts/test.sh
set -euo pipefail
cd "$(dirname "$0")/.."

usage() { echo "usage: [QV_FUZZ_SECONDS=N] scripts/test.sh"; }
case "${1:-}" in
  "") ;;
  -h|--help) usage; exit 0 ;;
  *) echo "unknown argument: $1" >&2; usage >&2; exit 2 ;;
esac

scripts/deps.sh
echo "=== include order"
scripts/check-include-order.sh
jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

for preset in asan tsan; do
  echo "=== $preset: build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "=== $preset: test"
  ctest --preset "$preset" -j "$jobs" --no-tests=error
done

if [ -d bench ] && ls bench/*.cpp >/dev/null 2>&1; then
  echo "=== release: benchmarks (smoke)"
  cmake --preset release >/dev/null
  cmake --build --preset release -j "$jobs"
  if [ -x bench/run.sh ]; then
    bench/run.sh --smoke build/release
  fi
fi

echo "=== fuzz: every driver for ${QV_FUZZ_SECONDS:-60} s"
tools/fuzz/run.sh "${QV_FUZZ_SECONDS:-60}"
echo "=== all passed: asan and tsan tests, benchmark smoke run, fuzzing"
