#!/usr/bin/env bash
# The administrator's end through the real pkexec and a real polkitd: in a
# mount namespace of its own the test starts a system bus and polkitd, puts
# in the action of KORVELIN (naming the helper copied to a prefix of the
# test) and a rules file that lets the user nobody end processes with the end
# request (15) and refuses the force end (9). Then nobody's run of the
# helper, as the window starts it, is checked against a process of root's.
#   admin_polkit_test.sh path/to/korvelin-kill path/to/admin_end_probe policy.in
set -euo pipefail
HELPER=$(readlink -f "${1:?usage: admin_polkit_test.sh korvelin-kill admin_end_probe policy.in}")
PROBE=$(readlink -f "$2")
POLICY_IN=$(readlink -f "$3")
PKEXEC=/usr/bin/pkexec
POLKITD=/usr/lib/polkit-1/polkitd

skip() {
    echo "SKIP: $*"
    exit 77
}
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

if [ "${KORV_POLKIT_NS:-}" != 1 ]; then
    [ "$(id -u)" -eq 0 ] || skip "needs root, to start a system bus and polkitd of its own"
    [ -u "$PKEXEC" ] || skip "$PKEXEC is not installed setuid root (Debian package pkexec)"
    [ -x "$POLKITD" ] || skip "$POLKITD is not installed (Debian package polkitd)"
    for tool in dbus-daemon dbus-send setpriv unshare; do
        command -v "$tool" >/dev/null || skip "$tool is not installed"
    done
    getent passwd nobody >/dev/null || skip "there is no user nobody to run pkexec as"
    unshare --mount --propagation private true 2>/dev/null ||
        skip "no mount namespace may be made here"
    exec unshare --mount --propagation private env KORV_POLKIT_NS=1 "$0" "$@"
fi

# In the namespace: what is mounted here is seen by nothing else, and goes
# with the namespace.
work=$(mktemp -d /tmp/korv-polkit-XXXXXX)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# nobody must reach the probe and the helper (pkexec looks at the path as the
# user who runs it).
chmod 755 "$work"
mkdir -p "$work/prefix/libexec/korvelin" "$work/actions" "$work/rules"
chmod -R 755 "$work/prefix"
helper=$work/prefix/libexec/korvelin/korvelin-kill
install -m 755 "$HELPER" "$helper"
install -m 755 "$PROBE" "$work/probe"
sed "s|@KORV_KILL_HELPER_PATH@|$helper|" "$POLICY_IN" >"$work/actions/org.korvelin.korvelin.kill.policy"
cat >"$work/rules/50-korvelin-test.rules" <<'EOF'
polkit.addRule(function(action, subject) {
    if (action.id == "org.korvelin.korvelin.kill" && subject.user == "nobody") {
        return / 15$/.test(action.lookup("command_line")) ? polkit.Result.YES : polkit.Result.NO;
    }
});
EOF
cat >"$work/bus.conf" <<'EOF'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=/run/dbus/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
EOF
# pkexec, being setuid, only ever talks to the system bus at its standard
# place, so the test's bus goes there, over an empty /run/dbus.
mkdir -p /run/dbus
mount -t tmpfs -o mode=755 tmpfs /run/dbus
mount --bind "$work/actions" /usr/share/polkit-1/actions
mount --bind "$work/rules" /etc/polkit-1/rules.d
mount -t tmpfs -o mode=755 tmpfs /usr/share/polkit-1/rules.d

dbus-daemon --config-file="$work/bus.conf" --nofork --nopidfile >"$work/bus.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -S /run/dbus/system_bus_socket ] && break; sleep 0.1; done
[ -S /run/dbus/system_bus_socket ] || fail "the test's system bus did not start: $(cat "$work/bus.log")"
"$POLKITD" --no-debug >"$work/polkitd.log" 2>&1 &
pids+=($!)
owned() {
    dbus-send --system --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.PolicyKit1 2>/dev/null |
        grep -q 'boolean true'
}
for _ in $(seq 100); do owned && break; sleep 0.1; done
owned || fail "polkitd did not take its name on the test's bus: $(cat "$work/polkitd.log")"

# root's process, which nobody may not signal.
sleep 98791 &
target=$!
pids+=("$target")
start=$(cut -d' ' -f22 "/proc/$target/stat")
setpriv --reuid=65534 --regid=65534 --clear-groups kill -0 "$target" 2>/dev/null &&
    fail "nobody may signal root's process; the test proves nothing"

run() { # signal start-time: nobody's run, what the probe prints (one line)
    setpriv --reuid=65534 --regid=65534 --clear-groups -- \
        "$work/probe" "$PKEXEC" "$helper" "$1" "$target" "$2" 2>"$work/probe.err" | tr '\n' ' '
}
alive() { [ -d "/proc/$target" ] && [ "$(cut -d' ' -f3 "/proc/$target/stat")" != Z ]; }

# Each row: signal, start time, what the run must come to, whether root's
# process still runs afterwards.
check() {
    local got
    got=$(run "$1" "$2")
    [ "$got" = "$3" ] || fail "signal $1, start time $2: '$got', expected '$3' ($(cat "$work/probe.err"))"
    sleep 0.2
    if [ "$4" = runs ]; then alive || fail "signal $1, start time $2: root's process ended"; fi
}
check 15 $((start + 1)) "done $target 3 " runs # the id now names another process
check 9 "$start" "refused " runs               # the rules refuse the force end
check 15 "$start" "done $target 0 " gone
wait "$target" 2>/dev/null || true
alive && fail "root's process still runs after the administrator's end request"
echo "the administrator's end through pkexec and polkitd: id taken, refused and ended as told"
