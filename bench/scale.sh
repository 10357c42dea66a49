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
helper=$BUILD/tests/stress/stress_helper
for f in "$snap" "$helper"; do
    [ -x "$f" ] || { echo "scale.sh: $f is missing; build first" >&2; exit 1; }
done

pgid=""
hpid=""
cleanup() {
    if [ -n "$pgid" ]; then
        kill -TERM -- "-$pgid" 2>/dev/null || true
        wait "$hpid" 2>/dev/null || true
    fi
    pgid=""
}
trap cleanup EXIT

now() { date +%s.%N; }
procs() { ls -d /proc/[0-9]* | wc -l; }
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

# spawn KIND N: starts the helper and waits until all N are up
spawn() {
    local line
    coproc HELPER { exec "$helper" "$1" "$2"; }
    hpid=$HELPER_PID
    read -r pgid <&"${HELPER[0]}"
    while read -r line <&"${HELPER[0]}"; do
        case $line in
        ready) return 0 ;;
        failed) echo "scale.sh: the helper could not start $2 processes" >&2; return 1 ;;
        esac
    done
    return 1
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
        cleanup
    done
done
