#!/usr/bin/env bash
# The process panel under Xvfb with openbox, as a desktop user meets it, by
# real keys only (xdotool):
#   started with no help file, the warning box is in the middle of the screen;
#   right after start the process list has the focus: Space ends nothing;
#   Enter in the process list opens no help;
#   Tab from the list reaches Refresh, and Enter presses Refresh, not Help;
#   Alt+X ends the program.
# Exit status 77 means skipped.
set -euo pipefail
KORVELIN=$(readlink -f "${1:?usage: panel_e2e.sh path/to/korvelin [artifacts-dir]}")
ARTIFACTS=${2:-$(dirname "$KORVELIN")/artifacts}
. "$(dirname "$0")/lib.sh"
command -v openbox >/dev/null || skip "openbox is not installed"
e2e_prepare
e2e_window_manager

main_title="Halvane - KORVELIN v1.2"
help_title="Halvane - KORVELIN Help"

# 1. No help file: the program alone in a directory of its own, HELP empty.
if [ -e /usr/local/share/korvelin/KORVELIN.HLP ] || [ -e /usr/share/korvelin/KORVELIN.HLP ]; then
    echo "help file installed on this machine: the warning box is not checked"
else
    mkdir -p "$work/bin"
    cp "$KORVELIN" "$work/bin/korvelin"
    e2e_start "HELP= exec '$work/bin/korvelin'"
    box=$(wait_window "KORVELIN - ERROR" 30) ||
        fail "no warning box without a help file; program output: $(cat "$work/app.log")"
    sleep 0.5
    geometry "$box"
    shot help-warning
    dx=$((X + W / 2 - 640))
    dy=$((Y + H / 2 - 512))
    [ "${dx#-}" -le 40 ] && [ "${dy#-}" -le 40 ] ||
        fail "the warning box is not centred: at $X,$Y size ${W}x$H"
    focus "$box"
    xdotool key Return
    wait_gone "KORVELIN - ERROR" || fail "Enter did not close the warning box"
    main=$(wait_window "$main_title" 30) || fail "no main window after the warning"
    focus "$main"
    xdotool key alt+x
    wait_program_end || fail "Alt+X did not end the program"
fi

# 2. With the help file (found beside the program).
e2e_start "exec '$KORVELIN'"
main=$(wait_window "$main_title" 30) ||
    fail "the main window did not appear; program output: $(cat "$work/app.log")"
sleep 0.5
focus "$main"
shot focus-at-start
xdotool key space
sleep 1
kill -0 "$app_pid" 2>/dev/null || fail "Space right after start ended the program"
wait_window "$main_title" 2 >/dev/null || fail "the main window went away after Space"

xdotool key Down Return
sleep 1
if wait_window "$help_title" 2 >/dev/null; then
    fail "Enter in the process list opened the help"
fi

xdotool key Tab Return
sleep 1
if wait_window "$help_title" 2 >/dev/null; then
    fail "Enter on Refresh opened the help"
fi
shot enter-on-refresh
kill -0 "$app_pid" 2>/dev/null || fail "Enter on Refresh ended the program"

xdotool key alt+x
wait_program_end || fail "Alt+X did not end the program"
echo "panel end-to-end: all steps passed; screenshots in $ARTIFACTS"
