#!/usr/bin/env bash
# What the check "may this file be touched" costs a refresh (bench_mount_check:
# medians of ROUNDS, in ms): on the machine as it is, with 5,000 extra idle
# processes, and with a FUSE file system that does not answer, a process run
# from it and one whose root lies on it (tests/stress/fuse_lib.sh; left out
# where FUSE cannot be mounted here).
set -uo pipefail
BUILD=${1:-build}
ROUNDS=${ROUNDS:-15}
. "$(dirname "$0")/lib.sh"
bench=$BUILD/bench/bench_mount_check

echo "as it is:"
"$bench" "$ROUNDS" 2>&1
echo "with 5,000 extra idle processes:"
spawn flat 5000
"$bench" "$ROUNDS" 2>&1
end_spawned

echo "with a FUSE file system that does not answer:"
(
    . "$(dirname "$0")/../tests/stress/fuse_lib.sh"
    fuse_prepare
    trap fuse_cleanup EXIT
    "$fuse_mnt/prog" 600 &
    fuse_pids+=($!)
    /usr/bin/python3 -c 'import os, sys, time; os.chroot(sys.argv[1]); time.sleep(600)' "$fuse_mnt" &
    fuse_pids+=($!)
    sleep 0.5
    fuse_hang
    fuse_run 120 "$bench" "$ROUNDS"
    cat "$fuse_work/out"
    fusermount -u -z "$fuse_mnt"
    echo "after its lazy unmount:"
    fuse_run 120 "$bench" "$ROUNDS"
    cat "$fuse_work/out"
) || echo "(not measured: FUSE is not available here)"
