#!/usr/bin/python3
# Prints the lines of the "Process Info" list (or of the list named LIST) of
# the main window of the KORVELIN process PID as AT-SPI tells them, as a
# screen reader would read them, one a line; waits up to TIMEOUT-SECONDS for
# the window to show itself on the bus. The two windows the test starts bear
# the same title, hence the process id.
# Usage: details_reader.py TIMEOUT-SECONDS PID [LIST]; exit 1 when there is no
# window.
import sys
import time

from atspi_common import TITLE, main_frame, walk


def details_lines(pid, list_name):
    frame = main_frame(pid)
    if frame is None:
        return None
    for node in walk(frame):
        if node.getRoleName() == "list" and node.name == list_name:
            return [node.getChildAtIndex(k).name for k in range(node.childCount)
                    if node.getChildAtIndex(k) is not None]
    return None


def main():
    deadline, pid = time.time() + float(sys.argv[1]), int(sys.argv[2])
    list_name = sys.argv[3] if len(sys.argv) > 3 else "Process Info"
    lines = details_lines(pid, list_name)
    while lines is None and time.time() < deadline:
        time.sleep(0.2)
        lines = details_lines(pid, list_name)
    if lines is None:
        print(f"no window titled {TITLE!r} with a list named {list_name!r} over AT-SPI")
        return 1
    print("\n".join(lines))
    return 0


sys.exit(main())
