#!/usr/bin/env bash
# Runs JUnit test classes in a JVM with checked JNI. Any JNI warning or error in the output
# fails the run, as does a failing test.
# Usage: run_junit.sh <java> <classpath> <kilnjni library> <test library> <fixtures> <class>...
set -uo pipefail
java=$1 classpath=$2 library=$3 testlibrary=$4 fixtures=$5
shift 5
log=$(mktemp)
trap 'rm -f "$log"' EXIT
"$java" -Xcheck:jni -Djava.awt.headless=true \
  -Dkilnjni.library="$library" -Dkilntest.library="$testlibrary" -Dkilntest.fixtures="$fixtures" \
  -cp "$classpath" org.junit.runner.JUnitCore "$@" 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
if grep -E -q 'WARNING in native method|WARNING: JNI|FATAL ERROR in native method|JNI (DetachCurrentThread|call made)' "$log"; then
  echo "run_junit: JNI check reported a problem" >&2
  exit 1
fi
exit "$status"
