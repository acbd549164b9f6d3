#!/usr/bin/env python3
"""Git merge driver for Qt translation tables: keeps every <context> and <message> of both sides.

Configure once per clone:
  git config merge.tstables.driver "python3 scripts/merge-ts.py %O %A %B"
Usage by git: merge-ts.py BASE OURS THEIRS (the result is written over OURS).
"""
import sys
import xml.etree.ElementTree as ET


def load(path):
    try:
        return ET.parse(path).getroot()
    except (ET.ParseError, FileNotFoundError):
        return None


def main():
    _, ours_path, theirs_path = sys.argv[1:4]
    ours = load(ours_path)
    theirs = load(theirs_path)
    if ours is None or theirs is None:
        return 1
    contexts = {c.findtext("name"): c for c in ours.findall("context")}
    for context in theirs.findall("context"):
        name = context.findtext("name")
        mine = contexts.get(name)
        if mine is None:
            ours.append(context)
            contexts[name] = context
            continue
        sources = {m.findtext("source") for m in mine.findall("message")}
        for message in context.findall("message"):
            if message.findtext("source") not in sources:
                mine.append(message)
    ET.indent(ours, space="    ")
    body = ET.tostring(ours, encoding="unicode")
    with open(ours_path, "w", encoding="utf-8") as out:
        out.write('<?xml version="1.0" encoding="utf-8"?>\n<!DOCTYPE TS>\n' + body + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
