#!/usr/bin/env bash
# Pause, Continue and Refresh every 2 seconds through the real window, by
# real keys only (xdotool), read over AT-SPI as a screen reader would
# (details_reader.py):
#   a sleeper found with Ctrl+F is paused with Ctrl+P and Enter: it stops
#   (state T), its line says "(paused)" after its name and its details say
#   paused; Ctrl+O continues it and the mark goes;
#   Refresh every 2 seconds, switched on from the Process menu by its
#   letters, shows a pause made from outside the window without a key, and
#   the sleeper stays selected; switched off again, Alt+X ends the program.
# The limits are generous: they tell a hang from a slow machine and time
# nothing. Exit status 77 means skipped.
set -euo pipefail
KORVELIN=$(readlink -f "${1:?usage: pause_e2e.sh path/to/korvelin [artifacts-dir]}")
ARTIFACTS=${2:-$(dirname "$KORVELIN")/artifacts}
here=$(dirname "$(readlink -f "$0")")
reader=$here/details_reader.py
. "$here/lib.sh"
. "$here/../stress/fuse_lib.sh" # for fuse_until, the wait for a condition
command -v openbox >/dev/null || skip "openbox is not installed"
e2e_need_atspi
e2e_prepare
all_cleanup() {
    touch "$work/stop" 2>/dev/null || true
    # The namespace's first process takes every process of it along.
    local init
    init=$(ns_init || true)
    [ -n "$init" ] && kill -KILL "$init" 2>/dev/null || true
    e2e_cleanup
}
trap all_cleanup EXIT
e2e_window_manager
main_title="Halvane - KORVELIN v1.2"

# The sleeper is a copy of sleep under a name of its own: the loop below
# starts sleeps of its own, which the list shows too.
cp "$(readlink -f "$(command -v sleep)")" "$work/zzpaused"
# Inside the namespace: the sleeper, then the program in a session bus, and
# beside it a loop that reads the list named in ask-N over AT-SPI into
# answer-N.
e2e_start "
./zzpaused 98801 & echo \$! > victim.pid
$(e2e_bus_lines)"

# The sleeper's id in this view of the processes, and its state (proc(5)
# stat field 3).
outer() {
    local init
    init=$(ns_init) && [ -n "$init" ] && pgrep --ns "$init" --nslist pid -f '^\./zzpaused 98801$'
}
state() { sed 's/.*) //; s/ .*//' "/proc/$(outer)/stat"; }
state_is() { [ "$(state)" = "$1" ]; }
marked() { # the sleeper's line says paused
    read_list "Processes"
    grep -q 'zzpaused  (paused)$' <<<"$lines"
}
unmarked() {
    read_list "Processes"
    grep -q 'zzpaused$' <<<"$lines" && ! grep -q '(paused)' <<<"$lines"
}

fuse_until 10 test -s "$work/victim.pid" || fail "the namespace did not start the sleeper: $(cat "$work/app.log")"
victim=$(cat "$work/victim.pid")
main=$(wait_window "$main_title" 30) ||
    fail "the main window did not appear; program output: $(cat "$work/app.log")"
sleep 0.5
state_is S || fail "the sleeper is not asleep before the test: $(state)"

# Ctrl+F with its id selects its line.
find_text "$victim"

# Ctrl+P asks; Enter pauses it.
focus "$main"
xdotool key ctrl+p
box=$(wait_window "KORVELIN - Pause" 10) || fail "Ctrl+P showed no Pause box"
shot pause-confirm
focus "$box"
xdotool key Return
wait_gone "KORVELIN - Pause" || fail "Enter did not close the Pause box"
fuse_until 10 state_is T || fail "the sleeper was not paused: state $(state)"
marked || fail "the paused sleeper's line is not marked:"$'\n'"$lines"
read_list "Process Info"
grep -q '^State : paused' <<<"$lines" || fail "the details do not say paused:"$'\n'"$lines"
grep -q "^Process ID : $victim\$" <<<"$lines" || fail "the sleeper is no longer selected:"$'\n'"$lines"
shot pause-marked

# Ctrl+O continues it, without a box.
focus "$main"
xdotool key ctrl+o
fuse_until 10 state_is S || fail "the sleeper was not continued: state $(state)"
sleep 0.5
unmarked || fail "the continued sleeper's line is still marked:"$'\n'"$lines"

# Refresh every 2 seconds: F10 opens the Process menu, its letter e the item.
focus "$main"
xdotool key F10
sleep 0.5
xdotool key e
sleep 0.5
kill -STOP "$(outer)"
fuse_until 10 state_is T || fail "kill -STOP did not stop the sleeper"
fuse_until 15 marked || fail "with Refresh every 2 seconds on, the pause made outside is not shown:"$'\n'"$lines"
read_list "Process Info"
grep -q "^Process ID : $victim\$" <<<"$lines" ||
    fail "the live refresh did not keep the sleeper selected:"$'\n'"$lines"
shot pause-live
kill -CONT "$(outer)"
fuse_until 15 unmarked || fail "with Refresh every 2 seconds on, the continue made outside is not shown"
focus "$main"
xdotool key F10
sleep 0.5
xdotool key e
sleep 0.5

focus "$main"
xdotool key alt+x
fuse_until 20 test -s "$work/first.status" || fail "Alt+X did not end the program"
echo "Pause end-to-end: paused and marked by Ctrl+P, continued by Ctrl+O, followed by the live refresh"
