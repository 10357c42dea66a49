#!/usr/bin/env bash
# End tree through the real window: a shell with a sleep and a shell of its
# own with another sleep is selected by typing its program's name, Ctrl+T and
# Enter end it whole; a shell with a sleep beside it is left running, and not
# stopped.
set -euo pipefail
KORVELIN=$(readlink -f "${1:?usage: tree_end_e2e.sh path/to/korvelin [artifacts-dir]}")
ARTIFACTS=${2:-$(dirname "$KORVELIN")/artifacts}
E2E_SLEEPS="98781 98782 98783"
. "$(dirname "$0")/lib.sh"
e2e_prepare
cp "$(readlink -f "$(command -v sh)")" "$work/zztreeroot"

# The tree's shell is a copy of sh under a name of its own, so that typing
# its name selects it and nothing else; the sibling tree and the program
# come after it, and the script lists the namespace's processes when asked
# (ns_state).
e2e_start_listing "
./zztreeroot -c 'sleep 98781 & sh -c \"sleep 98782 & wait\" & wait' treeroot &
until pgrep -f '^sleep 98782\$' >/dev/null; do sleep 0.1; done
sh -c 'sleep 98783 & wait' sibling &
until pgrep -f '^sleep 98783\$' >/dev/null; do sleep 0.1; done"

# Anchored: the script's own command line holds all these words too.
tree1='^. sleep 98781 $'
tree2='^. sleep 98782 $'
treeroot='^. \./zztreeroot -c sleep 98781 .* treeroot $'
beside='^S sleep 98783 $'
sibling='^S sh -c sleep 98783 & wait sibling $'

main=$(wait_window "Halvane - KORVELIN v1.2" 30) ||
    fail "the main window did not appear; program output: $(cat "$work/app.log")"
sleep 0.5
before=$(ns_state)
for p in "$tree1" "$tree2" "$treeroot" "$beside" "$sibling"; do
    runs "$p" "$before" || fail "no process '$p' before the end: $before"
done
focus "$main"
# Type-ahead from the first line: "zzt" is the start of no other name.
select_line "$main" 0
xdotool type --delay 80 zzt
sleep 0.4

confirm_end ctrl+t tree-end-confirm

for _ in $(seq 50); do
    after=$(ns_state)
    runs "$tree1" "$after" || runs "$tree2" "$after" || runs "$treeroot" "$after" || break
    sleep 0.1
done
runs "$tree1" "$after" && fail "sleep 98781 of the tree still runs"
runs "$tree2" "$after" && fail "sleep 98782, a grandchild of the tree, still runs"
runs "$treeroot" "$after" && fail "the tree's shell still runs"
# State S: running, not left stopped (T).
runs "$beside" "$after" || fail "sleep 98783 beside the tree was ended or stopped: $after"
runs "$sibling" "$after" || fail "the shell beside the tree was ended or stopped: $after"
shot tree-end-done

focus "$main"
xdotool key alt+x
wait_program_end || fail "Alt+X did not end the program"
echo "End tree end-to-end: the whole tree ended, the tree beside it runs on"
