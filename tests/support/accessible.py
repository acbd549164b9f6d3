#!/usr/bin/python3
# A second program working an application's windows as a screen reader does, through the accessibility bus.
#
#   accessible.py PID dump
#       prints every showing element of the application: role, name, value, screen frame (x, y, width, height) and
#       "checked" or "-", tab-separated
#   accessible.py PID press ROLE NAME
#       runs the default action (press, click, toggle) of the first showing element with that role whose name
#       starts with NAME
#   accessible.py PID set-value NAME NUMBER
#       sets the value of the first showing element named NAME that has one (a spin box, a slider)
#   accessible.py PID set-text ROLE NAME TEXT
#       replaces the text of the first showing editable element with that role whose name starts with NAME ("" for
#       any)
#   accessible.py PID hear TEXT
#       listens as a screen reader does for an alert of the application that shows (what it speaks); prints
#       "listening" once it listens and "heard NAME" for the first alert whose name starts with TEXT
#   accessible.py PID last-child ROLE
#       prints the role, name and text of the last child of the first showing element with that role
#
# Exits 0 when done, 1 when the element is not found within the time limit (10 s), 2 on a bad command.
import sys
import threading
import time

import pyatspi

LIMIT = 10


def walk(node, depth=0):
    if node is None or depth > 40:
        return
    yield node
    try:
        count = node.childCount
    except Exception:
        return
    for i in range(count):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        yield from walk(child, depth + 1)


def application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        try:
            app = desktop.getChildAtIndex(i)
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            continue
    return None


def showing(node):
    try:
        return node.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def elements(pid):
    app = application(pid)
    if app is None:
        return []
    found = []
    for i in range(app.childCount):
        try:
            window = app.getChildAtIndex(i)
        except Exception:
            continue
        for node in walk(window):
            if showing(node):
                found.append(node)
    return found


def frame(node):
    try:
        e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return (e.x, e.y, e.width, e.height)
    except Exception:
        return (0, 0, 0, 0)


def value(node):
    try:
        return str(node.queryValue().currentValue)
    except Exception:
        pass
    try:
        text = node.queryText()
        return text.getText(0, text.characterCount)
    except Exception:
        return ""


def checked(node):
    try:
        return node.getState().contains(pyatspi.STATE_CHECKED)
    except Exception:
        return False


def one_line(text):
    return " ".join(str(text).split())


def find(pid, matches):
    deadline = time.monotonic() + LIMIT
    while True:
        try:
            for node in elements(pid):
                if matches(node):
                    return node
        except Exception:
            pass
        if time.monotonic() > deadline:
            return None
        time.sleep(0.2)


def main(argv):
    if len(argv) < 3:
        return 2
    pid = int(argv[1])
    command = argv[2]
    if command == "dump":
        for node in elements(pid):
            x, y, w, h = frame(node)
            print("\t".join([node.getRoleName(), one_line(node.name), one_line(value(node)), str(x), str(y), str(w),
                             str(h),
                             "checked" if checked(node) else "-"]), flush=True)
        return 0
    if command == "press" and len(argv) == 5:
        role, name = argv[3], argv[4]
        node = find(pid, lambda n: n.getRoleName() == role and n.name.startswith(name))
        if node is None:
            print("not found: %s %s" % (role, name), flush=True)
            return 1
        action = node.queryAction()
        if action.nActions < 1:
            print("no action: %s %s" % (role, name), flush=True)
            return 1
        action.doAction(0)
        print("pressed " + action.getName(0), flush=True)
        return 0
    if command == "set-value" and len(argv) == 5:
        name, number = argv[3], float(argv[4])

        def has_value(n):
            if n.name != name:
                return False
            try:
                n.queryValue()
                return True
            except Exception:
                return False
        node = find(pid, has_value)
        if node is None:
            print("not found: " + name, flush=True)
            return 1
        node.queryValue().currentValue = number
        print("value " + value(node), flush=True)
        return 0
    if command == "set-text" and len(argv) == 6:
        role, name, text = argv[3], argv[4], argv[5]

        def editable(n):
            if n.getRoleName() != role or not n.name.startswith(name):
                return False
            try:
                n.queryEditableText()
                return True
            except Exception:
                return False
        node = find(pid, editable)
        if node is None:
            print("not found: %s %s" % (role, name), flush=True)
            return 1
        node.queryEditableText().setTextContents(text)
        print("text " + value(node), flush=True)
        return 0
    if command == "hear" and len(argv) == 4:
        wanted = argv[3]
        heard = []

        def on_showing(event):
            try:
                node = event.source
                if event.detail1 != 1 or node.getRoleName() != "alert":
                    return
                if node.getApplication().get_process_id() != pid or not node.name.startswith(wanted):
                    return
                heard.append(node.name)
                pyatspi.Registry.stop()
            except Exception:
                pass
        pyatspi.Registry.registerEventListener(on_showing, "object:state-changed:showing")
        timer = threading.Timer(LIMIT * 3, pyatspi.Registry.stop)
        timer.start()
        print("listening", flush=True)
        pyatspi.Registry.start()
        timer.cancel()
        if not heard:
            print("heard nothing", flush=True)
            return 1
        print("heard " + one_line(heard[0]), flush=True)
        return 0
    if command == "last-child" and len(argv) == 4:
        role = argv[3]
        node = find(pid, lambda n: n.getRoleName() == role and n.childCount > 0)
        if node is None:
            print("not found: " + role, flush=True)
            return 1
        last = node.getChildAtIndex(node.childCount - 1)
        print("\t".join([last.getRoleName(), one_line(last.name), one_line(value(last))]), flush=True)
        return 0
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
