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
echo "$((7 + 2 - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
