#!/usr/bin/python3
# A second program reading the editor canvas as a screen reader does: it finds the canvas of the application with
# the given process id, its "Rectangle" child and that child's size, and runs the child's Delete action.
# Prints "value=<size>" and "deleted"; exits 1 when something cannot be found within the time limit.
import sys
import time

import pyatspi

pid = int(sys.argv[1])
deadline = time.monotonic() + 30


def walk(node, depth=0):
    if node is None or depth > 12:
        return
    yield node
    for i in range(node.childCount):
        try:
            yield from walk(node.getChildAtIndex(i), depth + 1)
        except Exception:
            continue


def find_rectangle():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            if app is None or app.get_process_id() != pid:
                continue
        except Exception:
            continue
        for node in walk(app):
            if node.getRoleName() == "canvas":
                for j in range(node.childCount):
                    child = node.getChildAtIndex(j)
                    if child is not None and child.name == "Rectangle":
                        return child
    return None


rectangle = None
while rectangle is None and time.monotonic() < deadline:
    try:
        rectangle = find_rectangle()
    except Exception:
        rectangle = None
    if rectangle is None:
        time.sleep(0.2)
if rectangle is None:
    print("no Rectangle child on a canvas", flush=True)
    sys.exit(1)

print("value=" + rectangle.description, flush=True)
action = rectangle.queryAction()
for i in range(action.nActions):
    if action.getName(i) == "Delete":
        action.doAction(i)
        print("deleted", flush=True)
        sys.exit(0)
print("no Delete action", flush=True)
sys.exit(1)
