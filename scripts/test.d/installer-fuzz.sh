#!/usr/bin/env bash
# Fuzzes the installer's description readers natively, each for a bounded time with
# libFuzzer: the XML reader, the package description (tv*.xml) and the install description
# (install.xml). build/installer-fuzz is a clang build of tests/installer/fuzz with
# AddressSanitizer, UndefinedBehaviorSanitizer and 16-bit wchar_t. Seed corpora are kept in
# tests/installer/fuzz/corpus-*; what the fuzzer finds is kept in
# build/installer-fuzz/corpus-<target> between runs. scripts/fuzz-long runs the same for longer.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
out="$top/build/installer-fuzz"
jobs=${KILN_JOBS:-$(nproc)}
seconds=${KILN_FUZZ_SECONDS:-15}
cxx=$(command -v clang++-14 || command -v clang++)
cc=$(command -v clang-14 || command -v clang)
cmake -S "$top/tests/installer/fuzz" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_COMPILER="$cc" >&2
cmake --build "$out" -j "$jobs" >&2
failed=0
for entry in xml_document:corpus-xml package_description:corpus-package \
  install_description:corpus-install; do
  name=${entry%%:*}
  kept="$out/corpus-$name"
  log="$out/fuzz-$name.log"
  mkdir -p "$kept"
  if "$out/installer_${name}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -dict="$top/tests/installer/fuzz/descriptions.dict" -artifact_prefix="$out/$name-" \
    -print_final_stats=1 "$kept" \
    "$top/tests/installer/fuzz/${entry#*:}" 2>"$log"; then
    echo "installer: $name fuzzer: $(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}') runs" >&2
  else
    tail -40 "$log" >&2
    echo "installer: the $name fuzzer failed (see $log)" >&2
    failed=1
  fi
done
exit "$failed"
