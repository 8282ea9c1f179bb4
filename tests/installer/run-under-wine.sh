#!/usr/bin/env bash
# Runs one Windows test program under wine in a fresh prefix of its own, copied from a
# template prefix that is made once (under a lock, so parallel groups share the work).
# The 32-bit DLL runs in a 32-bit prefix (WINEARCH win32): a 32-bit system, where the
# plug-in installs its detection driver.
# KSVRA_WINDOWS_VERSION (win10, win7, winxp, ...) sets the version the prefix reports.
# KSVRA_DLL_OVERRIDES adds to the DLL overrides (for example newdev=n).
# usage: run-under-wine.sh WINE WINEARCH TEMPLATE PREFIX PROGRAM [ARGS...]
#        run-under-wine.sh WINE WINEARCH TEMPLATE PREFIX --prepare   (only makes the prefix)
set -euo pipefail
wine=$1 arch=$2 template=$3 prefix=$4; shift 4
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=${KSVRA_DLL_OVERRIDES:+;$KSVRA_DLL_OVERRIDES}" WINEARCH=$arch
unset DISPLAY WAYLAND_DISPLAY
server=$(dirname "$wine")/wineserver
if [ ! -x "$wine" ]; then
  echo "run-under-wine: $wine is not installed here; skipped" >&2
  exit 77
fi
version=$("$wine" --version 2>/dev/null || echo unknown)

mkdir -p "$(dirname "$template")"
(
  flock 9
  if [ "$(cat "$template/.ready" 2>/dev/null)" != "$version" ]; then
    rm -rf "$template"
    WINEPREFIX=$template "$wine" wineboot -i >/dev/null 2>&1
    WINEPREFIX=$template "$server" -w
    echo "$version" >"$template/.ready"
  fi
) 9>"$template.lock"

# The system files are shared with the template by hard links (wine and the tests only add
# or delete files there); what may be rewritten in place, the registry, the .ini files of the
# Windows folder and the user profile, is copied.
fresh_prefix() {
  rm -rf "$prefix"
  cp -al "$template" "$prefix"
  for f in "$template"/*.reg "$template"/drive_c/windows/*.ini; do
    [ -e "$f" ] && cp --remove-destination "$f" "${prefix}${f#"$template"}"
  done
  rm -rf "$prefix/drive_c/users"
  cp -a "$template/drive_c/users" "$prefix/drive_c/users"
  if [ -n "${KSVRA_WINDOWS_VERSION:-}" ]; then
    "$wine" reg add 'HKCU\Software\Wine' /v Version /d "$KSVRA_WINDOWS_VERSION" /f >/dev/null
  fi
}
export WINEPREFIX=$prefix
fresh_prefix
if [ "${1:-}" = --prepare ]; then
  "$server" -w
  exit 0
fi
run() {
  rc=0
  "$wine" "$@" || rc=$?
  # The service manager and the driver host end with the last program; wait for them.
  timeout 120 "$server" -w || { echo "run-under-wine: wineserver did not end; stopping it" >&2; "$server" -k || true; }
}
run "$@"
# A fault in the program is a Windows exception that wine reports with its own exit code;
# a Unix SIGSEGV of the loader is the 32-bit wine's own, now and then while a loaded machine
# ends the process. That one run is repeated once, in a fresh prefix.
if [ "$rc" -eq 139 ]; then
  echo "run-under-wine: the wine loader itself died of SIGSEGV; running once more" >&2
  fresh_prefix
  run "$@"
fi
[ "$rc" -eq 0 ] && rm -rf "$prefix"
exit "$rc"
