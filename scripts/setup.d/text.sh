#!/usr/bin/env bash
# The conversion tests run under a locale that writes a decimal comma. It is listed in
# /etc/locale.gen so that later regenerations of the locale archive keep it.
set -euo pipefail
if locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
  exit 0
fi
sudo_=""; [ "$(id -u)" -eq 0 ] || sudo_=sudo
echo "setup: generating the de_DE.UTF-8 locale" >&2
if [ -f /etc/locale.gen ] && grep -q '^# *de_DE.UTF-8 UTF-8' /etc/locale.gen; then
  $sudo_ sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
elif ! grep -qs '^de_DE.UTF-8 UTF-8' /etc/locale.gen; then
  echo 'de_DE.UTF-8 UTF-8' | $sudo_ tee -a /etc/locale.gen >/dev/null
fi
$sudo_ locale-gen >&2
