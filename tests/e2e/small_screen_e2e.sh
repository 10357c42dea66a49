#!/usr/bin/env bash
# The real program on a 1366 x 768 screen at scale 2 (QT_SCALE_FACTOR=2, a
# desktop of 683 x 384): the main window, larger than that, is moved so that
# its top (title, action bar, "Processes :") is on the screen, and the logo
# is centred on it. Exit status 77 means skipped.
set -euo pipefail
KORVELIN=$(readlink -f "${1:?usage: small_screen_e2e.sh path/to/korvelin [artifacts-dir]}")
ARTIFACTS=${2:-$(dirname "$KORVELIN")/artifacts}
E2E_SCREEN=1366x768x24
. "$(dirname "$0")/lib.sh"
e2e_prepare
export QT_SCALE_FACTOR=2
# A logo that stays until Ok, so that it can be measured.
printf '[PM_ControlPanel]\nLogoDisplayTime=0\n' >"$work/user.ini"
e2e_start "exec '$KORVELIN'"

logo=$(wait_window "Halvane - KORVELIN v1.2 Product Info" 30) ||
    fail "the logo did not appear; program output: $(cat "$work/app.log")"
sleep 0.3
geometry "$logo"
centre_x=$((X + W / 2)) centre_y=$((Y + H / 2))
[ "$X" -ge 0 ] && [ "$Y" -ge 0 ] && [ $((X + W)) -le 1366 ] && [ $((Y + H)) -le 768 ] ||
    fail "the logo at $X,$Y ($W x $H) is not on the 1366 x 768 screen"
[ "$centre_x" -ge 673 ] && [ "$centre_x" -le 693 ] && [ "$centre_y" -ge 374 ] && [ "$centre_y" -le 394 ] ||
    fail "the logo's centre $centre_x,$centre_y is not the screen's (683,384)"
# Ok sits at the bottom centre of the panel.
xdotool mousemove $((X + W * 154 / 300)) $((Y + H - H * 10 / 150)) click 1

main=$(wait_window "Halvane - KORVELIN v1.2" 30) ||
    fail "the main window did not appear; program output: $(cat "$work/app.log")"
sleep 0.5
shot small-screen
geometry "$main"
[ "$X" -ge 0 ] && [ "$Y" -ge 0 ] ||
    fail "the main window's top left corner is off the screen at $X,$Y ($W x $H)"
kill -0 "$app_pid" 2>/dev/null || fail "the program ended: $(cat "$work/app.log")"
echo "small screen end-to-end: the logo centred, the main window's top on the screen at $X,$Y"
