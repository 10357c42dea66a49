#!/usr/bin/env bash
# The real program on a small screen: a 1366 x 768 screen at scale 2
# (QT_SCALE_FACTOR=2, a desktop of 683 x 384), or 1024 x 600 at scale 1, under
# openbox. The logo, the main window, the Find frame and the product
# information each lie on the screen with every control in them, read over
# AT-SPI (screen_fit_check.py) and, for the frames with their title bar and
# border, from the X server (xwininfo) and the window manager
# (_NET_FRAME_EXTENTS). At 1024 x 600 the main window keeps its designed
# size and place. Exit status 77 means skipped.
set -euo pipefail
KORVELIN=$(readlink -f "${1:?usage: small_screen_e2e.sh path/to/korvelin [artifacts-dir [WxH scale]]}")
ARTIFACTS=${2:-$(dirname "$KORVELIN")/artifacts}
screen=${3:-1366x768}
scale=${4:-2}
screen_w=${screen%x*} screen_h=${screen#*x}
E2E_SCREEN=${screen}x24
. "$(dirname "$0")/lib.sh"
check=$(readlink -f "$(dirname "$0")/screen_fit_check.py")
command -v xprop >/dev/null || skip "xprop is not installed (package x11-utils)"
command -v openbox >/dev/null || skip "openbox is not installed"
e2e_need_atspi
e2e_prepare
e2e_window_manager
export QT_SCALE_FACTOR=$scale
# A logo that stays until Ok, so that it can be measured.
printf '[PM_ControlPanel]\nLogoDisplayTime=0\n' >"$work/user.ini"

logo="Halvane - KORVELIN v1.2 Product Info"
main="Halvane - KORVELIN v1.2"
find="KORVELIN - Find"
# In the session bus of the program: one check per window, in the order the
# user opens them below; each writes its status when done.
e2e_start "exec dbus-run-session -- bash -c '
    export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
    \"$KORVELIN\" & app=\$!
    n=0
    for title in \"$logo\" \"$main\" \"$find\" \"$logo\"; do
        /usr/bin/python3 \"$check\" \"\$title\" 40 $screen_w $screen_h $scale \
            >\"$work/fit-\$n.out\" 2>&1
        echo \$? >\"$work/fit-\$n.status\"
        n=\$((n + 1))
    done
    wait \$app'"

failures=0
# on_screen NAME: the frame of the window with that title, its title bar and
# border included (_NET_FRAME_EXTENTS), lies on the screen; sets id.
on_screen() {
    local left right top bottom
    id=$(wait_window "$1" 30) || fail "no window '$1'; program output: $(cat "$work/app.log")"
    sleep 0.5
    geometry "$id"
    read -r left right top bottom < <(xprop -id "$id" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
    if [ $((X - left)) -lt 0 ] || [ $((Y - top)) -lt 0 ] ||
        [ $((X + W + right)) -gt "$screen_w" ] || [ $((Y + H + bottom)) -gt "$screen_h" ]; then
        echo "FAIL: '$1' at $X,$Y ($W x $H, frame $left $right $top $bottom) is not on the $screen screen"
        failures=$((failures + 1))
    else
        echo "ok: '$1' at $X,$Y ($W x $H) with its frame on the $screen screen"
    fi
}
# checked N: waits for the AT-SPI check N and shows what it found.
checked() {
    for _ in $(seq 600); do
        [ -s "$work/fit-$1.status" ] && break
        sleep 0.1
    done
    cat "$work/fit-$1.out" 2>/dev/null || true
    [ "$(cat "$work/fit-$1.status" 2>/dev/null)" = 0 ] || failures=$((failures + 1))
}

on_screen "$logo"
checked 0
shot "small-screen-$screen-logo"
focus "$id"
xdotool key Return # Ok has the focus
on_screen "$main"
main_id=$id
checked 1
shot "small-screen-$screen"
focus "$main_id"
xdotool key ctrl+f
on_screen "$find"
checked 2
xdotool key Escape
wait_gone "$find" || fail "the Find frame did not close"
focus "$main_id"
xdotool key alt+p
on_screen "$logo"
checked 3
xdotool key Return
wait_gone "$logo" || fail "the product information did not close"
kill -0 "$app_pid" 2>/dev/null || fail "the program ended: $(cat "$work/app.log")"
[ "$failures" -eq 0 ] || fail "$failures windows or controls are not on the $screen screen"
echo "small screen end-to-end ($screen, scale $scale): every window and control on the screen"
