#!/usr/bin/env bash
# A program whose file lies on a FUSE file system that stops answering:
# korvelin-snapshot (the list, --details and --json) still ends, lists the
# process by its exe link and says why its program file is not read; the
# same after a lazy unmount. A process whose root directory lies there (a
# chroot into it, its program file on our side) is not waited for either.
# Exit status 77 means skipped.
set -uo pipefail
snapshot=$(readlink -f "${1:?usage: fuse_hang.sh path/to/korvelin-snapshot}")
. "$(dirname "$0")/fuse_lib.sh"
fuse_prepare
trap fuse_cleanup EXIT

links_to() { [ "$(readlink "$1")" = "$2" ]; }
"$fuse_mnt/prog" 600 &
victim=$!
fuse_pids+=($victim)
fuse_until 5 links_to "/proc/$victim/exe" "$fuse_mnt/prog" || { echo "FAIL: the program on the FUSE file system did not start"; exit 1; }
/usr/bin/python3 -c 'import os, sys, time; os.chroot(sys.argv[1]); time.sleep(600)' "$fuse_mnt" &
jailed=$!
fuse_pids+=($jailed)
fuse_until 5 links_to "/proc/$jailed/root" "$fuse_mnt" || { echo "FAIL: the chroot into the FUSE file system failed"; exit 1; }
fuse_hang

# Generous limits: they tell a hang from a slow machine, they time nothing.
check() { # what, the words its details must hold
    fuse_run 20 "$snapshot"
    [ "$fuse_rc" = 0 ] || { echo "FAIL ($1): korvelin-snapshot ended with $fuse_rc: $(cat "$fuse_work/out")"; exit 1; }
    # Named by its exe link: after a lazy unmount that is the path inside
    # the detached file system.
    local name
    name=$(readlink "/proc/$victim/exe")
    grep -qF "$name" "$fuse_work/out" || { echo "FAIL ($1): the list does not show $name"; exit 1; }

    fuse_run 20 "$snapshot" --details
    [ "$fuse_rc" = 0 ] || { echo "FAIL ($1): korvelin-snapshot --details ended with $fuse_rc"; exit 1; }
    local block
    block=$(grep -A40 "^Process ID : $victim\$" "$fuse_work/out")
    [ -n "$block" ] || { echo "FAIL ($1): process $victim is not in the details"; exit 1; }
    grep -q "$2" <<<"$block" || { echo "FAIL ($1): its details do not say \"$2\":"; echo "$block"; exit 1; }
    if [ -n "${3:-}" ]; then
        block=$(grep -A40 "^Process ID : $jailed\$" "$fuse_work/out")
        grep -q "$3" <<<"$block" || { echo "FAIL ($1): the jailed process's details do not say \"$3\":"; echo "$block"; exit 1; }
    fi

    fuse_run 20 "$snapshot" --json
    [ "$fuse_rc" = 0 ] || { echo "FAIL ($1): korvelin-snapshot --json ended with $fuse_rc"; exit 1; }
    fuse_json_says "$fuse_work/out" "$victim" "$2" || exit 1
    echo "ok ($1)"
}
check "FUSE that does not answer" "lies on a fuse file system, which is not read because it may not answer" \
    "its root directory lies on a fuse file system, which is not read because it may not answer"
fusermount -u -z "$fuse_mnt" || { echo "FAIL: the lazy unmount failed"; exit 1; }
check "after a lazy unmount" "no longer mounted, which is not read because it may not answer" \
    "its root directory lies on a file system that is no longer mounted"
exit 0
