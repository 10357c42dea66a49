#!/usr/bin/env bash
# The real program as a native Wayland client of a headless Weston of its own
# (own XDG_RUNTIME_DIR and socket): the logo and then the main window are
# mapped with their titles, the program keeps running, and it says nothing
# about window positions it cannot choose there. The compositor's side is read
# from the client's protocol log (WAYLAND_DEBUG=1): a toplevel's title is
# request set_title, and its surface is mapped when Weston sends it
# wl_surface.enter for an output. Exit status 77 means skipped.
set -euo pipefail
KORVELIN=$(readlink -f "${1:?usage: wayland_e2e.sh path/to/korvelin [artifacts-dir]}")
ARTIFACTS=${2:-$(dirname "$KORVELIN")/artifacts}
# lib.sh for skip and fail only: this test has no X server.
. "$(dirname "$0")/lib.sh"
command -v weston >/dev/null || skip "weston is not installed"

work=$(mktemp -d)
weston_pid="" app_pid=""
cleanup() {
    local status=$?
    set +e
    for pid in $app_pid $weston_pid; do
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT
mkdir -p "$ARTIFACTS" "$work/runtime"
chmod 700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime
socket=korvelin-e2e-$$

weston --backend=headless-backend.so --use-pixman --socket="$socket" --idle-time=0 \
    --width=1366 --height=768 >"$work/weston.log" 2>&1 &
weston_pid=$!
for _ in $(seq 100); do
    [ -S "$XDG_RUNTIME_DIR/$socket" ] && break
    kill -0 "$weston_pid" 2>/dev/null || break
    sleep 0.1
done
[ -S "$XDG_RUNTIME_DIR/$socket" ] ||
    skip "headless Weston did not start: $(tail -5 "$work/weston.log" | tr '\n' ' ')"

printf '[PM_ControlPanel]\nLogoDisplayTime=1000\n' >"$work/user.ini"
(
    cd "$work"
    unset DISPLAY QT_QPA_PLATFORM_PLUGIN_PATH
    export WAYLAND_DISPLAY=$socket QT_QPA_PLATFORM=wayland USER_INI=$work/user.ini WAYLAND_DEBUG=1
    exec "$KORVELIN"
) 2>"$work/app.log" >&2 &
app_pid=$!

# Prints the titles of the toplevels that have been mapped, in order.
mapped_titles() {
    awk '
        match($0, /get_xdg_surface\(new id xdg_surface@[0-9]+, wl_surface@[0-9]+\)/) {
            split(substr($0, RSTART, RLENGTH), f, /@|[,)]/); surface_of[f[2]] = f[4]; next
        }
        match($0, /xdg_surface@[0-9]+\.get_toplevel\(new id xdg_toplevel@[0-9]+\)/) {
            split(substr($0, RSTART, RLENGTH), f, /@|\.|\)/); top[f[4]] = surface_of[f[2]]; next
        }
        match($0, /xdg_toplevel@[0-9]+\.set_title\(".*"\)/) {
            s = substr($0, RSTART, RLENGTH); id = s; sub(/^xdg_toplevel@/, "", id); sub(/\..*/, "", id)
            t = s; sub(/^[^"]*"/, "", t); sub(/"\)$/, "", t); title[top[id]] = t; next
        }
        / -> wl_surface@[0-9]+\.destroy\(\)/ {
            s = $0; sub(/.*wl_surface@/, "", s); sub(/\..*/, "", s); delete title[s]; next
        }
        /^\[[0-9. ]+\] wl_surface@[0-9]+\.enter\(wl_output@/ {
            s = $0; sub(/.*\] wl_surface@/, "", s); sub(/\..*/, "", s)
            if (s in title && !(title[s] in seen)) { seen[title[s]] = 1; print title[s] }
        }' "$work/app.log"
}
wait_mapped() { # title timeout-seconds
    for _ in $(seq $(($2 * 10))); do
        mapped_titles | grep -qxF "$1" && return 0
        kill -0 "$app_pid" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}
protocol_free() { grep -v '^\[ *[0-9.]*\] ' "$work/app.log" || true; }

wait_mapped "Halvane - KORVELIN v1.2 Product Info" 20 ||
    fail "the logo was not mapped; program output: $(protocol_free)"
wait_mapped "Halvane - KORVELIN v1.2" 20 ||
    fail "the main window was not mapped after the logo; program output: $(protocol_free)"
order=$(mapped_titles | tr '\n' '|')
[ "$order" = "Halvane - KORVELIN v1.2 Product Info|Halvane - KORVELIN v1.2|" ] ||
    fail "windows mapped in this order: $order"
sleep 2
kill -0 "$app_pid" 2>/dev/null || fail "the program ended on its own: $(protocol_free)"
said=$(protocol_free)
[ -z "$said" ] || fail "the program wrote to its output under Wayland: $said"
cp "$work/app.log" "$ARTIFACTS/wayland-protocol.log"
echo "wayland end-to-end: logo and main window mapped, program running and silent"
