#!/usr/bin/env bash
# make bench: one refresh of korvelin-snapshot against ps -eLf, pstree -p and a
# bare loop over the same /proc files, with 5,000 and then 20,000 extra idle
# processes, then the tree walk alone over fake snapshots.
set -euo pipefail
BUILD=${1:-build}
REPEAT=${REPEAT:-20}
SIZES=${SIZES:-"5000 20000"}

. "$(dirname "$0")/lib.sh"

timed() { # timed N cmd...: seconds for N runs of cmd
    local n=$1; shift
    local t0 t1
    t0=$(now)
    for ((i = 0; i < n; i++)); do "$@" >/dev/null 2>&1; done
    t1=$(now)
    echo "$t1 - $t0" | bc -l
}

echo "repeat=$REPEAT  machine: $(nproc) cores, $(uname -r)"
printf '%8s %10s %12s %12s %12s %12s %10s %10s\n' extra procs snapshot bare_loop 'ps -eLf' 'pstree -p' snap/bare snap/ps
for extra in $SIZES; do
    spawn flat "$extra"
    procs=$(procs)
    snap=$(timed 1 "$BUILD/korvelin-snapshot" --repeat "$REPEAT")
    bare=$(timed 1 "$BUILD/bench/bench_bare_loop" "$REPEAT")
    ps=$(timed "$REPEAT" ps -eLf)
    pst=$(timed "$REPEAT" pstree -p)
    printf '%8d %10d %12.3f %12.3f %12.3f %12.3f %10.2f %10.2f\n' "$extra" "$procs" "$snap" "$bare" "$ps" "$pst" \
        "$(echo "$snap / $bare" | bc -l)" "$(echo "$snap / $ps" | bc -l)"
    end_spawned
done

if [ -x "$BUILD/bench/bench_table" ]; then
    "$BUILD/bench/bench_table"
fi

# The refresh spread over 1, 2, 4 and 8 threads beside the floor loop.
echo
bash "$(dirname "$0")/parallel.sh" "$BUILD"

# What the check of each program file's mount costs, also with a hung mount.
echo
bash "$(dirname "$0")/mount_check.sh" "$BUILD"

# Growth with the number of processes (flat trees and chains), then memory
# over 1,000 refreshes while processes start and end meanwhile.
echo
bash "$(dirname "$0")/scale.sh" "$BUILD"
echo
"$BUILD/bench/bench_refresh_memory" 1000
echo
# What the window adds: the list rebuild, the start to the main window, memory.
bash "$(dirname "$0")/window.sh" "$BUILD"
