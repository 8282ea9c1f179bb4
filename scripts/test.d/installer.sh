#!/usr/bin/env bash
# Cross-builds ksvra for 64-bit and 32-bit Windows and runs its tests under wine.
# The 32-bit tests need wine32; where it is missing they are reported as skipped.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
cd "$top"
jobs=${KILN_JOBS:-$(nproc)}
failed=0
for arch in x86_64 i686; do
  case $arch in x86_64) dir=build/installer-x64 ;; i686) dir=build/installer-x86 ;; esac
  echo "== installer ($arch-w64-mingw32)" >&2
  cmake -S installer -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-$arch.cmake" -DKSVRA_BUILD_TESTS=ON >/dev/null
  cmake --build "$dir" -j "$jobs" >&2
  if [ "$arch" = i686 ] && [ ! -x /usr/lib/wine/wine ]; then
    echo "installer: wine32 is not installed; the 32-bit DLL is built but its tests are skipped" >&2
    continue
  fi
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" || failed=1
done
exit "$failed"
