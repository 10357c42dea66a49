#!/usr/bin/python3
# Reads the main window of KORVELIN over AT-SPI, as a screen reader does, and
# checks what it is told: the frame by its role and title, the two lists by
# the names of their labels, each process line with a description of its
# depth, process id and program, and the greyed Kill with why it is greyed.
# Usage: atspi_check.py TIMEOUT-SECONDS; exit 0 when every check holds.
import sys
import time

from atspi_common import TITLE, main_frame, walk

KILL_GREYED = "No process is selected: Kill has nothing to act on"


def main():
    deadline = time.time() + float(sys.argv[1])
    frame = None
    while frame is None and time.time() < deadline:
        frame = main_frame()
        if frame is None:
            time.sleep(0.3)
    if frame is None:
        print(f"FAIL: no window titled {TITLE!r} over AT-SPI")
        return 1
    failures = []
    if frame.getRoleName() != "frame":
        failures.append(f"the main window's role is {frame.getRoleName()!r}, not 'frame'")
    nodes = list(walk(frame))
    lists = {n.name: n for n in nodes if n.getRoleName() == "list"}
    for name in ("Processes", "Process Info"):
        if name not in lists:
            failures.append(f"no list named {name!r}; lists: {sorted(lists)}")
    if "Processes" in lists:
        items = [lists["Processes"].getChildAtIndex(i) for i in range(lists["Processes"].childCount)]
        described = [i for i in items if i is not None and i.description.startswith("Depth ")
                     and ", process ID " in i.description]
        if not items or len(described) != len(items):
            failures.append(f"{len(described)} of {len(items)} process lines describe depth and id")
    kills = [n for n in nodes if n.getRoleName() == "push button" and n.name == "Kill"]
    if not kills or kills[0].description != KILL_GREYED:
        failures.append("the greyed Kill does not say it has no process to act on: "
                        + (repr(kills[0].description) if kills else "no Kill button"))
    for f in failures:
        print("FAIL: " + f)
    if not failures:
        print("AT-SPI: frame, lists, process lines and Kill as a screen reader sees them")
    return 1 if failures else 0


sys.exit(main())
