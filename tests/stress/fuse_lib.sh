# A FUSE file system that stops answering, for the scripts that source it.
# It serves the files of "$fuse_work/serve" from memory, "prog" (a copy of
# sleep) unless a function fuse_before_mount, called before the mount, puts
# others there; once
# "$fuse_work/hang" exists every request waits until "$fuse_work/answer"
# exists, which fuse_cleanup makes so that nothing stays blocked. Needs root
# (or user mounts), /dev/fuse, fusermount and python3-fusepy; skips (77)
# without them. Sets fuse_work, fuse_mnt and fuse_pids.

fuse_skip() { echo "SKIP: $*"; exit 77; }
# Asks `cmd...` every 0.1 s for up to $1 seconds; true as soon as it holds.
fuse_until() {
    local limit=$1
    shift
    for _ in $(seq $((limit * 10))); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

# The mount is up (the mount point may hold files of its own beneath it).
fuse_mounted() { mountpoint -q "$fuse_mnt" && test -e "$fuse_mnt/prog"; }

fuse_prepare() {
    command -v fusermount >/dev/null || fuse_skip "no fusermount (package fuse)"
    # Debian's python3-fusepy installs the module as "fusepy" for /usr/bin/python3.
    /usr/bin/python3 -c 'import fusepy' 2>/dev/null || fuse_skip "no fusepy module (package python3-fusepy)"
    [ -c /dev/fuse ] || fuse_skip "no /dev/fuse"
    [ "$(id -u)" = 0 ] || [ -u "$(command -v fusermount)" ] || fuse_skip "FUSE mounts need root or a setuid fusermount"
    fuse_work=$(mktemp -d /tmp/korv-fuse.XXXXXX)
    fuse_mnt=$fuse_work/mnt
    fuse_pids=()
    mkdir -p "$fuse_mnt"
    mkdir -p "$fuse_work/serve"
    cp "$(command -v sleep)" "$fuse_work/serve/prog"
    if declare -F fuse_before_mount >/dev/null; then fuse_before_mount; fi
    cat >"$fuse_work/fs.py" <<'PY'
import errno, os, stat, sys, time
from fusepy import FUSE, Operations
work, mnt = sys.argv[1], sys.argv[2]
serve = os.path.join(work, "serve")
files = {"/" + n: open(os.path.join(serve, n), "rb").read() for n in os.listdir(serve)}
def gate():
    while os.path.exists(os.path.join(work, "hang")) and not os.path.exists(os.path.join(work, "answer")):
        time.sleep(0.05)
class FS(Operations):
    def getattr(self, path, fh=None):
        gate()
        if path == "/":
            return dict(st_mode=stat.S_IFDIR | 0o755, st_nlink=2)
        if path in files:
            return dict(st_mode=stat.S_IFREG | 0o755, st_nlink=1, st_size=len(files[path]))
        raise OSError(errno.ENOENT, "")
    def readdir(self, path, fh):
        gate()
        return [".", ".."] + [n[1:] for n in files]
    def open(self, path, flags):
        gate()
        return 0
    def read(self, path, size, offset, fh):
        gate()
        return files[path][offset:offset + size]
# No caching of attributes or names: every stat asks the daemon.
# A mount laid over files of the directory needs libfuse 2's "nonempty".
more = dict(nonempty=True) if os.listdir(mnt) else {}
FUSE(FS(), mnt, foreground=True, nothreads=False, attr_timeout=0, entry_timeout=0, **more)
PY
    /usr/bin/python3 "$fuse_work/fs.py" "$fuse_work" "$fuse_mnt" >"$fuse_work/fs.log" 2>&1 &
    fuse_pids+=($!)
    fuse_until 5 fuse_mounted || { echo "FAIL: the FUSE file system did not come up: $(cat "$fuse_work/fs.log")"; exit 1; }
}

# Every request from now on waits. A stat of the file must then hang, or
# the test would prove nothing; that stat ends when the gate opens.
fuse_hang() {
    touch "$fuse_work/hang"
    stat "$fuse_mnt/prog" >/dev/null 2>&1 &
    fuse_pids+=($!)
    sleep 0.5
    kill -0 $! 2>/dev/null || { echo "FAIL: a stat on the closed FUSE file system did not wait"; exit 1; }
}

# Also under set -e: nothing here may end the cleanup early.
fuse_cleanup() {
    [ -n "${fuse_work:-}" ] || return 0
    touch "$fuse_work/answer" 2>/dev/null || true
    local p
    for p in "${fuse_pids[@]}"; do kill -KILL "$p" 2>/dev/null || true; done
    fusermount -u -z "$fuse_mnt" 2>/dev/null || true
    for p in "${fuse_pids[@]}"; do wait "$p" 2>/dev/null || true; done
    rm -rf "$fuse_work" || true
}

# Runs a command in the background and waits up to $1 seconds for it to end;
# a command still blocked then is reported (and freed by opening the gate).
# Its output goes to $fuse_work/out, its status to fuse_rc.
fuse_run() {
    local limit=$1
    shift
    "$@" >"$fuse_work/out" 2>&1 &
    local p=$!
    fuse_pids+=($p)
    for _ in $(seq $((limit * 10))); do
        kill -0 $p 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 $p 2>/dev/null; then
        touch "$fuse_work/answer"
        wait $p
        echo "FAIL: $* did not end within $limit s while the file system did not answer"
        exit 1
    fi
    wait $p
    fuse_rc=$?
}

# Checks korvelin-snapshot --json output (file $1): process $2 is there with
# no modules, and its modules_unknown matches the extended pattern $3.
fuse_json_says() {
    /usr/bin/python3 - "$1" "$2" "$3" <<'PY'
import json, re, sys
doc = json.load(open(sys.argv[1]))
procs = doc["processes"] if isinstance(doc, dict) else doc
mine = [p for p in procs if p.get("pid") == int(sys.argv[2])]
if not mine:
    sys.exit("FAIL: process %s is not in the JSON" % sys.argv[2])
why = mine[0].get("modules_unknown") or ""
if mine[0].get("modules") is not None or not re.search(sys.argv[3], why, re.I):
    sys.exit("FAIL: its modules are %r, modules_unknown %r" % (mine[0].get("modules"), why))
PY
}
