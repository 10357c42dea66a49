#!/usr/bin/env bash
# Busiest and Largest in the real window, by keys alone: among sleepers, a
# busy loop and a process holding 300 MB of its own;
#   Ctrl+B (measuring a second first) selects the busy loop, Alt+L and Enter
#   end it, and only it;
#   Ctrl+M selects the large one, Alt+L and Enter end it, and only it.
set -euo pipefail
KORVELIN=$(readlink -f "${1:?usage: heaviest_e2e.sh path/to/korvelin [artifacts-dir]}")
ARTIFACTS=${2:-$(dirname "$KORVELIN")/artifacts}
E2E_SLEEPS="98791 98792 98793"
. "$(dirname "$0")/lib.sh"
e2e_prepare
[ -x /usr/bin/python3 ] || skip "/usr/bin/python3 is not installed"

# The large one touches every page of its 300 MB, so that they are resident;
# it says so by writing its file, then sleeps.
e2e_start "
sleep 98791 & sleep 98792 & sleep 98793 &
sh -c 'while :; do :; done' & echo \$! > busy.pid
(exec -a large98795 /usr/bin/python3 -c 'import os, time
a = bytearray(300 << 20)
a[::4096] = bytes(len(a) // 4096)
open(\"large.pid\", \"w\").write(str(os.getpid()))
time.sleep(3600)') &
for _ in \$(seq 100); do [ -s large.pid ] && break; sleep 0.1; done
'$KORVELIN'
kill -9 %1 %2 %3 %4 %5 2>/dev/null; wait"

main=$(wait_window "Halvane - KORVELIN v1.2" 30) ||
    fail "the main window did not appear; program output: $(cat "$work/app.log")"
sleep 0.5
[ -s "$work/busy.pid" ] && [ -s "$work/large.pid" ] || fail "the busy or the large process did not start"
# Their ids in the namespace, as the window shows them.
busy=$(cat "$work/busy.pid") large=$(cat "$work/large.pid")
# Looked up in this run's namespace by their command lines, as alive does.
running() { # busy | large
    local init pattern='^sh -c while :; do :; done$'
    [ "$1" = large ] && pattern='^large98795 '
    init=$(ns_init) && [ -n "$init" ] && pgrep --ns "$init" --nslist pid -f "$pattern" >/dev/null
}
for tag in 98791 98792 98793; do alive $tag || fail "sleep $tag is not running"; done
running busy && running large || fail "the busy or the large process is not running"

sleepers_alive() {
    for tag in 98791 98792 98793; do alive $tag || return 1; done
}

# Ctrl+B: no two snapshots a moment apart yet, so it measures for a second;
# the window stays drawn meanwhile.
focus "$main"
xdotool key ctrl+b
sleep 0.4
shot heaviest-measuring
sleep 2
shot heaviest-busiest
confirm_end alt+l heaviest-kill-busiest
gone_within 3 running busy || fail "Ctrl+B and Kill did not end the busy loop (ID $busy)"
running large && sleepers_alive || fail "Ctrl+B and Kill ended another process"

focus "$main"
xdotool key ctrl+m
sleep 0.5
shot heaviest-largest
confirm_end alt+l heaviest-kill-largest
gone_within 3 running large || fail "Ctrl+M and Kill did not end the process of 300 MB (ID $large)"
sleepers_alive || fail "Ctrl+M and Kill ended another process"

focus "$main"
xdotool key alt+x
wait_program_end || fail "Alt+X did not end the program"
echo "heaviest end-to-end: Ctrl+B and Ctrl+M found the busy and the large process; screenshots in $ARTIFACTS"
