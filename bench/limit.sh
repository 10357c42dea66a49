#!/usr/bin/env bash
# limit.sh BUILD: a refresh at the machine's limit, all in one run, with 5,000
# and then 20,000 idle processes (SIZES) in a pid namespace of its own:
#  - bench_refresh_limit ROUNDS: the floor loop and a steady refresh on 1, 2,
#    4, 8 and all threads, one whole korvelin-snapshot run and one with
#    --details (medians of ROUNDS);
#  - system calls per process per refresh, counted with strace -c -f: of a
#    table's refresh with every module and memory figure
#    (bench_refresh_limit --refreshes 4 less --refreshes 1, over 3), of
#    korvelin-snapshot, which prints the tree alone (--repeat 4 less
#    --repeat 1), and of the floor loop on one thread (bench_bare_loop, the
#    same way); and those of one whole run of each, over the processes;
#  - then COPIES processes running one small dynamically linked program, and
#    as many each running a copy of its own (distinct files, same libraries):
#    the first and a later refresh of a new source over each set.
# It starts thousands of processes: run it under the shared lock
# (flock /work/.land.lock bash bench/limit.sh build) and never beside another
# such run.
set -euo pipefail
BUILD=$(cd "${1:-build}" && pwd)
ROUNDS=${ROUNDS:-7}
SIZES=${SIZES:-"5000 20000"}
COPIES=${COPIES:-2000}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"

if [ -z "${KORV_BENCH_IN_PIDNS:-}" ]; then
    # Each process takes an id of the machine's too: leave room for others.
    largest=0
    for n in $SIZES "$COPIES"; do [ "$n" -gt "$largest" ] && largest=$n; done
    tasks=$(cut -d' ' -f4 /proc/loadavg | cut -d/ -f2)
    max=$(cat /proc/sys/kernel/pid_max)
    if [ $((tasks + largest + 2000)) -gt "$max" ]; then
        echo "limit.sh: $tasks tasks run and pid_max is $max: no room for $largest more" >&2
        exit 1
    fi
    echo "load average: $(cut -d' ' -f1-3 /proc/loadavg); tasks: $tasks"
fi
enter_pidns "$0" "$BUILD"

# calls CMD...: the system calls CMD makes, threads and children included.
calls() {
    local out
    out=$(mktemp)
    strace -f -c -o "$out" "$@" >/dev/null 2>&1
    awk '$NF == "total" { print $4 }' "$out"
    rm -f "$out"
}
# per_process PROCS CMD...: the calls of CMD over PROCS.
per_process() {
    local procs=$1
    shift
    echo "scale=2; $(calls "$@") / $procs" | bc -l
}
# per_refresh PROCS CMD4 -- CMD1: (calls of CMD4 less calls of CMD1) / 3 / PROCS
per_refresh() {
    local procs=$1 many one
    shift
    local a=() b=()
    while [ "$1" != "--" ]; do a+=("$1"); shift; done
    shift
    b=("$@")
    many=$(calls "${a[@]}")
    one=$(calls "${b[@]}")
    echo "scale=2; ($many - $one) / 3 / $procs" | bc -l
}

echo "bench_refresh_limit $ROUNDS; machine: $(nproc) cores, $(uname -r)"
for extra in $SIZES; do
    spawn flat "$extra"
    n=$(procs)
    echo "processes: $n ($extra idle)"
    "$BUILD/bench/bench_refresh_limit" "$ROUNDS" "$BUILD/korvelin-snapshot"
    if command -v strace >/dev/null 2>&1; then
        ours=$(per_refresh "$n" "$BUILD/bench/bench_refresh_limit" --refreshes 4 -- \
            "$BUILD/bench/bench_refresh_limit" --refreshes 1)
        plain=$(per_refresh "$n" "$BUILD/korvelin-snapshot" --repeat 4 -- "$BUILD/korvelin-snapshot")
        floor=$(per_refresh "$n" "$BUILD/bench/bench_bare_loop" 4 1 notasks -- \
            "$BUILD/bench/bench_bare_loop" 1 1 notasks)
        echo "system calls per process per refresh: ours $ours, floor $floor," \
            "ratio $(echo "scale=2; $ours / $floor" | bc -l); korvelin-snapshot $plain"
        echo "system calls per process of a whole run, the first snapshot:" \
            "table $(per_process "$n" "$BUILD/bench/bench_refresh_limit" --refreshes 1)," \
            "korvelin-snapshot $(per_process "$n" "$BUILD/korvelin-snapshot")"
    else
        echo "system calls: strace is not installed"
    fi
    end_spawned
done

# start_set PROGRAM...: one idle process per program given.
set_pids=()
start_set() {
    local p
    set_pids=()
    for p in "$@"; do
        "$p" &
        set_pids+=("$!")
    done
    sleep 1
}
end_set() {
    kill "${set_pids[@]}" 2>/dev/null || true
    wait "${set_pids[@]}" 2>/dev/null || true
    set_pids=()
}
trap 'end_set; end_spawned' EXIT

idle=$BUILD/bench/bench_idle_program
copies=$(mktemp -d)
one=()
distinct=()
for ((i = 0; i < COPIES; i++)); do
    cp "$idle" "$copies/idle-$i"
    one+=("$idle")
    distinct+=("$copies/idle-$i")
done
echo
echo "$COPIES processes of one program file:"
start_set "${one[@]}"
"$BUILD/bench/bench_refresh_limit" --programs "$ROUNDS"
end_set
echo "$COPIES processes, each of its own copy:"
start_set "${distinct[@]}"
"$BUILD/bench/bench_refresh_limit" --programs "$ROUNDS"
end_set
rm -rf "$copies"
