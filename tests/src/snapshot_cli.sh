#!/usr/bin/env bash
# korvelin-snapshot's command line: options, exit codes, messages, and one
# live snapshot in which the program finds itself under its parent.
set -u
snap=${1:?usage: snapshot_cli.sh path/to/korvelin-snapshot}
failures=0
check() { # what expected-status stderr-pattern args...
    local what=$1 want=$2 pattern=$3
    shift 3
    local err status
    err=$("$snap" "$@" 2>&1 >/dev/null)
    status=$?
    if [ "$status" -ne "$want" ] || ! grep -q -- "$pattern" <<<"$err"; then
        echo "FAIL $what: status $status (want $want), stderr: $err"
        failures=$((failures + 1))
    fi
}
check "unknown option" 2 "unknown option '--bogus'" --bogus
check "repeat without a value" 2 "needs a value" --repeat
check "repeat zero" 2 "at least 1" --repeat 0
check "repeat not a number" 2 "at least 1" --repeat 3x
check "proc without a value" 2 "needs a value" --proc
check "unreadable root" 1 'Cannot read the list of processes from "/nonexistent' --proc /nonexistent
check "plain run" 0 "" --repeat 2
check "a host that ssh would take for an option" 2 "cannot begin with '-'" --host -oProxyCommand=x
check "host and proc" 2 "cannot be given together" --host far --proc /proc
check "facts without a start time" 2 "needs a process ID and its start time" --facts 1
check "end without a signal" 2 "Nothing was signalled" --end 1 5
check "end of process 0" 2 "Nothing was signalled" --end 0 5 15
check "end with another signal" 2 "Nothing was signalled" --end 1 5 1
check "end-tree with an action" 2 "Nothing was signalled" --end-tree 1 5 pause
check "end-tree with a process twice" 2 "Nothing was signalled" --end-tree 7 5 7 5 15
check "end-tree without members" 2 "Nothing was signalled" --end-tree 15
KORV_REMOTE_SNAPSHOT='korvelin-snapshot; reboot' check "a remote program for a shell" 2 \
    "KORV_REMOTE_SNAPSHOT must be an absolute path" --host far

# --end ends a child of this shell only when the start time is its own.
sleep 1000 &
child=$!
start=$(sed 's/.*) //' "/proc/$child/stat" | cut -d' ' -f20)
check "end of a later process under the id" 4 "its id now belongs to another process" \
    --end "$child" "$((start + 1))" 15
if ! kill -0 "$child" 2>/dev/null; then
    echo "FAIL: --end with another start time ended the process"
    failures=$((failures + 1))
fi
# --end, --end-tree and --facts act on this machine: with a host they would
# reach this child, which is not the host's process of that id.
for serve in --end --end-tree; do
    check "host and $serve" 2 "cannot be given with --end" --host far "$serve" "$child" "$start" 15
done
check "host and --facts" 2 "cannot be given with --end" --host far --facts "$child" "$start"
if ! kill -0 "$child" 2>/dev/null; then
    echo "FAIL: --end with a host ended a process of this machine"
    failures=$((failures + 1))
fi
check "end of the process" 0 "" --end "$child" "$start" 15
wait "$child" 2>/dev/null
if kill -0 "$child" 2>/dev/null; then
    echo "FAIL: --end did not end the process"
    failures=$((failures + 1))
fi
# --end-tree ends a tree as End tree does: given only its top, the children
# it started (none of them named) are found under it, stopped and ended too.
sh -c 'sleep 2000 & sleep 2001 & wait' &
top=$!
for _ in $(seq 50); do
    [ "$(pgrep -c -P "$top" sleep)" = 2 ] && break
    sleep 0.1
done
kids=$(pgrep -P "$top" sleep | tr '\n' ' ')
top_start=$(sed 's/.*) //' "/proc/$top/stat" | cut -d' ' -f20)
tree_out=$("$snap" --end-tree "$top" "$top_start" 15)
tree_status=$?
wait "$top" 2>/dev/null
if [ "$tree_status" -ne 0 ] || ! grep -qx "late 2" <<<"$tree_out" ||
    ! grep -q "^ended $top $top_start " <<<"$tree_out"; then
    echo "FAIL: --end-tree of a shell and its two sleeps: status $tree_status, output: $tree_out"
    failures=$((failures + 1))
fi
for kid in $kids; do
    for _ in $(seq 30); do
        kill -0 "$kid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$kid" 2>/dev/null; then
        echo "FAIL: --end-tree left the child $kid running"
        kill -9 "$kid" 2>/dev/null
        failures=$((failures + 1))
    fi
done
# --status-buffer begins with its magic and format version 2.
head=$("$snap" --status-buffer | head -c 12 | od -An -c | tr -s ' ')
if [ "$head" != " K O R V S N A P 002 \0 \0 \0" ]; then
    echo "FAIL: --status-buffer begins with '$head'"
    failures=$((failures + 1))
fi

# The snapshot lists itself, indented one level deeper than this shell.
out=$(bash -c "exec '$snap'")
me=$(grep -n "korvelin-snapshot\$" <<<"$out" | head -n1)
if [ -z "$me" ]; then
    echo "FAIL: the snapshot does not list itself"
    failures=$((failures + 1))
fi
details=$("$snap" --details)
if ! grep -q "^Process ID : $$\$" <<<"$details"; then
    echo "FAIL: --details has no entry for this shell ($$)"
    failures=$((failures + 1))
fi
echo "$((7 + 2 + 12 + 3 + 3 - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
