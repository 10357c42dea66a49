# Shared by the benchmark scripts: a clock, and the stress helper that starts
# the load processes in a group of their own and reaps them when told to end.
# The sourcing script sets BUILD first.

helper=$BUILD/tests/stress/stress_helper
[ -x "$helper" ] || { echo "bench: $helper is missing (build the tests first)" >&2; exit 1; }

now() { date +%s.%N; }

# enter_pidns SCRIPT ARGS...: unless already there, runs `bash SCRIPT ARGS` as
# init of a pid namespace of its own (tests/stress/run_in_pidns.sh), so that
# its /proc holds the processes it starts and none of the machine's others,
# and exits with its status; where no namespace can be made it says so and
# returns, and the script goes on in the machine's.
enter_pidns() {
    [ -n "${KORV_BENCH_IN_PIDNS:-}" ] && return 0
    local status=0
    KORV_BENCH_IN_PIDNS=1 bash "$(dirname "${BASH_SOURCE[0]}")/../tests/stress/run_in_pidns.sh" \
        bash "$@" || status=$?
    [ "$status" -ne 77 ] && exit "$status"
    echo "(no pid namespace: the machine's other processes are listed too)"
}
# The number of processes now. Processes that end while ls lists them make it
# complain; that is no failure.
procs() { { ls -d /proc/[0-9]* 2>/dev/null || true; } | wc -l; }

hpid=""
# spawn KIND N: starts `stress_helper KIND N` and waits until all N are up.
# It prints its group, one pid a line, then "ready" (or "failed").
spawn() {
    local line
    coproc HELPER { exec "$helper" "$1" "$2"; }
    hpid=$HELPER_PID
    while read -r line <&"${HELPER[0]}"; do
        case $line in
        ready) return 0 ;;
        failed) echo "bench: the helper could not start $2 processes" >&2; return 1 ;;
        esac
    done
    return 1
}
# On SIGTERM the helper ends and reaps its whole group.
end_spawned() {
    if [ -n "$hpid" ]; then
        kill -TERM "$hpid" 2>/dev/null || true
        wait "$hpid" 2>/dev/null || true
    fi
    hpid=""
}
trap end_spawned EXIT
