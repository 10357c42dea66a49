#!/usr/bin/env bash
# side_by_side.sh OLD NEW: the refresh of two builds over the same idle
# processes, taking turns, so that a change in the machine's load meets both
# alike. OLD and NEW are build trees (NEW by default build/); each needs
# korvelin-snapshot and bench/bench_parallel_refresh, NEW also the stress
# helper. It starts EXTRA idle processes (default 20,000) as init of a pid
# namespace of its own, then for ROUNDS rounds (default 9) times
# `korvelin-snapshot --repeat REPEAT` (default 10) of each build, the order
# swapped every round, and prints the median per refresh and NEW / OLD; then
# `bench_parallel_refresh ROUNDS` of each (the refresh on 1, 2, 4 and 8
# threads; PARALLEL=0 leaves that out).
set -euo pipefail
OLD=${1:?usage: side_by_side.sh OLD-BUILD [NEW-BUILD]}
NEW=${2:-build}
ROUNDS=${ROUNDS:-9}
REPEAT=${REPEAT:-10}
EXTRA=${EXTRA:-20000}
here=$(dirname "$0")
if [ -z "${KORV_BENCH_IN_PIDNS:-}" ]; then
    status=0
    KORV_BENCH_IN_PIDNS=1 bash "$here/../tests/stress/run_in_pidns.sh" \
        bash "$0" "$@" || status=$?
    [ "$status" -ne 77 ] && exit "$status"
    echo "(no pid namespace: the machine's other processes are listed too)"
fi
BUILD=$NEW
. "$here/lib.sh"

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# ms per refresh of one run of `korvelin-snapshot --repeat REPEAT` of build $1.
one() {
    local t0 t1
    t0=$(now)
    "$1/korvelin-snapshot" --repeat "$REPEAT" >/dev/null
    t1=$(now)
    echo "($t1 - $t0) * 1000 / $REPEAT" | bc -l
}

spawn flat "$EXTRA"
echo "side_by_side: $(procs) processes ($EXTRA idle); $(nproc) cores, $(uname -r)"
old=() new=()
for ((r = 0; r < ROUNDS; ++r)); do
    if ((r % 2 == 0)); then
        old+=("$(one "$OLD")") new+=("$(one "$NEW")")
    else
        new+=("$(one "$NEW")") old+=("$(one "$OLD")")
    fi
done
mo=$(printf '%s\n' "${old[@]}" | median)
mn=$(printf '%s\n' "${new[@]}" | median)
printf 'korvelin-snapshot --repeat %s, ms per refresh (median of %s): old %.1f, new %.1f, new / old %.3f\n' \
    "$REPEAT" "$ROUNDS" "$mo" "$mn" "$(echo "$mn / $mo" | bc -l)"
if [ "${PARALLEL:-1}" = 0 ]; then
    end_spawned
    exit 0
fi
echo "old: bench_parallel_refresh $ROUNDS"
"$OLD/bench/bench_parallel_refresh" "$ROUNDS"
echo "new: bench_parallel_refresh $ROUNDS"
"$NEW/bench/bench_parallel_refresh" "$ROUNDS"
end_spawned
