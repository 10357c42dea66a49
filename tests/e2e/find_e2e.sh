#!/usr/bin/env bash
# Finding and ending the right process in the real window, by keys alone:
#   Ctrl+F with a process id, Alt+L, Enter: that sleep is gone;
#   letters typed into the list select a program by its file name, and
#   Alt+L, Enter end it;
#   a sleep that ignores SIGTERM survives Kill; F3 finds it again, and the
#   second Kill (Enter) ends it at once.
set -euo pipefail
KORVELIN=$(readlink -f "${1:?usage: find_e2e.sh path/to/korvelin [artifacts-dir]}")
ARTIFACTS=${2:-$(dirname "$KORVELIN")/artifacts}
E2E_SLEEPS="98781 98782 98783"
. "$(dirname "$0")/lib.sh"
e2e_prepare

# A plain sleep, one that ignores SIGTERM (an ignored signal stays ignored
# across exec), and a copy of sleep under a name of its own, which calls
# itself "sleep" so that the helpers find it. Their ids go into files.
cp "$(command -v sleep)" "$work/zzsleeper"
e2e_start "
sleep 98781 & echo \$! > plain.pid
(trap '' TERM; exec sleep 98782) & echo \$! > stubborn.pid
(exec -a sleep ./zzsleeper 98783) & echo \$! > named.pid
sleep 0.3
'$KORVELIN'
kill -9 %1 %2 %3 2>/dev/null; wait"

main=$(wait_window "Halvane - KORVELIN v1.2" 30) ||
    fail "the main window did not appear; program output: $(cat "$work/app.log")"
sleep 0.5
for tag in 98781 98782 98783; do alive $tag || fail "sleep $tag is not running"; done
plain=$(cat "$work/plain.pid") stubborn=$(cat "$work/stubborn.pid")

# Find by process id.
find_text "$plain" "find-$plain"
confirm_end alt+l kill-find
gone_within 3 alive 98781 || fail "Find by id and Kill did not end the sleep with id $plain"
alive 98782 && alive 98783 || fail "Kill after Find ended another process"

# Type-ahead: "zzs" selects ./zzsleeper without its indentation being typed.
select_line "$main" 0
xdotool type --delay 80 zzs
sleep 0.4
confirm_end alt+l kill-typed
gone_within 3 alive 98783 || fail "typing zzs and Kill did not end zzsleeper"
alive 98782 || fail "Kill after typing ended another process"

# Force end: the first Kill asks it to end, and it does not.
find_text "$stubborn" "find-$stubborn"
confirm_end alt+l kill-first
sleep 1
alive 98782 || fail "the sleep that ignores SIGTERM ended on the first Kill"
focus "$main"
xdotool key F3
sleep 0.4
confirm_end alt+l kill-second
gone_within 3 alive 98782 || fail "the second Kill did not end the sleep that ignores SIGTERM"

focus "$main"
xdotool key alt+x
wait_program_end || fail "Alt+X did not end the program"
echo "find end-to-end: Find, type-ahead and force end passed; screenshots in $ARTIFACTS"
