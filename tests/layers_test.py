#!/usr/bin/env python3
"""The rooms of CONTRIBUTING.md's table against the includes of the code:
every folder that holds C or C++ code is a room of the table (a folder
below a room is part of it), and every include written from the project
root ("kernel/vuriz_sched.h") names a file of the including room itself
or of a room its row says it may include. An include of a file beside the
includer ("support.h") stays in its room. No row of a room of the
product's order ("`kernel` < `programs` < ...") names a room above it. So
a lower room never includes a higher one, and a new folder or include
runs past the table only by changing it.

Usage: layers_test.py SOURCE_DIR
"""
import os
import re
import sys

CODE = (".c", ".cpp", ".h")
SKIPPED = {".git", "node"}          # no code of the system's own
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def rooms(source):
    """{room: set of rooms it may include, or None for every room}, from
    the table under "## Rooms"."""
    with open(os.path.join(source, "CONTRIBUTING.md"), encoding="utf-8") as f:
        text = f.read()
    section = text[text.index("## Rooms"):]
    section = section[:section.find("\n## ", 1) if "\n## " in section[1:] else len(section)]
    table = {}
    for line in section.splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) != 3 or not cells[0].startswith("`"):
            continue
        room = cells[0].strip("`")
        may = cells[2]
        if may == "every room":
            table[room] = None
        else:
            table[room] = set(re.findall(r"`([^`]+)`", may)) | {room}
    return table


def layers(source):
    """The product's rooms from the bottom up, as the sentence above the
    table orders them ("`kernel` < `programs` < ...")."""
    with open(os.path.join(source, "CONTRIBUTING.md"), encoding="utf-8") as f:
        text = f.read()
    chain = re.search(r"each over those before it:\s*((?:`[^`]+`\s*<\s*)+`[^`]+`)", text)
    return re.findall(r"`([^`]+)`", chain.group(1)) if chain else []


def room_of(table, path):
    """The room of a path from the project root: its longest folder prefix
    that is a room, or None."""
    parts = os.path.dirname(path).split("/")
    for n in range(len(parts), 0, -1):
        if "/".join(parts[:n]) in table:
            return "/".join(parts[:n])
    return None


def failures(source):
    table = rooms(source)
    found = []
    if len(table) < 10:
        return ["CONTRIBUTING.md's table of rooms is not where this test reads it (%d rooms)" % len(table)]
    order = layers(source)
    if len(order) < 5:
        found.append("CONTRIBUTING.md's order of the rooms is not where this test reads it")
    for room in order:
        for other in table.get(room) or ():
            if other in order and order.index(other) > order.index(room):
                found.append("the row of %s names %s, a room above it" % (room, other))
    for where, folders, files in os.walk(source):
        folders[:] = sorted(d for d in folders if d not in SKIPPED and not d.startswith("build"))
        for name in sorted(files):
            if not name.endswith(CODE):
                continue
            path = os.path.relpath(os.path.join(where, name), source)
            room = room_of(table, path)
            if room is None:
                found.append("%s is in no room of CONTRIBUTING.md's table" % path)
                continue
            with open(os.path.join(source, path), encoding="utf-8", errors="replace") as f:
                includes = INCLUDE.findall(f.read())
            for included in includes:
                if os.path.exists(os.path.join(source, os.path.dirname(path), included)) and "/" not in included:
                    continue  # beside its includer
                if not os.path.exists(os.path.join(source, included)):
                    found.append("%s includes %s, which is no file of the project" % (path, included))
                    continue
                other = room_of(table, included)
                allowed = table[room]
                if allowed is not None and other not in allowed:
                    found.append("%s (room %s) includes %s of room %s, which its row does not name"
                                 % (path, room, included, other))
    return found


def main():
    found = failures(sys.argv[1])
    for f in found:
        print(f)
    print("%d failures" % len(found))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
