# The pieces of the window scripts that run beside a FUSE file system that
# stops answering (fuse_e2e.sh, deadline_e2e.sh), sourced after lib.sh and
# fuse_lib.sh. They use $work, $fuse_work, $main (the main window) and
# $victim (the process to find).

all_cleanup() {
    # Open the gate first: a process blocked in the file system cannot be
    # killed before it answers.
    touch "$fuse_work/answer" "$work/stop" 2>/dev/null || true
    local init
    init=$(ns_init || true)
    [ -n "$init" ] && kill -KILL "$init" 2>/dev/null || true
    e2e_cleanup
    fuse_cleanup
}
asked=0
read_details() { # sets `lines` to the lines of the details list, one a line
    touch "$work/ask-$asked"
    fuse_until 20 test -e "$work/answer-$asked" || fail "the AT-SPI reader did not answer"
    lines=$(cat "$work/answer-$asked")
    asked=$((asked + 1))
}
find_victim() { # Ctrl+F, its process id, Enter: its line is selected
    focus "$main"
    xdotool key ctrl+f
    local box
    box=$(wait_window "KORVELIN - Find" 10) || fail "Ctrl+F showed no Find frame"
    focus "$box"
    xdotool type --delay 50 "$victim"
    xdotool key Return
    wait_gone "KORVELIN - Find" || fail "Enter did not close the Find frame"
    sleep 0.5
}
