#!/usr/bin/env bash
# Measures a CI run as the smallest CI machine would make it: a fresh clone of
# a commit (the current one unless another is named) in a temporary folder,
# `.ci/run` pinned to two cores with the compiler cache off, and prints how
# long the build and the tests took and the whole run.
#
#   scripts/ci-time.sh [commit]
#
# QVX_CI_CORES picks the cores (default 0,1); QVX_CI_TIME_LOG names the file
# that keeps the run's output (default build/ci-time.log of this checkout);
# the build's step times are kept beside it (<log>.ninja_log). The slowest
# build steps and tests are printed, to show where the time goes.
# Uncommitted changes are not measured: only what the commit holds.
set -euo pipefail
repo=$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel)
commit=$(git -C "$repo" rev-parse --verify "${1:-HEAD}^{commit}")
cores=${QVX_CI_CORES:-0,1}
log=${QVX_CI_TIME_LOG:-$repo/build/ci-time.log}
mkdir -p "$(dirname "$log")"
if [ -n "$(git -C "$repo" status --porcelain --untracked-files=no)" ]; then
  echo "note: uncommitted changes are not part of the measurement"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/qvx-ci-time.XXXXXX")
trap 'rm -rf "$work"' EXIT
git clone --quiet --no-checkout "$repo" "$work/src"
git -C "$work/src" checkout --quiet --detach "$commit"

echo "measuring $(git -C "$repo" log -1 --format='%h %s' "$commit")"
echo "on cores $cores ($(taskset -c "$cores" nproc) of them), no compiler cache; output in $log"
start=$(date +%s)
status=0
(cd "$work/src" && CI=true CCACHE_DISABLE=1 taskset -c "$cores" bash .ci/run) >"$log" 2>&1 ||
  status=$?
total=$(( $(date +%s) - start ))
ninja_log=$work/src/build/test/.ninja_log
if [ -f "$ninja_log" ]; then
  cp "$ninja_log" "$log.ninja_log"
  echo "slowest build steps (s):"
  awk 'NR > 1 { printf "  %6.1f %s\n", ($2 - $1) / 1000, $4 }' "$ninja_log" | sort -rn | head -10
  awk 'NR > 1 { cpu += ($2 - $1) / 1000 } END { printf "  %6.1f in all steps together\n", cpu }' \
    "$ninja_log"
fi
# ctest's lines: "  5/40 Test  #3: <name> ....   Passed   12.34 sec".
if grep -q ' Test  *#' "$log"; then
  echo "slowest tests (s):"
  sed -n 's/^.*Test  *#[0-9]*: \([^ ]*\) .* \([0-9.]*\) sec$/\2 \1/p' "$log" | sort -rn | head -10 |
    awk '{ printf "  %6.1f %s\n", $1, $2 }'
fi

# `./test` reports its two phases as "build: <s> s" and "tests: <s> s".
build=$(sed -n 's/^build: \([0-9]*\) s$/\1/p' "$log" | tail -1)
tests=$(sed -n 's/^tests: \([0-9]*\) s$/\1/p' "$log" | tail -1)
minutes() { printf '%d s (%d:%02d)' "$1" $(( $1 / 60 )) $(( $1 % 60 )); }
echo "build: $(minutes "${build:-0}")"
echo "tests: $(minutes "${tests:-0}")"
echo "total: $(minutes "$total")"
if [ "$status" -ne 0 ]; then
  echo "FAILED (exit status $status); the end of the output:"
  tail -40 "$log"
fi
exit "$status"
