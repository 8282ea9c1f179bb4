#!/usr/bin/env bash
# Installs the build into a fresh prefix and runs the installed example client against the
# default simulated host: the files are in their places, the installed kilnjni finds the
# installed quillon, and the client prints the same device tree as the build tree's client.
# Usage: installed_client.sh <cmake> <build folder> <build-tree client> <python3>
set -euo pipefail
cmake=$1
build=$2
client=$3
python=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix with space"
"$cmake" --install "$build" --prefix "$prefix" >/dev/null

failed=0
for f in bin/kilnjni-java-client lib/libkilnjni.so lib/libkilnclientjni.so lib/libquillon.so share/java/kilnmod.jar share/java/kilnclient.jar; do
  [ -e "$prefix/$f" ] || { echo "installed_client: $f is not installed" >&2; failed=1; }
done
[ "$failed" -eq 0 ] || exit 1
# The installed library must not reach back into the build tree.
resolved=$(ldd "$prefix/lib/libkilnjni.so" | sed -n 's/^[[:space:]]*libquillon\.so => \(.*\) (0x[0-9a-f]*)$/\1/p')
if [ "$resolved" != "$prefix/lib/libquillon.so" ]; then
  echo "installed_client: the installed kilnjni finds quillon at '$resolved'" >&2
  exit 1
fi

unset QUILLON_SIM_HOST
(cd "$work" && "$prefix/bin/kilnjni-java-client" >"$work/installed.xml")
"$client" >"$work/build.xml" 2>/dev/null
"$python" - "$work/installed.xml" "$work/build.xml" <<'PY'
import sys
import xml.etree.ElementTree as ET

def devices(path):
    root = ET.parse(path).getroot()
    return [e.tag for e in root.iter() if e.tag not in ('Attribute', 'Operation')]

installed, built = devices(sys.argv[1]), devices(sys.argv[2])
if installed[:1] != ['System']:
    sys.exit(f'installed_client: the tree starts with {installed[:1]}, not System')
for tag in ('arraycontroller', 'array', 'logicaldrive'):
    if tag not in installed:
        sys.exit(f'installed_client: no {tag} in the tree of the default host')
if installed != built:
    sys.exit(f'installed_client: the installed client shows {installed}, the build tree {built}')
print(f'installed_client: {len(installed)} devices, as in the build tree')
PY
