#!/usr/bin/env python3
"""korvelin-snapshot --json and the origin lines of --details, over a fixture
/proc tree; the JSON is read by Python's own parser."""
import datetime
import json
import os
import subprocess
import sys
import tempfile
import time

snap = sys.argv[1]
ID = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"
BOOT = 1766390000
KTHREAD = 0x00208040
failures = []


def check(what, got, want):
    if got != want:
        failures.append(f"{what}: got {got!r}, want {want!r}")


def stat_line(pid, comm, ppid, start, state="S", flags=0x400100, threads=1, utime=5, stime=7):
    return (f"{pid} ({comm}) {state} {ppid} {pid} {pid} 0 -1 {flags} 120 0 3 0 {utime} {stime} "
            f"0 0 20 0 {threads} 0 {start} 10395648 1234 18446744073709551615 1 1 0 0 0 0 0 "
            "4096 1260 0 0 0 17 3 0 0 0 0 0 0 0 0 0 0 0 0 0\n")


def status(uid, nspid):
    return f"Name:\tx\nUid:\t{uid}\t{uid}\t{uid}\t{uid}\nNSpid:\t{nspid}\n"


def process(root, pid, comm, ppid, start, exe=None, cgroup=None, stat_status=None,
            statm="2500 1043 850 214 0 376 0\n", **kw):
    d = os.path.join(root, str(pid))
    os.makedirs(d)
    with open(os.path.join(d, "stat"), "w") as f:
        f.write(stat_line(pid, comm, ppid, start, **kw))
    if statm is not None:
        with open(os.path.join(d, "statm"), "w") as f:
            f.write(statm)
    if exe is not None:
        os.symlink(exe, os.path.join(d.encode(), b"exe"))
    if cgroup is not None:
        with open(os.path.join(d, "cgroup"), "w") as f:
            f.write(cgroup)
    if stat_status is not None:
        with open(os.path.join(d, "status"), "w") as f:
            f.write(stat_status)
    return d


def raw(text):
    """The bytes a name of the JSON document stands for."""
    return b"".join(bytes([ord(c) - 0xEF00]) if 0xEF80 <= ord(c) <= 0xEFFF
                    else c.encode("utf-8") for c in text)


def run(*args):
    r = subprocess.run([snap, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if r.returncode != 0:
        failures.append(f"{args}: status {r.returncode}: {r.stderr!r}")
    return r.stdout


with tempfile.TemporaryDirectory(prefix="korv-json-") as root:
    os.makedirs(os.path.join(root, "sys/kernel"))
    with open(os.path.join(root, "sys/kernel/pid_max"), "w") as f:
        f.write("32768\n")
    with open(os.path.join(root, "stat"), "w") as f:
        f.write(f"cpu  1 2 3 4\nintr 1 2 3\nbtime {BOOT}\nprocesses 9\n")
    odd = b"/opt/caf\xc3\xa9/we\xffird\nname \xee\xbe\x80"
    process(root, 1, "init", 0, 10, exe="/nonexistent/init", cgroup="0::/init.scope\n",
            stat_status=status(0, "1"))
    process(root, 2, "kthreadd", 0, 11, flags=KTHREAD, utime=0, stime=31,
            statm="0 0 0 0 0 0 0\n")
    process(root, 200, "server", 1, 20, exe=odd,
            cgroup=f"0::/system.slice/docker-{ID}.scope\n", stat_status=status(1000, "200\t1"))
    d = process(root, 300, "worker", 200, 30, state="R", threads=2,
                exe="/nonexistent/worker",
                cgroup="12:memory:/x\n1:name=systemd:/user.slice/user-1000.slice/"
                       "user@1000.service/app.slice/foo.service\n0::/\n",
                stat_status=status(1000, "300\t2"))
    for tid in (300, 301):
        os.makedirs(os.path.join(d, "task", str(tid)))
        with open(os.path.join(d, "task", str(tid), "stat"), "w") as f:
            f.write(stat_line(tid, "worker", 200, 30, state="R", threads=2))

    out = run("--json", "--proc", root)
    try:
        doc = json.loads(out.decode("utf-8", errors="strict"))
    except (UnicodeDecodeError, json.JSONDecodeError) as e:
        print(f"FAIL: not a JSON document in UTF-8: {e}\n{out[:400]!r}")
        sys.exit(1)
    check("tree order", [e["pid"] for e in doc], [1, 200, 300, 2])
    by = {e["pid"]: e for e in doc}
    hz = os.sysconf("SC_CLK_TCK")

    e = by[200]
    check("exact name", raw(e["name"]), odd)
    check("exact path", raw(e["path"]), odd)
    check("depth", e["depth"], 1)
    check("parent", e["parent_pid"], 1)
    check("service", e["service"], {"unit": f"docker-{ID}.scope", "user": None})
    check("container", e["container"], {"engine": "docker", "id": ID})
    check("namespace id", e["namespace_id"], 1)
    check("owner", (e["uid"], e["state"]), (1000, "S"))
    check("start ticks", e["start_time"]["ticks"], 20)
    local = datetime.datetime.fromtimestamp(BOOT + 20 // hz).astimezone()
    check("start local", e["start_time"]["local"], local.isoformat(timespec="seconds"))
    check("modules", (e["modules"], e["modules_unknown"]),
          (None, "The program file cannot be read."))
    check("no threads without --details", "threads" in e, False)

    e = by[300]
    check("user's unit", e["service"], {"unit": "foo.service", "user": 1000})
    check("no container", e["container"], None)
    check("nested depth", (e["depth"], e["namespace_id"], e["state"]), (2, 2, "R"))
    e = by[2]
    check("kernel thread", (e["name"], e["path"], e["modules"], e["modules_unknown"]),
          ("[kthreadd]", None, None, "A kernel thread runs no program file."))
    check("nothing known", (e["service"], e["namespace_id"], e["uid"]), (None, None, None))
    check("init", (by[1]["service"], by[1]["namespace_id"], by[1]["user"]),
          ({"unit": "init.scope", "user": None}, None, "root"))
    check("keys", list(by[1].keys()),
          ["pid", "parent_pid", "depth", "name", "path", "priority", "thread_count",
           "start_time", "uid", "user", "state", "service", "container", "namespace_id",
           "modules", "modules_unknown", "ended", "cpu_seconds", "cpu_share", "resident_bytes",
           "private_bytes"])

    # What each costs: stat (14) + (15), statm resident and resident - shared
    # in pages; one reading gives no share.
    page = os.sysconf("SC_PAGE_SIZE")
    check("figures", [by[1][k] for k in ("cpu_seconds", "cpu_share", "resident_bytes",
                                         "private_bytes")],
          [12 / hz, None, 1043 * page, (1043 - 850) * page])
    check("a kernel thread's figures", [by[2][k] for k in ("cpu_seconds", "resident_bytes",
                                                           "private_bytes")], [31 / hz, 0, 0])

    doc = json.loads(run("--json", "--details", "--proc", root))
    check("threads", [t["system_id"] for t in doc[2]["threads"]], [300, 301])
    check("thread numbers", [t["id"] for t in doc[2]["threads"]], [1, 2])

    # Every line ends in a newline: the text after the last one is no line.
    text = run("--details", "--proc", root).decode("utf-8", errors="replace").split("\n")[:-1]

    def block(pid):
        at = text.index(f"Process ID : {pid}")
        ends = [i for i in range(at, len(text)) if text[i].startswith("Process Name :")]
        return text[at:ends[0] if ends else len(text)]

    figures = 4  # CPU time, CPU share, resident and private memory, last

    def origin(pid):
        return block(pid)[:-figures - 1]

    check("origin lines after the standard ones", origin(200)[-5:],
          ["  Its modules are not known: its program file cannot be read "
           "(No such file or directory).", "", f"Service : docker-{ID}.scope",
           "Container : docker 0123456789ab", "ID in its namespace : 1"])
    check("nothing known, no lines", origin(2)[-3:],
          ["Modules :", "  A kernel thread runs no program file.", ""])
    check("a user's unit", origin(300)[-3:],
          ["", "Service : foo.service (user 1000)", "ID in its namespace : 2"])
    check("figure lines last", block(200)[-figures - 1:],
          ["CPU time : 0.12 s", "CPU share : unknown: it is measured between two refreshes",
           f"Resident memory : {1043 * page / 1024 / 1024:.1f} MiB",
           f"Private memory : {(1043 - 850) * page / 1024:.0f} KiB", ""])

    # Two readings 3 s apart (--interval): between them process 300 uses 150
    # ticks more, 200 nothing, and 400 appears; 500's statm is no file, so its
    # resident memory comes from stat (24) and its private part is unknown.
    process(root, 500, "nostatm", 1, 50, statm=None)
    os.makedirs(os.path.join(root, "500", "statm"))
    started = time.monotonic()
    reader = subprocess.Popen([snap, "--json", "--interval", "3000", "--proc", root],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    time.sleep(1.0)
    for name, text in ((os.path.join(root, "300", "stat"),
                        stat_line(300, "worker", 200, 30, state="R", threads=2, utime=105,
                                  stime=57)),):
        with open(name + ".new", "w") as f:
            f.write(text)
        os.rename(name + ".new", name)  # never read half written
    process(root, 400, "late", 1, 40)
    out, err = reader.communicate(timeout=60)
    took = time.monotonic() - started
    check("two readings", (reader.returncode, err), (0, b""))
    by = {e["pid"]: e for e in json.loads(out)}
    share = by[300]["cpu_share"]
    # 1.5 s of CPU over the time between the two scans: at least 3 s, at
    # most the whole run.
    check("share over the interval", share is not None and 1.5 / took <= share <= 0.5, True)
    check("cpu seconds of the second reading", by[300]["cpu_seconds"], 162 / hz)
    check("idle between them: 0, not unknown", by[200]["cpu_share"], 0.0)
    check("new since the first reading: unknown", by[400]["cpu_share"], None)
    check("no statm", [by[500][k] for k in ("resident_bytes", "private_bytes")],
          [1234 * page, None])

    usage = run("--help").decode()
    check("--help tells of --json", "--json" in usage and "U+EF00" in usage, True)

for f in failures:
    print("FAIL " + f)
print(f"{len(failures)} failed")
sys.exit(1 if failures else 0)
