#!/usr/bin/env bash
# The program started where no window can be opened: one line on stderr that
# says which display and what to set, status 1, no core, nothing on stdout.
# Qt must not act on options of the command line (-platform offscreen would
# otherwise start the program with no window at all). --version and --help
# are answered on stdout with status 0, display or none.
set -u
korvelin=$(readlink -f "${1:?usage: start_without_display.sh path/to/korvelin version}")
version=${2:?usage: start_without_display.sh path/to/korvelin version}
failures=0

# A display number with no X server behind it.
n=90
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done

# check what expected-line env-assignments... -- args...
check() {
    local what=$1 want=$2
    shift 2
    local envs=()
    while [ "$1" != -- ]; do envs+=("$1"); shift; done
    shift
    local out err status
    out=$(mktemp)
    err=$(mktemp)
    (cd "$(mktemp -d)" && exec env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
        "${envs[@]}" timeout 30 "$korvelin" "$@" >"$out" 2>"$err")
    status=$?
    if [ "$status" -ne 1 ] || [ "$(cat "$err")" != "$want" ] || [ -s "$out" ]; then
        echo "FAIL $what: status $status (want 1)"
        echo "  stderr: $(cat "$err")"
        echo "  want:   $want"
        [ -s "$out" ] && echo "  stdout: $(cat "$out")"
        failures=$((failures + 1))
    fi
    rm -f "$out" "$err"
}

none='korvelin: no display (set DISPLAY or WAYLAND_DISPLAY)'
check "neither variable" "$none" --
check "empty variables" "$none" DISPLAY= WAYLAND_DISPLAY= --
check "-platform offscreen is not Qt's" "$none" -- -platform offscreen
check "-reverse and -display are not Qt's" "$none" -- -reverse -display ":$n"
check "X server missing" "korvelin: cannot open display \":$n\"" DISPLAY=":$n" --
check "X server missing, xcb asked for" "korvelin: cannot open display \":$n\"" \
    DISPLAY=":$n" QT_QPA_PLATFORM=xcb --
check "xcb asked for, no DISPLAY" "$none" QT_QPA_PLATFORM=xcb --
check "Wayland compositor missing" "korvelin: cannot open display \"nowhere-$n\"" \
    WAYLAND_DISPLAY="nowhere-$n" --

# answers what first-line args...: status 0, nothing on stderr, stdout
# beginning with first-line, with no display and with one that is missing.
answers() {
    local what=$1 want=$2
    shift 2
    local out err status display
    for display in "" ":$n"; do
        out=$(mktemp)
        err=$(mktemp)
        (cd "$(mktemp -d)" && exec env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
            ${display:+DISPLAY=$display} timeout 30 "$korvelin" "$@" >"$out" 2>"$err")
        status=$?
        if [ "$status" -ne 0 ] || [ -s "$err" ] || [ "$(head -n 1 "$out")" != "$want" ]; then
            echo "FAIL $what (display '${display}'): status $status (want 0)"
            echo "  stdout: $(head -n 1 "$out")"
            echo "  want:   $want"
            [ -s "$err" ] && echo "  stderr: $(cat "$err")"
            failures=$((failures + 1))
        fi
        rm -f "$out" "$err"
    done
}

usage='usage: korvelin [--host [USER@]HOST | --version | --help]'
answers "--version" "korvelin $version" --version
answers "--help" "$usage" --help
answers "--help among ignored arguments" "$usage" -platform offscreen --help extra
answers "the first of the two decides" "korvelin $version" --version --help
# Not one of the two: ignored, so the window is started, and fails for lack of a display.
check "-h is ignored" "$none" -- -h
check "--versions is ignored" "$none" -- --versions


# A host that ssh would take for an option, or none: refused before any
# window, status 2, the reason and the usage on stderr.
refused() { # what pattern args...
    local what=$1 pattern=$2
    shift 2
    local err status
    err=$(cd "$(mktemp -d)" && env -u DISPLAY -u WAYLAND_DISPLAY timeout 30 "$korvelin" "$@" 2>&1 >/dev/null)
    status=$?
    if [ "$status" -ne 2 ] || ! grep -q -- "$pattern" <<<"$err"; then
        echo "FAIL $what: status $status (want 2), stderr: $err"
        failures=$((failures + 1))
    fi
}
refused "--host without a value" "option --host needs a value" --host
refused "a host like an option" "cannot begin with '-'" --host -oProxyCommand=touch
refused "a host with a blank" "cannot hold blanks" "--host=far host"

[ "$failures" -eq 0 ] || exit 1
echo "start without a display: all cases passed"
