#!/usr/bin/env bash
# Another machine's processes in the real window, over a real sshd: the
# "machine" is a pid namespace of the test's own with Debian's sshd on
# 127.0.0.1 of a network namespace of its own, a throw-away host key, a
# throw-away user key and a throw-away client configuration (a tmpfs over
# /root and /run in a mount namespace of the test: nothing of the machine's
# ssh configuration is read or changed).
#   korvelin-snapshot --host lists that namespace's processes, not the test's;
#   korvelin --host shows them, the title names the host, and Kill of one of
#   them (typed by name, Alt+L, Enter) ends it there;
#   Busiest (Ctrl+B) and Largest (Ctrl+M) there pick the busy loop and the
#   large process, and Kill ends each there; End tree (Ctrl+T) ends a tree
#   there and nothing else;
#   with sshd stopped, Refresh and Connect to... wait in a box that Esc
#   ends at once (its ssh with it), leaving the view as it was;
#   Connect to... a host without the package, and a host whose sshd is
#   stopped, each give their box within the deadline and leave the local
#   view.
set -euo pipefail
KORVELIN=$(readlink -f "${1:?usage: remote_e2e.sh path/to/korvelin [artifacts-dir]}")
ARTIFACTS=${2:-$(dirname "$KORVELIN")/artifacts}
SNAPSHOT=$(dirname "$KORVELIN")/korvelin-snapshot
here=$(cd "$(dirname "$0")" && pwd)

if [ -z "${KORV_REMOTE_E2E_INNER:-}" ]; then
    skip() { echo "SKIP: $*"; exit 77; }
    [ "$(id -u)" -eq 0 ] || skip "needs root: sshd runs as root in a namespace of the test's own"
    [ -x /usr/sbin/sshd ] || skip "sshd is not installed (package openssh-server)"
    for tool in ssh ssh-keygen ip unshare; do
        command -v "$tool" >/dev/null || skip "$tool is not installed"
    done
    [ -x "$SNAPSHOT" ] || skip "no korvelin-snapshot beside $KORVELIN"
    unshare --net --mount --fork true 2>/dev/null || skip "network and mount namespaces are not available"
    export KORV_REMOTE_E2E_INNER=1
    exec unshare --net --mount --fork --propagation private "$0" "$@"
fi

E2E_SLEEPS=""
. "$here/lib.sh"
ip link set lo up
# The test's own home and /run: root's ~/.ssh and the machine's stay unseen.
mount -t tmpfs -o mode=0700 tmpfs /root
mount -t tmpfs tmpfs /run
mkdir -p /run/sshd /root/.ssh
e2e_prepare
ssh_work=$work/ssh
mkdir -p "$ssh_work/bin"
ssh-keygen -q -t ed25519 -N '' -f "$ssh_work/hostkey"
ssh-keygen -q -t ed25519 -N '' -f "$ssh_work/key"
cp "$ssh_work/key.pub" "$ssh_work/authorized_keys"
# The remote side finds korvelin-snapshot on the PATH of its ssh sessions.
ln -s "$SNAPSHOT" "$ssh_work/bin/korvelin-snapshot"
cat >"$ssh_work/sshd_config" <<CONF
ListenAddress 127.0.0.1
Port 2222
Port 2223
HostKey $ssh_work/hostkey
AuthorizedKeysFile $ssh_work/authorized_keys
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
PidFile none
SetEnv PATH=$ssh_work/bin:/usr/bin:/bin
# Port 2223 is a machine without the package.
Match LocalPort 2223
    SetEnv PATH=/usr/bin:/bin
CONF
hostkey=$(cat "$ssh_work/hostkey.pub")
printf '[127.0.0.1]:2222 %s\n[127.0.0.1]:2223 %s\n' "$hostkey" "$hostkey" >"$ssh_work/known_hosts"
cat >/root/.ssh/config <<CONF
Host korvtest korvbare
    HostName 127.0.0.1
    User root
    IdentityFile $ssh_work/key
    IdentitiesOnly yes
    UserKnownHostsFile $ssh_work/known_hosts
    StrictHostKeyChecking yes
Host korvtest
    Port 2222
Host korvbare
    Port 2223
CONF

# The other machine: a pid namespace whose first process starts a copy of
# sleep under a name of its own and then becomes sshd.
cp "$(command -v sleep)" "$ssh_work/zzremote"
(cd "$ssh_work" && exec unshare --pid --fork --mount-proc bash -c \
    "./zzremote 97001 & ./zzremote 97002 & exec /usr/sbin/sshd -D -e -f '$ssh_work/sshd_config'") \
    </dev/null >"$ssh_work/sshd.log" 2>&1 &
remote_ns=$!
remote_init=""
# Whatever ends the test, the other machine goes with it: its first process
# ends its pid namespace.
trap '[ -n "$remote_init" ] && kill "$remote_init" 2>/dev/null; e2e_cleanup' EXIT
for _ in $(seq 100); do
    remote_init=$(pgrep -P "$remote_ns" | head -n1 || true)
    [ -n "$remote_init" ] && grep -q "port 2222" "$ssh_work/sshd.log" && break
    sleep 0.1
done
grep -q "port 2222" "$ssh_work/sshd.log" || fail "sshd did not start: $(cat "$ssh_work/sshd.log")"
remote_alive() { pgrep --ns "$remote_init" --nslist pid -f "^./zzremote $1\$" >/dev/null; }
remote_alive 97001 && remote_alive 97002 || fail "the remote sleeps do not run"

# The text front end: that namespace's processes, sshd first, and not the
# test's own (its X server, this script).
listing=$("$SNAPSHOT" --host korvtest) || fail "korvelin-snapshot --host failed: $listing"
head -n1 <<<"$listing" | grep -qx "/usr/sbin/sshd" || fail "the remote listing does not begin with sshd: $listing"
grep -q "zzremote\$" <<<"$listing" || fail "the remote listing lacks zzremote: $listing"
grep -q "Xvfb\|remote_e2e" <<<"$listing" && fail "the remote listing holds the test machine's processes: $listing"
[ "$(wc -l <<<"$listing")" -le 8 ] || fail "the remote listing is longer than the namespace: $listing"
"$SNAPSHOT" --host korvtest --details | grep -q "^Process ID : 1\$" || fail "--host --details has no process 1"
"$SNAPSHOT" --host korvtest --json | python3 -c 'import json,sys; d=json.load(sys.stdin); assert d[0]["pid"] == 1, d[0]' ||
    fail "--host --json does not read back"
err=$("$SNAPSHOT" --host korvbare 2>&1 >/dev/null) && fail "a host without the package answered"
grep -q "korvelin-snapshot was not found on korvbare" <<<"$err" || fail "no package: '$err'"

# The window, started with --host.
e2e_start "'$KORVELIN' --host korvtest"
main=$(wait_window "Halvane - KORVELIN v1.2 - korvtest" 30) ||
    fail "the window did not show the host in its title; program output: $(cat "$work/app.log")"
sleep 0.5
shot remote-connected
focus "$main"
select_line "$main" 0
xdotool type --delay 80 zzr
sleep 0.4
focus "$main"
xdotool key alt+l
box=$(wait_window "KORVELIN - Kill" 10) || fail "Alt+L showed no Kill box"
focus "$box"
xdotool key Return
wait_gone "KORVELIN - Kill" || fail "the Kill box did not close"
for _ in $(seq 50); do
    remote_alive 97001 || break
    sleep 0.1
done
remote_alive 97001 && fail "Kill in the remote view did not end zzremote 97001 there"
remote_alive 97002 || fail "Kill in the remote view ended another remote process"

# Busiest and Largest there: a busy loop and a process holding 200 MB of its
# own, started over ssh (children of the namespace's sshd, then of its first
# process), each ended through its key, Alt+L and Enter, and only it.
cat >"$ssh_work/bin/zzbusy" <<'SCRIPT'
#!/bin/sh
while :; do :; done
SCRIPT
cat >"$ssh_work/bin/zzlarge" <<SCRIPT
#!/usr/bin/python3
import time
a = bytearray(200 << 20)
a[::4096] = bytes(len(a) // 4096)
open("$ssh_work/large.ready", "w").write("1")
time.sleep(3600)
SCRIPT
chmod +x "$ssh_work/bin/zzbusy" "$ssh_work/bin/zzlarge"
ssh korvtest 'zzbusy </dev/null >/dev/null 2>&1 & zzlarge </dev/null >/dev/null 2>&1 &' ||
    fail "could not start the busy and the large process there"
for _ in $(seq 100); do [ -s "$ssh_work/large.ready" ] && break; sleep 0.1; done
running_there() { pgrep --ns "$remote_init" --nslist pid -f "bin/$1\$" >/dev/null; }
running_there zzbusy && running_there zzlarge || fail "the busy or the large process does not run there"
focus "$main"
xdotool key ctrl+b
# It measures a second between two snapshots, each one connection.
sleep 3
confirm_end alt+l remote-kill-busiest
gone_within 5 running_there zzbusy || fail "Busiest and Kill in the remote view did not end the busy loop there"
running_there zzlarge || fail "Busiest and Kill ended the large process"
remote_alive 97002 || fail "Busiest and Kill ended a sleeping process"
focus "$main"
xdotool key ctrl+m
sleep 2
confirm_end alt+l remote-kill-largest
gone_within 5 running_there zzlarge || fail "Largest and Kill in the remote view did not end the large process there"
remote_alive 97002 || fail "Largest and Kill ended a sleeping process"

# End tree there (Ctrl+T, Enter): a shell under a name of its own and the two
# sleeps it started end through the remote's own tree end, and nothing else.
cp "$(command -v bash)" "$ssh_work/bin/zztree"
ssh korvtest 'zztree -c "sleep 3000 & sleep 3001 & wait" </dev/null >/dev/null 2>&1 &' ||
    fail "could not start the tree there"
for _ in $(seq 50); do
    [ "$(pgrep --ns "$remote_init" --nslist pid -c -f '^sleep 300[01]$')" = 2 ] && break
    sleep 0.1
done
focus "$main"
xdotool key alt+r
sleep 1.5
select_line "$main" 0
xdotool type --delay 80 zzt
sleep 0.4
confirm_end ctrl+t remote-end-tree
for _ in $(seq 50); do
    pgrep --ns "$remote_init" --nslist pid -f '^sleep 300[01]$|bin/zztree' >/dev/null || break
    sleep 0.1
done
pgrep --ns "$remote_init" --nslist pid -f '^sleep 300[01]$|bin/zztree' >/dev/null &&
    fail "End tree in the remote view left a member of the tree running there"
remote_alive 97002 || fail "End tree in the remote view ended a process outside the tree"

# No ssh of the window is left running (looked up in its pid namespace).
no_ssh_left() {
    local init
    init=$(ns_init)
    for _ in $(seq 30); do
        pgrep --ns "$init" --nslist pid -x ssh >/dev/null || return 0
        sleep 0.1
    done
    return 1
}
# (A moment first, so that the refresh after the last Kill is done.)
sleep 1
# A stopped sshd. Refresh waits for it in a box with Cancel, Esc ends the
# wait and its ssh, and the lists stay on the other machine's processes.
kill -STOP "$remote_init"
focus "$main"
xdotool key alt+r
box=$(wait_window "KORVELIN - Connecting" 10) || fail "Refresh in the remote view showed no wait box"
sleep 1
shot remote-refresh-waiting
focus "$box"
xdotool key Escape
wait_gone "KORVELIN - Connecting" 3 || fail "Esc did not end the wait for a stopped sshd"
wait_window "Halvane - KORVELIN v1.2 - korvtest" 2 >/dev/null ||
    fail "after Esc the title does not show the remote view still"
no_ssh_left || fail "the ssh of the cancelled refresh still runs"
kill -CONT "$remote_init"

connect() { # host: Connect to... with the host; the frame closes
    focus "$main"
    # F10 opens the Process menu; C is the mnemonic of Connect to...
    xdotool key F10
    sleep 0.4
    xdotool key c
    local frame
    frame=$(wait_window "KORVELIN - Connect" 10) || fail "Process, Connect to... showed no frame"
    focus "$frame"
    xdotool key ctrl+a
    xdotool type --delay 30 "$1"
    xdotool key Return
    wait_gone "KORVELIN - Connect" 5 || true
}
# A host without the package: its box, and the local view.
connect korvbare
box=$(wait_window "KORVELIN - Connect" 30) || fail "no box for a host without the package"
shot remote-no-package
focus "$box"
xdotool key Return
wait_gone "KORVELIN - Connect" || fail "the box did not close"
wait_window "Halvane - KORVELIN v1.2" 5 >/dev/null || fail "the title does not show the local view again"

# A stopped sshd again: Connect to... waits in the box, Esc leaves the local
# view as it was; waited for, the connection is given up at the deadline.
kill -STOP "$remote_init"
connect korvtest
box=$(wait_window "KORVELIN - Connecting" 10) || fail "Connect to... a stopped sshd showed no wait box"
focus "$box"
xdotool key Escape
wait_gone "KORVELIN - Connecting" 3 || fail "Esc did not end the wait for the connection"
wait_window "Halvane - KORVELIN v1.2" 2 >/dev/null || fail "after Esc the title is not the local view's"
no_ssh_left || fail "the ssh of the cancelled connection still runs"
connect korvtest
wait_window "KORVELIN - Connecting" 10 >/dev/null || fail "no wait box for the second connection"
box=$(wait_window "KORVELIN - Connect" 40) || fail "no box for a stopped sshd within the deadline"
kill -CONT "$remote_init"
shot remote-stopped
focus "$box"
xdotool key Return
wait_gone "KORVELIN - Connect" || fail "the box did not close"
wait_window "Halvane - KORVELIN v1.2" 5 >/dev/null || fail "the title does not show the local view again"

focus "$main"
xdotool key alt+x
wait_program_end || fail "Alt+X did not end the program"
kill "$remote_init" 2>/dev/null || true
echo "remote end-to-end: the namespace's processes over sshd, its Kill, Busiest, Largest, End tree, the cancelled waits and the boxes passed"
