#!/usr/bin/env bash
# Fuzzes the controller-answer parsers, the payload records, the object-snapshot walk, the
# host-description loader and the reads' decoding of one answer of a pass over the default
# host, each for a bounded time with libFuzzer: build/fuzz is a clang build with
# AddressSanitizer, UndefinedBehaviorSanitizer and the fuzzer option on, of the fuzz targets
# only. Seed corpora are kept in tests/*/fuzz/corpus*; what the fuzzer finds is kept in
# build/fuzz/corpus-<target> between runs. scripts/fuzz-long runs the same for longer.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=../lib/fuzz.sh
. "$top/scripts/lib/fuzz.sh"
out="$top/build/fuzz"
jobs=${KILN_JOBS:-$(nproc)}
cmake -S "$top" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER="$fuzz_cxx" -DCMAKE_C_COMPILER="$fuzz_cc" -DKILN_SANITIZE=address -DKILN_FUZZ=ON >&2
cmake --build "$out" -j "$jobs" --target kiln_fuzz operations_device_answers_fuzz >&2
failed=0
# folder/target:corpus
for entry in access/answer_parsers:corpus access/payload_records:corpus-payloads \
  access/object_snapshot:corpus-snapshot access/host_description:corpus-hosts \
  operations/device_answers:corpus; do
  folder=${entry%%/*}
  name=${entry#*/}
  name=${name%%:*}
  fuzz_run access "$name" "$out/tests/$folder/${folder}_${name}_fuzz" "$out" \
    "$top/tests/$folder/fuzz/${entry#*:}" || failed=1
done
exit "$failed"
