#!/usr/bin/env bash
# parallel.sh BUILD: the refresh on 1, 2, 4 and 8 threads beside the floor loop,
# with 5,000 and then 20,000 extra idle processes (SIZES), ROUNDS rounds (medians).
set -euo pipefail
BUILD=${1:-build}
ROUNDS=${ROUNDS:-9}
SIZES=${SIZES:-"5000 20000"}
. "$(dirname "$0")/lib.sh"

echo "bench_parallel_refresh $ROUNDS; machine: $(nproc) cores, $(uname -r)"
for extra in $SIZES; do
    spawn flat "$extra"
    echo "extra $extra"
    "$BUILD/bench/bench_parallel_refresh" "$ROUNDS"
    end_spawned
done
