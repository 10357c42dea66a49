#!/usr/bin/env bash
# run_in_pidns.sh PROGRAM [ARGS...]: runs PROGRAM as init of a new pid
# namespace with a /proc of its own (and, when not root, in a user namespace
# that maps this user to root). Where no such namespace can be made it says
# why and exits 77, which ctest reports as skipped.
set -u
if ! command -v unshare >/dev/null 2>&1; then
    echo "SKIPPED: unshare(1) is not installed (util-linux)"
    exit 77
fi
args=(--pid --fork --mount-proc)
if [ "$(id -u)" -ne 0 ]; then
    args=(--user --map-root-user "${args[@]}")
fi
if ! why=$(unshare "${args[@]}" true 2>&1); then
    echo "SKIPPED: cannot make a pid namespace here: $why"
    exit 77
fi
exec unshare "${args[@]}" "$@"
