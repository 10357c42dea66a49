#!/usr/bin/python3
# Prints the lines of the "Process Info" list of the main window of the
# KORVELIN process PID as AT-SPI tells them, as a screen reader would read
# them, one a line; waits up to TIMEOUT-SECONDS for the window to show itself
# on the bus. The two windows the test starts bear the same title, hence the
# process id.
# Usage: details_reader.py TIMEOUT-SECONDS PID; exit 1 when there is no window.
import sys
import time

from atspi_common import TITLE, main_frame, walk


def details_lines(pid):
    frame = main_frame(pid)
    if frame is None:
        return None
    for node in walk(frame):
        if node.getRoleName() == "list" and node.name == "Process Info":
            return [node.getChildAtIndex(k).name for k in range(node.childCount)
                    if node.getChildAtIndex(k) is not None]
    return None


def main():
    deadline, pid = time.time() + float(sys.argv[1]), int(sys.argv[2])
    lines = details_lines(pid)
    while lines is None and time.time() < deadline:
        time.sleep(0.2)
        lines = details_lines(pid)
    if lines is None:
        print(f"no window titled {TITLE!r} with a list named 'Process Info' over AT-SPI")
        return 1
    print("\n".join(lines))
    return 0


sys.exit(main())
