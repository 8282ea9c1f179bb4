#!/usr/bin/env bash
# Fuzzes the controller-answer parsers, the payload records, the object-snapshot walk, the
# host-description loader and the reads' decoding of one answer of a pass over the default host, each for a bounded time with libFuzzer: build/fuzz is a clang build
# with AddressSanitizer, UndefinedBehaviorSanitizer and the fuzzer option on, of the fuzz
# targets only. Seed corpora are kept in tests/*/fuzz/corpus*; what the fuzzer finds is
# kept in build/fuzz/corpus-<target> between runs. scripts/fuzz-long runs the same for longer.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
out="$top/build/fuzz"
jobs=${KILN_JOBS:-$(nproc)}
seconds=${KILN_FUZZ_SECONDS:-15}
cxx=$(command -v clang++-14 || command -v clang++)
cc=$(command -v clang-14 || command -v clang)
cmake -S "$top" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_COMPILER="$cc" -DKILN_SANITIZE=address -DKILN_FUZZ=ON >&2
cmake --build "$out" -j "$jobs" --target kiln_fuzz operations_device_answers_fuzz >&2
failed=0
# folder/target:corpus
for entry in access/answer_parsers:corpus access/payload_records:corpus-payloads \
  access/object_snapshot:corpus-snapshot access/host_description:corpus-hosts \
  operations/device_answers:corpus; do
  folder=${entry%%/*}
  name=${entry#*/}
  name=${name%%:*}
  kept="$out/corpus-$name"
  log="$out/fuzz-$name.log"
  mkdir -p "$kept"
  if "$out/tests/$folder/${folder}_${name}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$out/$name-" -print_final_stats=1 "$kept" "$top/tests/$folder/fuzz/${entry#*:}" 2>"$log"; then
    echo "access: $name fuzzer: $(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}') runs" >&2
  else
    tail -40 "$log" >&2
    echo "access: the $name fuzzer failed (see $log)" >&2
    failed=1
  fi
done
exit "$failed"
