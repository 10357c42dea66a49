#!/usr/bin/python3
# Reads a window of KORVELIN over AT-SPI and checks that the window and every
# control in it that is shown lie inside the screen, as a user of a small or
# scaled screen needs them. AT-SPI gives the extents in the application's own
# pixels, which the scale factor turns into the screen's.
# Usage: screen_fit_check.py TITLE TIMEOUT-SECONDS SCREEN-WIDTH SCREEN-HEIGHT SCALE
# Prints one line per control; exit 0 when all hold.
import sys
import time

import pyatspi

from atspi_common import walk, window

CONTROLS = {"push button", "list", "label", "text", "menu bar", "entry", "panel"}


def extents(node, scale):
    e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return e.x * scale, e.y * scale, e.width * scale, e.height * scale


def main():
    title, deadline = sys.argv[1], time.time() + float(sys.argv[2])
    screen_w, screen_h, scale = int(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5])
    frame = None
    while frame is None and time.time() < deadline:
        frame = window(title)
        if frame is None:
            time.sleep(0.3)
    if frame is None:
        print(f"FAIL: no window titled {title!r} over AT-SPI")
        return 1
    time.sleep(1)  # placed by the window manager and laid out
    failures = 0
    seen = 0
    for node in walk(frame):
        if node is not frame and node.getRoleName() not in CONTROLS:
            continue
        if not node.getState().contains(pyatspi.STATE_SHOWING):
            continue
        x, y, w, h = extents(node, scale)
        seen += 1
        inside = x >= 0 and y >= 0 and x + w <= screen_w and y + h <= screen_h and w > 0 and h > 0
        name = "the window" if node is frame else f"{node.getRoleName()} {node.name!r}"
        print(f"{'ok' if inside else 'FAIL'}: {title}: {name} at {x:g},{y:g} {w:g} x {h:g}")
        failures += 0 if inside else 1
    if seen < 2:
        print(f"FAIL: {title}: no control of the window was found")
        return 1
    return 1 if failures else 0


sys.exit(main())
