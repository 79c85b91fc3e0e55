#!/usr/bin/env bash
# Screenshots of every window: installs what it needs (the build's packages,
# then xvfb, xauth and poppler-utils), builds the screenshot driver, runs it
# under a virtual X server and writes a PNG per window into DIR (default
# build/screenshots/png), plus a PNG per page of every report PDF the driver
# wrote (pdftoppm). JOBS sets the build's parallelism (default: all cores).
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-build/screenshots/png}")
scripts/setup.sh
missing=()
for pkg in xvfb xauth poppler-utils; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
cmake -S . -B build/screenshots -DCMAKE_BUILD_TYPE=Release -DQVX_BUILD_TESTS=OFF -DQVX_BUILD_BENCH=OFF >/dev/null
cmake --build build/screenshots -j "${JOBS:-$(nproc)}" --target qvx_screenshots
rm -rf "$out"
mkdir -p "$out"
xvfb-run -a -s "-screen 0 1600x1200x24 -dpi 96" build/screenshots/tools/qvx_screenshots "$out"
shopt -s nullglob
for pdf in "$out"/*.pdf; do
  pdftoppm -png -r 90 "$pdf" "${pdf%.pdf}-page"
done
echo "Screenshots in $out:"
ls -1 "$out"
