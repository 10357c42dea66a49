# Shared by the window end-to-end scripts: an X server of their own, a pid
# namespace, and xdotool helpers that wait instead of sleeping blindly.
# The sourcing script sets KORVELIN and ARTIFACTS first (and E2E_SCREEN for
# another screen than 1280x1024x24).

skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }

# For the scripts that read the window over AT-SPI as a screen reader would:
# a session bus, the accessibility bus and pyatspi, or a skip.
e2e_need_atspi() {
    command -v dbus-run-session >/dev/null || skip "dbus-run-session is not installed (package dbus)"
    [ -e /usr/share/dbus-1/services/org.a11y.Bus.service ] ||
        skip "the accessibility bus is not installed (package at-spi2-core)"
    /usr/bin/python3 -c 'import pyatspi' 2>/dev/null || skip "pyatspi is not installed (package python3-pyatspi)"
}

# The namespace script's lines (for e2e_start) that start a session bus and
# in it the program, beside a loop that reads the list named in each file
# ask-N over AT-SPI into answer-N (details_reader.py, $reader, for
# read_list). The program's exit status goes into first.status; the lines
# $1, when given, follow in the bus's shell (where a single quote would end
# it), and then the loop is stopped.
e2e_bus_lines() { # [lines]
    printf '%s' "exec dbus-run-session -- bash -c '
    export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
    (n=0; while [ ! -e stop ]; do
        if [ -e ask-\$n ]; then
            /usr/bin/python3 \"$reader\" 10 \$(cat current.pid) \"\$(cat ask-\$n)\" >answer-\$n.tmp 2>&1
            mv answer-\$n.tmp answer-\$n
            n=\$((n + 1))
        fi
        sleep 0.1
    done) &
    \"$KORVELIN\" & echo \$! > current.pid; wait \$!; echo \$? > first.status${1:+
$1}
    touch stop; wait'"
}
asked=0
read_list() { # list name: sets `lines` to its lines as e2e_bus_lines's loop read them
    printf '%s' "$1" >"$work/ask-$asked"
    for _ in $(seq 200); do
        [ -e "$work/answer-$asked" ] && break
        sleep 0.1
    done
    [ -e "$work/answer-$asked" ] || fail "the AT-SPI reader did not answer"
    lines=$(cat "$work/answer-$asked")
    asked=$((asked + 1))
}

e2e_prepare() {
    for tool in Xvfb xdotool xwininfo import unshare; do
        command -v "$tool" >/dev/null || skip "$tool is not installed"
    done
    ns=(unshare --pid --fork --mount-proc)
    if [ "$(id -u)" -ne 0 ]; then
        ns=(unshare --user --map-root-user --pid --fork --mount-proc)
    fi
    "${ns[@]}" true 2>/dev/null || skip "pid namespaces are not available here (${ns[*]} failed)"
    mkdir -p "$ARTIFACTS"
    work=$(mktemp -d)
    xvfb_pid=""
    wm_pid=""
    app_pid=""
    trap e2e_cleanup EXIT

    start_xvfb "${E2E_SCREEN:-1280x1024x24}" "$work/xvfb.log" ||
        fail "Xvfb did not start: $(cat "$work/xvfb.log")"
    export QT_QPA_PLATFORM=xcb
    unset QT_QPA_PLATFORM_PLUGIN_PATH

    # A profile that shortens the logo to one second.
    printf '[PM_ControlPanel]\nLogoDisplayTime=1000\n' >"$work/user.ini"
    export USER_INI="$work/user.ini"
}

# An X server on a free display (Xvfb picks one and writes its number into
# $work/display), screen $1, its output into $2: sets xvfb_pid and exports
# DISPLAY; false when it did not come up.
start_xvfb() {
    Xvfb -displayfd 9 -screen 0 "$1" -nolisten tcp 9>"$work/display" >"$2" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do
        [ -s "$work/display" ] && break
        sleep 0.1
    done
    [ -s "$work/display" ] || return 1
    export DISPLAY=":$(head -n1 "$work/display")"
}

e2e_cleanup() {
    local init
    init=$(ns_init || true)
    if [ -n "$init" ]; then
        for tag in ${E2E_SLEEPS:-}; do
            pkill --ns "$init" --nslist pid -f "^sleep $tag\$" 2>/dev/null || true
        done
    fi
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}

# A window manager (openbox) on the X server of e2e_prepare; e2e_cleanup
# ends it.
e2e_window_manager() {
    openbox >/dev/null 2>&1 &
    wm_pid=$!
    sleep 1
}

# Runs a bash script as the first process of a new pid namespace, in $work.
e2e_start() {
    (cd "$work" && exec "${ns[@]}" bash -c "$1") >"$work/app.log" 2>&1 &
    app_pid=$!
}

# As e2e_start, with the program after the bash lines $1; while it runs, the
# script lists the namespace's processes (state and command line) into
# "state" each time the file "ask" appears (ns_state): a look at the
# namespace's own few processes, where pgrep would read every process of the
# machine.
e2e_start_listing() {
    e2e_start "$1
'$KORVELIN' & K=\$!
while kill -0 \$K 2>/dev/null; do
    if [ -e ask ]; then
        for d in /proc/[0-9]*; do
            s=\$(sed 's/.*) //; s/ .*//' \$d/stat 2>/dev/null) || continue
            [ \"\$s\" = Z ] && continue
            echo \"\$s \$(tr '\\0' ' ' <\$d/cmdline 2>/dev/null)\"
        done >state.new
        mv state.new state
        rm ask
    fi
    sleep 0.1
done"
}
ns_state() { # the namespace's processes, one "STATE COMMAND LINE" a line
    rm -f "$work/state"
    touch "$work/ask"
    for _ in $(seq 100); do
        [ -e "$work/state" ] && { cat "$work/state"; return 0; }
        sleep 0.1
    done
    fail "the namespace did not list its processes"
}
runs() { grep -q -- "$1" <<<"$2"; } # pattern state

# Waits up to $1 seconds for the command after it to fail, that is for
# what it looks for to be gone; false when it still succeeds then.
gone_within() { # seconds command [arguments]
    local t=$1
    shift
    for _ in $(seq $((t * 10))); do
        "$@" || return 0
        sleep 0.1
    done
    return 1
}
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
# xwininfo's absolute place rather than xdotool getwindowgeometry's: under a
# window manager that reparents, xdotool adds the window's offset inside its
# frame once more (1, 20 under openbox), putting it below where it is.
geometry() { # id: sets X Y W H, the window without its frame, on the root window
    local info
    info=$(xwininfo -id "$1")
    X=$(sed -n 's/^ *Absolute upper-left X: *//p' <<<"$info")
    Y=$(sed -n 's/^ *Absolute upper-left Y: *//p' <<<"$info")
    W=$(sed -n 's/^ *Width: *//p' <<<"$info")
    H=$(sed -n 's/^ *Height: *//p' <<<"$info")
}
focus() { # id: puts the pointer over the window and activates it, as a click would
    geometry "$1"
    xdotool mousemove $((X + W / 2)) $((Y + 5))
    xdotool windowactivate --sync "$1" 2>/dev/null || true
    sleep 0.3
}
# The first process of this run's pid namespace (the child of unshare). The
# sleeps are looked up in that namespace only, so that runs of the suite in
# other trees at the same time neither count nor end ours.
ns_init() { [ -n "$app_pid" ] && pgrep -P "$app_pid" | head -n1; }
alive() {
    local init
    init=$(ns_init) && [ -n "$init" ] && pgrep --ns "$init" --nslist pid -f "^sleep $1\$" >/dev/null
}
shot() { import -window root "$ARTIFACTS/$1.png"; }

# The process list fills the panel from 116 to 219 of its 235 dialog units in
# height (counted from the bottom); the panel fills the window below the
# menu bar. Clicking into the middle of the list gives it the focus; Home and
# then Down n times select line n (0-based).
select_line() { # window-id n
    geometry "$1"
    xdotool mousemove $((X + W / 2)) $((Y + H - H * 167 / 235)) click 1
    sleep 0.3
    xdotool key Home
    sleep 0.2
    for ((k = 0; k < $2; k++)); do xdotool key Down; sleep 0.1; done
    sleep 0.4
}

# Ctrl+F in the main window $main, the text, Enter: Find selects the line it
# finds. With a second argument, the screenshot of that name of the Find
# frame with the text typed.
find_text() { # text [shot]
    focus "$main"
    xdotool key ctrl+f
    local box
    box=$(wait_window "KORVELIN - Find" 10) || fail "Ctrl+F showed no Find frame"
    focus "$box"
    xdotool type --delay 50 "$1"
    [ -z "${2:-}" ] || shot "$2"
    xdotool key Return
    wait_gone "KORVELIN - Find" || fail "Enter did not close the Find frame"
    sleep 0.5
}

# Presses KEY in the main window $main (alt+l Kill, ctrl+t End tree), takes
# the screenshot SHOT of the Kill box it shows and confirms with Enter.
confirm_end() { # key shot
    focus "$main"
    xdotool key "$1"
    local box
    box=$(wait_window "KORVELIN - Kill" 10) || fail "$1 showed no Kill box ($2)"
    shot "$2"
    focus "$box"
    xdotool key Return
    wait_gone "KORVELIN - Kill" || fail "the Kill box did not close on Enter ($2)"
}

wait_program_end() {
    for _ in $(seq 100); do
        kill -0 "$app_pid" 2>/dev/null || { app_pid=""; return 0; }
        sleep 0.1
    done
    return 1
}
