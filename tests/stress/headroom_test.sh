#!/usr/bin/env bash
# headroom_test.sh STRESS_SCALE: the scale tests on a machine without room
# for their processes. In a cgroup whose pids.max leaves too few ids they are
# skipped (77) with the reason; with KORV_STRESS_PROCESSES small enough they
# run there and pass; a value that is not a count fails them.
set -u
scale=${1:?usage: headroom_test.sh path/to/stress_scale}
if [ "$(id -u)" -ne 0 ]; then
    echo "SKIPPED: making a cgroup with a pids.max of its own needs root"
    exit 77
fi

# A new group in a hierarchy with the pids controller: cgroup v2 where the
# root hands it to its children, or the v1 pids hierarchy. Mount points are
# field 5 of mountinfo, the file system type follows the " - " (proc(5)).
dir=""
while read -r point; do
    try="$point/korv-headroom-$$"
    if mkdir "$try" 2>/dev/null; then
        if [ -e "$try/pids.max" ]; then
            dir=$try
            break
        fi
        rmdir "$try"
    fi
done < <(awk '/ - cgroup2 / { print $5 }
              / - cgroup / && $NF ~ /(^|,)pids(,|$)/ { print $5 }' /proc/self/mountinfo)
if [ -z "$dir" ]; then
    echo "SKIPPED: no cgroup hierarchy here lets a new group have a pids.max"
    exit 77
fi
trap 'rmdir "$dir" 2>/dev/null' EXIT
echo 300 >"$dir/pids.max"

failures=0
# expect WHAT STATUS TEXT [ENV...]: both scale tests, run in the group.
expect() {
    local what=$1 want=$2 text=$3
    shift 3
    local out status
    out=$(env "$@" sh -c 'echo $$ >"$1/cgroup.procs" && exec "$2" --gtest_filter="Scale.*"' \
        sh "$dir" "$scale" 2>&1)
    status=$?
    if [ "$status" -ne "$want" ] || ! grep -qF -- "$text" <<<"$out"; then
        echo "FAIL $what: status $status (want $want), output:"
        sed 's/^/  /' <<<"$out" | tail -n 20
        failures=$((failures + 1))
    fi
}

expect "20,000 in a group of 300" 77 "pids.max leaves room for"
expect "scaled down to 40 and 20" 0 "[  PASSED  ] 2 tests." KORV_STRESS_PROCESSES=40
expect "scaled down, still too many" 77 "KORV_STRESS_PROCESSES=N starts fewer" \
    KORV_STRESS_PROCESSES=200
expect "not a count" 1 "give a whole number" KORV_STRESS_PROCESSES=many

[ "$failures" -eq 0 ] || exit 1
echo "headroom: all cases passed"
