#!/usr/bin/env bash
# Installs the Debian packages that building and running the program needs
# (packages.txt); with --tests also those of the tests, benchmarks and tools
# (packages-tests.txt). Quiet and quick when all are there.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
lists=("$here/packages.txt")
tests=false
if [ "${1:-}" = "--tests" ]; then
  tests=true
  lists+=("$here/packages-tests.txt")
fi
missing=()
while read -r pkg; do
  [ -z "$pkg" ] && continue
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done < <(cat "${lists[@]}")
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
# A comma-decimal locale, so tests can show that no conversion depends on the process locale.
if $tests && ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  localedef -i de_DE -f UTF-8 de_DE.UTF-8 >/dev/null 2>&1 || echo "warning: could not generate de_DE.UTF-8"
fi
