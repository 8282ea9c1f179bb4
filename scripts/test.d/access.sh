#!/usr/bin/env bash
# Fuzzes the SCSI answer parsers for a bounded time with libFuzzer. The seed corpus is kept in
# tests/access/fuzz/corpus; what the fuzzer finds is kept in build/fuzz/corpus between runs.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
out="$top/build/fuzz"
mkdir -p "$out/corpus"
cxx=$(command -v clang++-14 || command -v clang++)
"$cxx" -std=c++17 -g -O1 -Wall -Wextra -Werror -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  -I"$top/RoveViriDirad" \
  "$top/tests/access/fuzz/AnswerParsersFuzz.cpp" \
  "$top/RoveViriDirad/access/ScsiRecords.cpp" \
  "$top/RoveViriDirad/core/Settings.cpp" \
  "$top/RoveViriDirad/core/ControllerModels.cpp" \
  -o "$out/answer_parsers_fuzz"
"$out/answer_parsers_fuzz" -max_total_time="${KILN_FUZZ_SECONDS:-25}" -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$out/" -print_final_stats=1 \
  "$out/corpus" "$top/tests/access/fuzz/corpus" 2>"$out/fuzz.log" || {
  tail -40 "$out/fuzz.log" >&2
  echo "access: the answer parser fuzzer failed (see $out/fuzz.log)" >&2
  exit 1
}
grep -E '^stat::number_of_executed_units|^Done' "$out/fuzz.log" >&2 || true
