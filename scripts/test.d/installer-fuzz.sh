#!/usr/bin/env bash
# Fuzzes the installer's description readers natively, each for a bounded time with
# libFuzzer: the XML reader, the package description (tv*.xml) and the install description
# (install.xml). build/installer-fuzz is a clang build of tests/installer/fuzz with
# AddressSanitizer, UndefinedBehaviorSanitizer and 16-bit wchar_t. Seed corpora are kept in
# tests/installer/fuzz/corpus-*; what the fuzzer finds is kept in
# build/installer-fuzz/corpus-<target> between runs. scripts/fuzz-long runs the same for longer.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=../lib/fuzz.sh
. "$top/scripts/lib/fuzz.sh"
out="$top/build/installer-fuzz"
fuzz="$top/tests/installer/fuzz"
jobs=${KILN_JOBS:-$(nproc)}
cmake -S "$fuzz" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER="$fuzz_cxx" -DCMAKE_C_COMPILER="$fuzz_cc" >&2
cmake --build "$out" -j "$jobs" >&2
failed=0
for entry in xml_document:corpus-xml package_description:corpus-package \
  install_description:corpus-install; do
  name=${entry%%:*}
  fuzz_run installer "$name" "$out/installer_${name}_fuzz" "$out" "$fuzz/${entry#*:}" \
    -dict="$fuzz/descriptions.dict" || failed=1
done
exit "$failed"
