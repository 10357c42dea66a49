#!/usr/bin/env bash
# window.sh BUILD: what the window adds to a refresh, with none and then 5,000,
# 10,000 and 20,000 extra idle processes (the stress helper's flat mode):
#
# - bench_window under the offscreen platform: the table's Refresh alone, the
#   panel's Refresh command to a filled list, the list fill alone, resident
#   memory after the rebuild, selecting a line of a process with 10,000
#   threads, CPU used by an idle message loop;
# - with Xvfb and openbox: the program's start to its main window shown (the
#   logo set to 1 ms), median of START_RUNS starts.
#
#   REPEAT=5 START_RUNS=5 SIZES="0 5000 10000 20000" bench/window.sh build
set -euo pipefail
BUILD=${1:-build}
REPEAT=${REPEAT:-5}
START_RUNS=${START_RUNS:-5}
SIZES=${SIZES:-"0 5000 10000 20000"}
bench=$BUILD/bench/bench_window
korvelin=$(readlink -f "$BUILD/korvelin")
[ -x "$bench" ] || { echo "window.sh: $bench is missing; build first" >&2; exit 1; }
. "$(dirname "$0")/lib.sh"
# The X server and window manager starts of the end-to-end tests.
. "$(dirname "$0")/../tests/e2e/lib.sh"

work=$(mktemp -d)
xvfb_pid=""
wm_pid=""
stop_x() {
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null || true
    wm_pid=""
    xvfb_pid=""
}
cleanup() {
    end_spawned
    stop_x
    rm -rf "$work"
}
trap cleanup EXIT

# An X server and a window manager of our own, when both are installed.
start_x() {
    command -v Xvfb >/dev/null && command -v openbox >/dev/null && command -v xdotool >/dev/null ||
        return 1
    start_xvfb 1280x1024x24 /dev/null || return 1
    e2e_window_manager
}

# Milliseconds from the program's start to its main window shown, median of
# START_RUNS; each run is ended (by its pid) once the window is there.
start_ms() {
    local times=() t0 t1 pid
    printf '[PM_ControlPanel]\nLogoDisplayTime=1\n' >"$work/user.ini"
    for ((r = 0; r < START_RUNS; r++)); do
        t0=$(now)
        (cd "$work" && USER_INI="$work/user.ini" QT_QPA_PLATFORM=xcb exec "$korvelin") \
            >/dev/null 2>&1 &
        pid=$!
        until xdotool search --onlyvisible --name '^Halvane - KORVELIN v1.2$' >/dev/null 2>&1; do
            kill -0 "$pid" 2>/dev/null || { echo "window.sh: the program ended early" >&2; return 1; }
        done
        t1=$(now)
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        times+=("$(echo "($t1 - $t0) * 1000" | bc -l)")
    done
    printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((START_RUNS + 1) / 2))p"
}

have_x=0
start_x && have_x=1 || echo "window.sh: no Xvfb, openbox or xdotool: start times are skipped"

echo "bench_window $REPEAT; machine: $(nproc) cores, $(uname -r); times in ms, memory in KiB"
printf '%7s %9s %9s %9s %8s %10s %8s %9s %9s %9s %10s %8s\n' extra procs table command fill \
    fill/table 'us/line' rss select idle_cpu start start-d
base_rss=""
base_start=""
for extra in $SIZES; do
    [ "$extra" -gt 0 ] && spawn flat "$extra"
    read -r _ procs _ table _ command _ fill _ rss _ select _ _ _ idle _ _ < <("$bench" "$REPEAT" 2>/dev/null)
    start="-"
    if [ "$have_x" = 1 ]; then start=$(start_ms); fi
    [ -z "$base_rss" ] && base_rss=$rss
    [ -z "$base_start" ] && base_start=$start
    delta="-"
    if [ "$start" != "-" ]; then
        # The start's growth in table refreshes: (start - base start) / one refresh.
        delta=$(printf '%.2f' "$(echo "($start - $base_start) / $table" | bc -l)")
        start=$(printf '%.1f' "$start")
    fi
    printf '%7d %9d %9.2f %9.2f %9.2f %10.3f %8.3f %9d %9.2f %9.1f %10s %8s\n' "$extra" "$procs" \
        "$table" "$command" "$fill" "$(echo "$fill / $table" | bc -l)" \
        "$(echo "$fill * 1000 / $procs" | bc -l)" "$((rss - base_rss))" "$select" "$idle" \
        "$start" "$delta"
    [ "$extra" -gt 0 ] && end_spawned
done
echo "rss: above the first row's ($base_rss KiB); start-d: (start - first row's start) / table"
