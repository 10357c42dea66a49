#!/usr/bin/env bash
# The real window beside a program that passes the mount check and then does
# not answer: it lies on an overlay whose lower layer is a FUSE file system
# that stops answering. By real keys only (xdotool), read over AT-SPI as a
# screen reader would (details_reader.py):
#   started while the file system does not answer, the window and its list
#   appear; Ctrl+F finds the process, listed by its exe link, and its details
#   say that its program file did not answer; Alt+R refreshes, and the
#   details say the same without another wait; Alt+X ends the program while
#   a helper that asked the file system is still stuck in it.
# The limits are generous: they tell a hang from a slow machine and time
# nothing. Exit status 77 means skipped.
set -euo pipefail
KORVELIN=$(readlink -f "${1:?usage: deadline_e2e.sh path/to/korvelin [artifacts-dir]}")
ARTIFACTS=${2:-$(dirname "$KORVELIN")/artifacts}
here=$(dirname "$(readlink -f "$0")")
reader=$here/details_reader.py
. "$here/lib.sh"
. "$here/../stress/fuse_lib.sh"
. "$here/fuse_window.sh"
fuse_window_prepare
ovl=$fuse_work/ovl
mkdir -p "$ovl" "$fuse_work/upper" "$fuse_work/ovlwork"

# Inside the namespace (its own copy of the mounts): the overlay and the
# process from it, then, once the gate is closed, the program in a session
# bus, and beside it a loop that reads the details over AT-SPI for each
# ask-N into answer-N.
e2e_start "
mount -t overlay overlay -o 'lowerdir=$fuse_mnt,upperdir=$fuse_work/upper,workdir=$fuse_work/ovlwork' '$ovl' || { echo 'no overlay mounts here' > no-overlay; exit 0; }
'$ovl/prog' 98792 & echo \$! > victim.pid
while [ ! -e go ]; do sleep 0.1; done
$(e2e_bus_lines)"
fuse_until 10 test -s "$work/victim.pid" -o -e "$work/no-overlay" ||
    fail "the namespace did not start the process; output: $(cat "$work/app.log")"
[ -e "$work/no-overlay" ] && skip "overlay mounts are not available here"
victim=$(cat "$work/victim.pid")
sleep 0.5
fuse_hang
touch "$work/go"

said="its program file did not answer."

main=$(wait_window "$main_title" 30) ||
    fail "the main window did not appear while the file system did not answer; output: $(cat "$work/app.log")"
sleep 0.5
find_text "$victim"
shot deadline-details
read_list "Process Info"
grep -qF "$ovl/prog" <<<"$lines" ||
    fail "the details do not name the program by its exe link $ovl/prog:"$'\n'"$lines"
grep -qF "$said" <<<"$lines" || fail "the details do not say that its program file did not answer:"$'\n'"$lines"

focus "$main"
xdotool key alt+r
sleep 1
find_text "$victim"
read_list "Process Info"
grep -qF "$said" <<<"$lines" || fail "after Alt+R the details no longer say that its program file did not answer"
# The helper that asked is still stuck in the file system: Exit does not wait for it.
focus "$main"
xdotool key alt+x
fuse_until 10 test -s "$work/first.status" || fail "Alt+X did not end the program"
echo "Deadline end-to-end: list, details, refresh and Exit while a program file behind an overlay did not answer"
