#!/usr/bin/env bash
# What the installer's cross build and its tests under wine need beyond the package list:
# wine32 (i386 multiarch) for the 32-bit DLL, and expat (UTF-16 characters) and GoogleTest
# built with mingw-w64 for both widths into .deps/, and expat built natively for the fuzz
# programs. Idempotent; returns at once when done.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
deps="$top/.deps"
sudo_=""; [ "$(id -u)" -eq 0 ] || sudo_=sudo
export DEBIAN_FRONTEND=noninteractive
jobs=${KILN_JOBS:-$(nproc)}

# wine32 comes from Debian's i386 packages; where it cannot be installed the 32-bit tests
# are skipped (scripts/test.d/installer.sh says so).
if ! dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q 'install ok installed'; then
  echo "setup: installing wine32 (i386)" >&2
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo_ dpkg --add-architecture i386
  fi
  if ! { $sudo_ apt-get update -qq >&2 &&
         $sudo_ apt-get install -y -qq --no-install-recommends wine32:i386 >&2; }; then
    echo "setup: wine32 is not installable here; the 32-bit installer tests will be skipped" >&2
  fi
fi

# Source packages come from the release's main archive.
need_source() { # package, directory glob
  local pkg=$1 glob=$2
  compgen -G "$deps/src/$glob" >/dev/null && return 0
  local list=/etc/apt/sources.list.d/ksvra-deb-src.sources
  if [ ! -e "$list" ]; then
    # shellcheck disable=SC1091
    codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
    printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: %s\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
      "$codename" | $sudo_ tee "$list" >/dev/null
    $sudo_ apt-get update -qq >&2
  fi
  mkdir -p "$deps/src"
  (cd "$deps/src" && apt-get source -qq "$pkg" >&2)
}

build_expat() { # build name, prefix, cmake arguments...
  local name=$1 prefix=$2 stamp="$2/.expat-built"
  shift 2
  [ -e "$stamp" ] && return 0
  need_source expat 'expat-[0-9]*/'
  local src
  src=$(compgen -G "$deps/src/expat-[0-9]*/" | head -n1)
  local b="$deps/build/expat-$name"
  rm -rf "$b"
  cmake -S "$src/expat" -B "$b" -G Ninja \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DEXPAT_CHAR_TYPE=wchar_t -DEXPAT_SHARED_LIBS=OFF \
    -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_TESTS=OFF \
    -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_PKGCONFIG=OFF "$@" >&2
  # Debian's patches test the value of XML_DTD, which the CMake configuration leaves empty.
  sed -i 's/^#define XML_DTD$/#define XML_DTD 1/' "$b/expat_config.h"
  cmake --build "$b" -j "$jobs" >&2
  cmake --install "$b" >&2
  touch "$stamp"
}

build_gtest() { # triplet, prefix, toolchain name
  local triplet=$1 prefix=$2 stamp="$2/.gtest-built"
  [ -e "$stamp" ] && return 0
  local b="$deps/build/gtest-$triplet"
  rm -rf "$b"
  cmake -S /usr/src/googletest -B "$b" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-$3.cmake" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON >&2
  cmake --build "$b" -j "$jobs" >&2
  cmake --install "$b" >&2
  touch "$stamp"
}

for arch in x86_64 i686; do
  prefix="$deps/mingw-$arch"
  if [ ! -e "$prefix/.expat-built" ] || [ ! -e "$prefix/.gtest-built" ]; then
    echo "setup: building expat and GoogleTest for $arch-w64-mingw32" >&2
  fi
  build_expat "$arch-w64-mingw32" "$prefix" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-$arch.cmake" -DEXPAT_MSVC_STATIC_CRT=OFF
  build_gtest "$arch-w64-mingw32" "$prefix" "$arch"
done

# The native fuzz build of the description readers (tests/installer/fuzz): expat with the
# same UTF-16 characters, built by clang with 16-bit wchar_t and the fuzzer's instrumentation.
prefix="$deps/native-fuzz"
[ -e "$prefix/.expat-built" ] || echo "setup: building expat for the installer's fuzz programs" >&2
build_expat native-fuzz "$prefix" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER="$(command -v clang-14 || command -v clang)" \
  -DCMAKE_C_FLAGS="-fshort-wchar -fno-omit-frame-pointer -fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=all"
