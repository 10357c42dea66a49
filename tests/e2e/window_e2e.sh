#!/usr/bin/env bash
# The real program under Xvfb, inside a pid namespace of its own, driven only
# by real keys and clicks (xdotool):
#   select a sleep, Alt+L, Enter: that sleep is gone;
#   select the other sleep, Alt+L, Cancel: it stays;
#   Alt+R; Alt+P and its Ok; Alt+X ends the program.
# Screenshots of the main window, the details and the Kill box are kept in
# ARTIFACTS. Exit status 77 means skipped (ctest reports it as such).
set -euo pipefail
KORVELIN=$(readlink -f "${1:?usage: window_e2e.sh path/to/korvelin [artifacts-dir]}")
ARTIFACTS=${2:-$(dirname "$KORVELIN")/artifacts}
E2E_SLEEPS="98765 98766"
. "$(dirname "$0")/lib.sh"
e2e_prepare

# The namespace's first process starts two sleeps and then the program; it
# reaps the sleep that is killed. Lines: the shell, sleep 1, sleep 2, the program.
e2e_start "sleep 98765 & sleep 0.2; sleep 98766 & sleep 0.2; '$KORVELIN'; kill %1 %2 2>/dev/null; wait"

main=$(wait_window "Halvane - KORVELIN v1.2" 30) ||
    fail "the main window did not appear; program output: $(cat "$work/app.log")"
sleep 0.5
alive 98765 || fail "the first sleep is not running"
alive 98766 || fail "the second sleep is not running"
shot main-window

focus "$main"
select_line "$main" 1
shot details

xdotool key alt+l
box=$(wait_window "KORVELIN - Kill" 10) || fail "Alt+L showed no Kill box"
shot kill-box
focus "$box"
xdotool key Return
wait_gone "KORVELIN - Kill" || fail "the Kill box did not close on Enter"
for _ in $(seq 50); do
    alive 98765 || break
    sleep 0.1
done
alive 98765 && fail "Enter in the Kill box did not end the selected sleep"
alive 98766 || fail "Kill ended the wrong process"

# Refresh, then the second sleep is the second line; Cancel keeps it.
focus "$main"
xdotool key alt+r
sleep 0.5
select_line "$main" 1
xdotool key alt+l
box=$(wait_window "KORVELIN - Kill" 10) || fail "Alt+L showed no Kill box the second time"
focus "$box"
xdotool key Escape
wait_gone "KORVELIN - Kill" || fail "the Kill box did not close on Escape (Cancel)"
sleep 0.5
alive 98766 || fail "Cancel in the Kill box ended the process"

# Product information and its Ok button (bottom centre of the panel).
focus "$main"
xdotool key alt+p
info=$(wait_window "Halvane - KORVELIN v1.2 Product Info" 10) || fail "Alt+P showed no product information"
sleep 0.3
geometry "$info"
xdotool mousemove $((X + W * 154 / 300)) $((Y + H - H * 10 / 150)) click 1
wait_gone "Halvane - KORVELIN v1.2 Product Info" || fail "Ok did not close the product information"

# Alt+X ends the program.
focus "$main"
xdotool key alt+x
wait_program_end || fail "Alt+X did not end the program"
echo "window end-to-end: all steps passed; screenshots in $ARTIFACTS"
