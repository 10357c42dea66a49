#!/usr/bin/env bash
# Pid reuse through the real window: the program lists process A; A ends and
# is reaped; ns_last_pid makes process B take A's id; confirming Kill on A's
# line must refuse with a message, and B must survive.
set -euo pipefail
KORVELIN=$(readlink -f "${1:?usage: pid_reuse_e2e.sh path/to/korvelin [artifacts-dir]}")
ARTIFACTS=${2:-$(dirname "$KORVELIN")/artifacts}
E2E_SLEEPS="98771 98772"
. "$(dirname "$0")/lib.sh"
e2e_prepare

# Inside the namespace: A is pid 2, the program pid 3. On "go", A ends and is
# reaped, and the next fork takes pid 2 again.
e2e_start "
sleep 98771 & A=\$!
'$KORVELIN' & K=\$!
while [ ! -e go ]; do sleep 0.1; done
kill \$A; wait \$A
echo \$((A - 1)) > /proc/sys/kernel/ns_last_pid
sleep 98772 & B=\$!
echo \"\$A \$B\" > reused
wait \$K
kill \$B 2>/dev/null; wait"

main=$(wait_window "Halvane - KORVELIN v1.2" 30) ||
    fail "the main window did not appear; program output: $(cat "$work/app.log")"
sleep 0.5
alive 98771 || fail "process A is not running"
focus "$main"
select_line "$main" 1 # the shell, then A

touch "$work/go"
for _ in $(seq 50); do
    [ -s "$work/reused" ] && break
    sleep 0.1
done
read -r a b <"$work/reused" || fail "the namespace did not start process B"
[ "$a" = "$b" ] || skip "the kernel gave B the id $b instead of $a (ns_last_pid not honoured)"
alive 98772 || fail "process B is not running"

xdotool key alt+l
box=$(wait_window "KORVELIN - Kill" 10) || fail "Alt+L showed no Kill box"
focus "$box"
xdotool key Return
# The refusal comes in a second box with the same title.
sleep 0.5
box=$(wait_window "KORVELIN - Kill" 10) || fail "the refused kill showed no message"
shot kill-refused
focus "$box"
xdotool key Return
wait_gone "KORVELIN - Kill" || fail "the refusal box did not close"
alive 98772 || fail "Kill on A's line ended process B, which took A's id"

focus "$main"
xdotool key alt+x
wait_program_end || fail "Alt+X did not end the program"
echo "pid reuse end-to-end: the kill was refused and process B survived"
