#!/usr/bin/env bash
# The real program under Xvfb seen over AT-SPI, in a D-Bus session of its own
# with the accessibility bus (at-spi2-core) and read with pyatspi as a screen
# reader would (atspi_check.py). Exit status 77 means skipped.
set -euo pipefail
KORVELIN=$(readlink -f "${1:?usage: atspi_e2e.sh path/to/korvelin [artifacts-dir]}")
ARTIFACTS=${2:-$(dirname "$KORVELIN")/artifacts}
. "$(dirname "$0")/lib.sh"
check=$(readlink -f "$(dirname "$0")/atspi_check.py")
e2e_need_atspi
e2e_prepare

# Inside the namespace: a session bus, the program, and the check beside it.
e2e_start "exec dbus-run-session -- bash -c '
    export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
    \"$KORVELIN\" & app=\$!
    /usr/bin/python3 \"$check\" 40 >\"$work/atspi.out\" 2>&1; echo \$? >\"$work/atspi.status\"
    kill \$app; wait \$app 2>/dev/null; true'"
for _ in $(seq 600); do
    [ -s "$work/atspi.status" ] && break
    sleep 0.1
done
[ -s "$work/atspi.status" ] || fail "the AT-SPI check did not finish; program output: $(cat "$work/app.log")"
cat "$work/atspi.out"
[ "$(cat "$work/atspi.status")" = 0 ] || fail "the AT-SPI check failed"
wait_program_end || true
