#!/usr/bin/env bash
# Measures a CI run as the smallest CI machine would make it: a fresh clone of
# a commit (the current one unless another is named) in a temporary folder,
# `.ci/run` pinned to two cores with the compiler cache off, and prints how
# long the build and the tests took and the whole run.
#
#   scripts/ci-time.sh [commit]
#
# QVX_CI_CORES picks the cores (default 0,1); QVX_CI_TIME_LOG names the file
# that keeps the run's output (default build/ci-time.log of this checkout).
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
