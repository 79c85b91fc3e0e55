#!/usr/bin/env bash
# Runs every test of one test binary in a single process, in a shuffled order,
# so that a fault one test leaves behind (memory, global switches, files) shows
# in a later one, where one process per test would hide it. The seed is
# printed first; QVX_SHUFFLE_SEED=<n> repeats an order.
set -euo pipefail
binary=$1
shift
seed=${QVX_SHUFFLE_SEED:-$(( (RANDOM * 32768 + RANDOM) % 99999 + 1 ))}
echo "$(basename "$binary"): whole run, shuffled with seed $seed" \
     "(repeat with QVX_SHUFFLE_SEED=$seed)"
exec "$binary" --gtest_shuffle --gtest_random_seed="$seed" "$@"
