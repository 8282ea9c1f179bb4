#!/usr/bin/env bash
# Fuzzes the SCSI answer parsers for a bounded time with libFuzzer: build/fuzz is a clang build
# with AddressSanitizer, UndefinedBehaviorSanitizer and the fuzzer option on, of the fuzz target
# only. The seed corpus is kept in tests/access/fuzz/corpus; what the fuzzer finds is kept in
# build/fuzz/corpus between runs.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
out="$top/build/fuzz"
jobs=${KILN_JOBS:-$(nproc)}
cxx=$(command -v clang++-14 || command -v clang++)
cc=$(command -v clang-14 || command -v clang)
mkdir -p "$out/corpus"
cmake -S "$top" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_COMPILER="$cc" -DKILN_SANITIZE=address -DKILN_FUZZ=ON >&2
cmake --build "$out" -j "$jobs" --target access_answer_parsers_fuzz >&2
"$out/tests/access/access_answer_parsers_fuzz" -max_total_time="${KILN_FUZZ_SECONDS:-25}" -timeout=10 \
  -rss_limit_mb=2048 -artifact_prefix="$out/" -print_final_stats=1 \
  "$out/corpus" "$top/tests/access/fuzz/corpus" 2>"$out/fuzz.log" || {
  tail -40 "$out/fuzz.log" >&2
  echo "access: the answer parser fuzzer failed (see $out/fuzz.log)" >&2
  exit 1
}
grep -E '^stat::number_of_executed_units|^Done' "$out/fuzz.log" >&2 || true
