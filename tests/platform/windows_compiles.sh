#!/usr/bin/env bash
# Compiles every Windows source of the platform seam with the mingw-w64 cross compiler.
# Usage: windows_compiles.sh <cross compiler> <engine source folder>
set -uo pipefail
cxx=$1
src=$2
if ! command -v "$cxx" >/dev/null 2>&1; then
  echo "windows_compiles: cross compiler '$cxx' not found (scripts/setup installs mingw-w64)" >&2
  exit 1
fi
mapfile -t files < <(find "$src/platform/windows" -name '*.cpp' | sort)
if [ ${#files[@]} -eq 0 ]; then
  echo "windows_compiles: no sources under $src/platform/windows" >&2
  exit 1
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
failed=0
for f in "${files[@]}"; do
  echo "compiling ${f#"$src"/}"
  "$cxx" -std=c++17 -Wall -Wextra -Werror -I"$src" -c -o "$out/unit.o" "$f" || failed=1
done
exit $failed
