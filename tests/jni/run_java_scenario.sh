#!/usr/bin/env bash
# Runs one Java scenario class with JUnit in a JVM of its own, as ctest
# calls it:
#   run_java_scenario.sh JAVA CLASSPATH LIBRARY_DIR SANITIZER_RUNTIME CLASS
# HOME points at a fresh temporary folder, removed afterwards. The JVM checks
# every JNI call and its own signal handlers (-Xcheck:jni); nothing is
# preloaded to shield them, since loading libqv.so must leave them alone.
# SANITIZER_RUNTIME, when not empty, lists the libraries that an
# instrumented libqv.so needs loaded first. The scenario fails on a non-zero
# exit and on any JNI warning, JNI error, replaced JVM signal handler or
# uncaught Java exception in the output.
set -uo pipefail

java=$1 classpath=$2 library_dir=$3 sanitizer_runtime=$4 class=$5

home=$(mktemp -d /tmp/qv_java_XXXXXX) || exit 1
output="$home.out"
trap 'rm -rf "$home" "$output"' EXIT

env=(HOME="$home")
if [ -n "$sanitizer_runtime" ]; then
  # Inside a JVM: the JVM handles SIGSEGV itself, and its own allocations
  # are never freed.
  env=(HOME="$home" LD_PRELOAD="$sanitizer_runtime"
       ASAN_OPTIONS="handle_segv=0:detect_leaks=0:abort_on_error=1"
       UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1")
fi

env "${env[@]}" "$java" -Xcheck:jni -Djava.library.path="$library_dir" \
  -Dqv.home="$home" -cp "$classpath" org.junit.runner.JUnitCore "$class" 2>&1 | tee "$output"
status=${PIPESTATUS[0]}

if grep -E -q 'WARNING in native method|WARNING: JNI|FATAL ERROR in native method|handler modified|Consider using jsig|Exception in thread' "$output"; then
  echo "run_java_scenario: JNI warning, JNI error, replaced signal handler or uncaught exception in the output" >&2
  exit 1
fi
exit "$status"
