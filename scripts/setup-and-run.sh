#!/usr/bin/env bash
# Fresh machine to running engine: installs what is needed, builds the demo
# in the debug configuration and runs it, then builds everything else (the
# test programs) into the same build directory, build/debug.
#
#   scripts/setup-and-run.sh
set -euo pipefail
cd "$(dirname "$0")/.."

usage() { echo "usage: scripts/setup-and-run.sh"; }
case "${1:-}" in
  "") ;;
  -h|--help) usage; exit 0 ;;
  *) echo "unknown argument: $1" >&2; usage >&2; exit 2 ;;
esac

echo "=== 1/4 packages (scripts/deps.sh)"
scripts/deps.sh
echo "=== 2/4 configure the debug build (build/debug)"
cmake --preset debug
echo "=== 3/4 build and run the demo"
cmake --build --preset debug --target qvdemo
build/debug/tools/demo/qvdemo
echo "=== 4/4 build the rest: the test programs (build/debug/tests)"
cmake --build --preset debug
echo
echo "Done: packages installed, debug build in build/debug, demo run."
echo "  Again, or on a project of your own: build/debug/tools/demo/qvdemo [project.yqvp]"
echo "  Tests of this build: ctest --preset debug; the whole suite: scripts/test.sh"
