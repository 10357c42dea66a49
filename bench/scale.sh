#!/usr/bin/env bash
# scale.sh BUILD: how one refresh of korvelin-snapshot grows with the number of
# processes, for flat trees (idle children of one parent) and for chains of
# nested processes, so that linear growth can be seen: time per refresh and
# time per process listed. The extra processes come from the stress helper
# (tests/stress/stress_helper), in a process group that is always ended.
#
#   REPEAT=10 FLAT="5000 10000 20000" CHAIN="2500 5000 10000" bench/scale.sh build
set -euo pipefail
BUILD=${1:-build}
REPEAT=${REPEAT:-10}
FLAT=${FLAT:-"5000 10000 20000"}
CHAIN=${CHAIN:-"2500 5000 10000"}
snap=$BUILD/korvelin-snapshot
[ -x "$snap" ] || { echo "scale.sh: $snap is missing; build first" >&2; exit 1; }
. "$(dirname "$0")/lib.sh"

tasks() { cut -d/ -f2 /proc/loadavg | cut -d' ' -f1; }

# row KIND EXTRA: one line of the table, with the extra processes running
row() {
    local kind=$1 extra=$2 n t0 t1 secs
    n=$(procs)
    t0=$(now)
    "$snap" --repeat "$REPEAT" >/dev/null
    t1=$(now)
    secs=$(echo "$t1 - $t0" | bc -l)
    printf '%-6s %8d %8d %12.3f %14.2f %14.2f\n' "$kind" "$extra" "$n" "$secs" \
        "$(echo "$secs * 1000 / $REPEAT" | bc -l)" "$(echo "$secs * 1000000 / $REPEAT / $n" | bc -l)"
}

pidmax=$(cat /proc/sys/kernel/pid_max)
echo "korvelin-snapshot --repeat $REPEAT; machine: $(nproc) cores, $(uname -r), pid_max $pidmax"
printf '%-6s %8s %8s %12s %14s %14s\n' kind extra procs 'total s' 'ms/refresh' 'us/process'
row base 0
for kind in flat chain; do
    sizes=$FLAT
    [ "$kind" = chain ] && sizes=$CHAIN
    for n in $sizes; do
        if [ $(($(tasks) + n + 2000)) -gt "$pidmax" ]; then
            echo "$kind $n: skipped, pid_max $pidmax leaves no room"
            continue
        fi
        spawn "$kind" "$n"
        row "$kind" "$n"
        end_spawned
    done
done
