#!/usr/bin/env bash
# Fresh machine to running engine: installs what is needed, builds the
# library in its debug configuration, and runs the demo once it exists.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
cmake --preset debug
cmake --build --preset debug
if [ -x build/debug/tools/demo/qvdemo ]; then
  build/debug/tools/demo/qvdemo
fi
