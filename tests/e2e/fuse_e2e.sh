#!/usr/bin/env bash
# The real window beside a program whose file lies on a FUSE file system
# that stops answering, by real keys only (xdotool), read over AT-SPI as a
# screen reader would (details_reader.py):
#   started while the file system does not answer, the window and its list
#   appear; Ctrl+F finds the process, listed by its exe link, and its details
#   say that its program file is not read because it may not answer;
#   Alt+R refreshes without waiting for it; Alt+X ends the program;
#   started again after a lazy unmount, the details say the file system is
#   no longer mounted, and closing the window (Alt+F4) ends the program.
# The limits are generous: they tell a hang from a slow machine and time
# nothing. Exit status 77 means skipped.
set -euo pipefail
KORVELIN=$(readlink -f "${1:?usage: fuse_e2e.sh path/to/korvelin [artifacts-dir]}")
ARTIFACTS=${2:-$(dirname "$KORVELIN")/artifacts}
here=$(dirname "$(readlink -f "$0")")
reader=$here/details_reader.py
. "$here/lib.sh"
. "$here/../stress/fuse_lib.sh"
. "$here/fuse_window.sh"
fuse_window_prepare

# Inside the namespace (its own copy of the mounts): the process from the
# FUSE file system, then, once the gate is closed, the program twice in a
# session bus, and beside it a loop that reads the details over AT-SPI for
# each ask-N into answer-N. "lazy" asks for the lazy unmount of
# the namespace's copy of the mount.
e2e_start "
'$fuse_mnt/prog' 98791 & echo \$! > victim.pid
while [ ! -e go ]; do sleep 0.1; done
(while [ ! -e lazy ]; do sleep 0.1; done; umount -l '$fuse_mnt' && touch lazy.done) &
$(e2e_bus_lines "    while [ ! -e again ]; do sleep 0.1; done
    \"$KORVELIN\" & echo \$! > current.pid; wait \$!; echo \$? > second.status")"
fuse_until 10 test -s "$work/victim.pid" || fail "the namespace did not start the process; output: $(cat "$work/app.log")"
victim=$(cat "$work/victim.pid")
sleep 0.5
fuse_hang
touch "$work/go"

ended() { fuse_until "$2" test -s "$work/$1"; } # status file, seconds


main=$(wait_window "$main_title" 30) ||
    fail "the main window did not appear while the file system did not answer; output: $(cat "$work/app.log")"
sleep 0.5
find_text "$victim"
shot fuse-details
read_list "Process Info"
grep -qF "$fuse_mnt/prog" <<<"$lines" ||
    fail "the details do not name the program by its exe link $fuse_mnt/prog:"$'\n'"$lines"
grep -qF "its program file lies on a fuse file system, which is not read because it may not answer." <<<"$lines" ||
    fail "the details do not say why the program file is not read:"$'\n'"$lines"

# Refreshing does not wait for it either: the window still answers.
focus "$main"
xdotool key alt+r
sleep 1
find_text "$victim"
read_list "Process Info"
grep -qF "its program file lies on a fuse file system" <<<"$lines" ||
    fail "after Alt+R the details no longer say why the program file is not read"
focus "$main"
xdotool key alt+x
ended first.status 20 || fail "Alt+X did not end the program"

# A lazy unmount: the file system is gone from every table, its file is not.
touch "$work/lazy"
fuse_until 10 test -e "$work/lazy.done" || fail "the lazy unmount inside the namespace failed: $(cat "$work/app.log")"
touch "$work/again"
main=$(wait_window "$main_title" 30) || fail "the main window did not appear after the lazy unmount"
sleep 0.5
find_text "$victim"
shot fuse-lazy-details
read_list "Process Info"
grep -qF "no longer mounted, which is not read because it may not answer." <<<"$lines" ||
    fail "after the lazy unmount the details do not say why:"$'\n'"$lines"
# Closing the window ends the program too.
focus "$main"
xdotool key alt+F4
ended second.status 20 || fail "closing the window did not end the program"
echo "FUSE end-to-end: list, details, refresh, Exit and close while the file system did not answer"
