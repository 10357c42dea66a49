# What the AT-SPI checks share: the walk over a window's accessible objects
# and the look-up of KORVELIN's main frame on the accessibility bus.
import pyatspi

TITLE = "Halvane - KORVELIN v1.2"


def walk(node, depth=0):
    yield node
    if depth > 8:
        return
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child, depth + 1)


def window(title, pid=None):
    """The window titled `title` (of process `pid` when given), or None."""
    for app in pyatspi.Registry.getDesktop(0):
        if app is None or (pid is not None and app.get_process_id() != pid):
            continue
        for i in range(app.childCount):
            frame = app.getChildAtIndex(i)
            if frame is not None and frame.name == title:
                return frame
    return None


def main_frame(pid=None):
    """The main window's frame (of process `pid` when given), or None."""
    return window(TITLE, pid)
