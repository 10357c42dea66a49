#!/usr/bin/env bash
# A daemon that leaves the tree while the End tree box is open, through the
# real window: the tree's member (in a session of its own) double-forks after
# Ctrl+T, its daemon is given to init; Enter ends the tree, the daemon still
# runs, and a second box asks about it; Enter there ends it too. The shell
# beside the tree runs on.
set -euo pipefail
KORVELIN=$(readlink -f "${1:?usage: tree_left_e2e.sh path/to/korvelin [artifacts-dir]}")
ARTIFACTS=${2:-$(dirname "$KORVELIN")/artifacts}
E2E_SLEEPS="98793"
. "$(dirname "$0")/lib.sh"
e2e_prepare
sh=$(readlink -f "$(command -v sh)")
cp "$sh" "$work/zzdfroot"
cp "$sh" "$work/zzmember"
cp "$(readlink -f "$(command -v sleep)")" "$work/zzdaemon"

# The member waits for a line on the fifo "go" and then starts the daemon as
# a daemon does: through a child that ends at once. The script, init of the
# namespace, lists the namespace's processes into "state" when asked.
mkfifo "$work/go"
e2e_start_listing "
./zzdfroot -c 'setsid ./zzmember -c \"while read x <go; do (./zzdaemon 98794 &); done\" & wait' &
sh -c 'sleep 98793 & wait' sibling &
until pgrep -f '^sleep 98793\$' >/dev/null && pgrep -f '^./zzmember' >/dev/null; do sleep 0.1; done"

root='^. \./zzdfroot '
member='^. \./zzmember '
daemon='^S \./zzdaemon 98794 $'
beside='^S sleep 98793 $'

main=$(wait_window "Halvane - KORVELIN v1.2" 30) ||
    fail "the main window did not appear; program output: $(cat "$work/app.log")"
sleep 0.5
focus "$main"
select_line "$main" 0
xdotool type --delay 80 zzd
sleep 0.4
xdotool key ctrl+t
box=$(wait_window "KORVELIN - Kill" 10) || fail "Ctrl+T showed no End tree box"

# While the box is open, the member starts the daemon.
echo go >"$work/go"
for _ in $(seq 50); do
    now=$(ns_state)
    runs "$daemon" "$now" && break
    sleep 0.1
done
runs "$daemon" "$now" || fail "the daemon did not start: $now"
sleep 0.1
focus "$box"
xdotool key Return
# The tree ends before the next box is shown; then the only box shown is
# the one that offers the daemon.
for _ in $(seq 50); do
    now=$(ns_state)
    runs "$root" "$now" || runs "$member" "$now" || break
    sleep 0.1
done
outside=$(wait_window "KORVELIN - Kill" 10) || fail "no box offered the daemon that left the tree"
shot outside-box
now=$(ns_state)
runs "$root" "$now" && fail "the tree's root still runs: $now"
runs "$member" "$now" && fail "the member still runs: $now"
runs "$daemon" "$now" || fail "the daemon was ended before it was asked for: $now"
focus "$outside"
xdotool key Return
wait_gone "KORVELIN - Kill" || fail "the box that offered the daemon did not close"
for _ in $(seq 50); do
    now=$(ns_state)
    runs "$daemon" "$now" || break
    sleep 0.1
done
runs "$daemon" "$now" && fail "the daemon still runs after Enter: $now"
runs "$beside" "$now" || fail "sleep 98793 beside the tree was ended or stopped: $now"

focus "$main"
xdotool key alt+x
wait_program_end || fail "Alt+X did not end the program"
echo "End tree end-to-end: the daemon that left the tree was offered and ended on Enter only"
