#!/usr/bin/env python3
"""The pages list every lab setting: the README's lab in a browser, and the
man page's synopses of --quiz and --mark, each name every setting that
vuriz-trace --help lists (its lab settings are made from the table of them).

Usage: docs_name_every_setting_test.py SOURCE_DIR VURIZ_TRACE
"""
import re
import subprocess
import sys


def settings(trace):
    """The names of the lab settings, from vuriz-trace --help."""
    usage = subprocess.run([trace, "--help"], capture_output=True, text=True, check=True).stdout
    block = usage.split("Lab settings")[1].split("Homework:")[0].split("A rule of your own")[0]
    return re.findall(r"^  (--[a-z-]+)", block, re.M)


def main():
    source, trace = sys.argv[1], sys.argv[2]
    names = settings(trace)
    failures = []
    if len(names) < 5:
        failures.append("vuriz-trace --help lists %d lab settings" % len(names))
    readme = open(source + "/README.md", encoding="utf-8").read()
    lab = readme.split("\n## The lab in a browser\n")[1].split("\n## ")[0]
    bullet = re.search(r"^- \*\*every lab setting\*\*(.*?)(?=^- |\Z)", lab, re.M | re.S)
    page = open(source + "/docs/vuriz-trace.1", encoding="utf-8").read().replace("\\-", "-")
    synopsis = page.split(".SH SYNOPSIS")[1].split(".SH ")[0]
    places = {"README, the lab in a browser, every lab setting": bullet.group(1) if bullet else ""}
    for option in ("--quiz", "--mark"):
        at = synopsis.find(".B " + option + "\n")
        places["vuriz-trace.1, the synopsis of " + option] = synopsis[at:synopsis.find(".br", at)] if at >= 0 else ""
    for place, text in places.items():
        for name in names:
            if not re.search(re.escape(name) + r"(?![a-z-])", text):
                failures.append("%s: %s is not named" % (place, name))
    for f in failures:
        print("FAIL:", f)
    print("%d passed, %d failed" % (len(places) * len(names) - len(failures), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
