#!/usr/bin/env bash
# Compiles every Windows source of the engine (the platform seam and the module's loader entry,
# any <layer>/windows/*.cpp) with each mingw-w64 cross compiler given, against the include view
# of the source's own layer, so the Windows side keeps to the layers as the Linux build does.
# Usage: windows_compiles.sh <engine source folder> <layer views folder> <cross compiler>...
set -uo pipefail
src=$1
views=$2
shift 2
if [ $# -eq 0 ]; then
  echo "windows_compiles: no cross compiler given (scripts/setup installs mingw-w64)" >&2
  exit 1
fi
mapfile -t files < <(cd "$src" && find . -path '*/windows/*.cpp' | sed 's#^\./##' | sort)
if [ ${#files[@]} -eq 0 ]; then
  echo "windows_compiles: no Windows sources under $src" >&2
  exit 1
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
failed=0
for cxx in "$@"; do
  if ! command -v "$cxx" >/dev/null 2>&1; then
    echo "windows_compiles: cross compiler '$cxx' not found (scripts/setup installs mingw-w64)" >&2
    failed=1
    continue
  fi
  for f in "${files[@]}"; do
    layer=${f%%/*}
    if [ ! -d "$views/$layer" ]; then
      echo "windows_compiles: $f is in no layer" >&2
      failed=1
      continue
    fi
    echo "compiling $f with $(basename "$cxx")"
    "$cxx" -std=c++17 -Wall -Wextra -Werror -I"$views/$layer" -c -o "$out/unit.o" "$src/$f" || failed=1
  done
done
exit $failed
