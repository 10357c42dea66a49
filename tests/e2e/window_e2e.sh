#!/usr/bin/env bash
# The real program under Xvfb, inside a pid namespace of its own, driven only
# by real keys and clicks (xdotool):
#   select a sleep, Alt+L, Enter: that sleep is gone;
#   select the other sleep, Alt+L, Cancel: it stays;
#   Alt+R; Alt+P and its Ok; Alt+X ends the program.
# Screenshots of the main window, the details and the Kill box are kept in
# ARTIFACTS (default: <build>/artifacts).
# Exit status 77 means skipped (ctest reports it as such).
set -euo pipefail

KORVELIN=${1:?usage: window_e2e.sh path/to/korvelin [artifacts-dir]}
KORVELIN=$(readlink -f "$KORVELIN")
ARTIFACTS=${2:-$(dirname "$KORVELIN")/artifacts}
mkdir -p "$ARTIFACTS"

skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }

for tool in Xvfb xdotool import unshare; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
done

ns=(unshare --pid --fork --mount-proc)
if [ "$(id -u)" -ne 0 ]; then
    ns=(unshare --user --map-root-user --pid --fork --mount-proc)
fi
"${ns[@]}" true 2>/dev/null || skip "pid namespaces are not available here (${ns[*]} failed)"

work=$(mktemp -d)
xvfb_pid=""
app_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    pkill -f "sleep 98765" 2>/dev/null || true
    pkill -f "sleep 98766" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# A free display: Xvfb picks one and writes its number.
Xvfb -displayfd 9 -screen 0 1280x1024x24 -nolisten tcp 9>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(head -n1 "$work/display")"
export QT_QPA_PLATFORM=xcb
unset QT_QPA_PLATFORM_PLUGIN_PATH

# A profile that shortens the logo to one second.
printf '[PM_ControlPanel]\nLogoDisplayTime=1000\n' >"$work/user.ini"
export USER_INI="$work/user.ini"

# The namespace's first process starts two sleeps and then the program; it
# reaps the sleep that is killed.
cd "$work"
"${ns[@]}" bash -c "sleep 98765 & sleep 0.2; sleep 98766 & sleep 0.2; '$KORVELIN'; kill %1 %2 2>/dev/null; wait" \
    >"$work/app.log" 2>&1 &
app_pid=$!

wait_window() { # name [timeout seconds]: prints the window id
    local name=$1 t=${2:-20} id=""
    for _ in $(seq $((t * 10))); do
        id=$(xdotool search --onlyvisible --name "^${name}\$" 2>/dev/null | head -n1 || true)
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.1
    done
    return 1
}
wait_gone() { # name [timeout]
    local name=$1 t=${2:-10}
    for _ in $(seq $((t * 10))); do
        xdotool search --onlyvisible --name "^${name}\$" >/dev/null 2>&1 || return 0
        sleep 0.1
    done
    return 1
}
geometry() { # id: sets X Y W H
    eval "$(xdotool getwindowgeometry --shell "$1")"
    X=$X Y=$Y W=$WIDTH H=$HEIGHT
}
focus() { # id: puts the pointer over the window and gives it the keyboard
    geometry "$1"
    xdotool mousemove $((X + W / 2)) $((Y + 5))
    xdotool windowfocus --sync "$1" 2>/dev/null || true
    sleep 0.3
}
alive() { pgrep -f "^sleep $1\$" >/dev/null; }
shot() { import -window root "$ARTIFACTS/$1.png"; }

main=$(wait_window "Halvane - KORVELIN v1.2" 30) ||
    fail "the main window did not appear; program output: $(cat "$work/app.log")"
sleep 0.5
alive 98765 || fail "the first sleep is not running"
alive 98766 || fail "the second sleep is not running"
shot main-window

# The process list fills the panel from 116 to 219 of its 235 dialog units in
# height (counted from the bottom); the panel fills the window below the
# menu bar. Clicking into the middle of the list gives it the focus; Home and
# Down then select the second line: the namespace's first process comes
# first, its oldest child, the first sleep, second.
select_second_line() {
    geometry "$main"
    xdotool mousemove $((X + W / 2)) $((Y + H - H * 167 / 235)) click 1
    sleep 0.3
    xdotool key Home
    sleep 0.2
    xdotool key Down
    sleep 0.5
}

focus "$main"
select_second_line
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
select_second_line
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
for _ in $(seq 100); do
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$app_pid" 2>/dev/null && fail "Alt+X did not end the program"
app_pid=""
echo "window end-to-end: all steps passed; screenshots in $ARTIFACTS"
