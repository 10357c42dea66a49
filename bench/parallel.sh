#!/usr/bin/env bash
# parallel.sh BUILD: the refresh on 1, 2, 4 and 8 threads beside the floor loop,
# with 5,000 and then 20,000 idle processes (SIZES), ROUNDS rounds (medians).
# It runs as init of a pid namespace of its own where one can be made, so that
# its /proc holds those processes and no others of the machine.
set -euo pipefail
BUILD=${1:-build}
ROUNDS=${ROUNDS:-9}
SIZES=${SIZES:-"5000 20000"}
here=$(dirname "$0")
. "$here/lib.sh"
enter_pidns "$0" "$@"

echo "bench_parallel_refresh $ROUNDS; machine: $(nproc) cores, $(uname -r)"
for extra in $SIZES; do
    spawn flat "$extra"
    echo "processes: $(procs) ($extra idle)"
    "$BUILD/bench/bench_parallel_refresh" "$ROUNDS"
    end_spawned
done
