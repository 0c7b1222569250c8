#!/usr/bin/env python3
"""Draws the timeline of a run: who holds the processor, slice by slice,
with the ticks and the printed lines of each slice, as an SVG picture.

Usage: tools/timeline.py VURIZ_TRACE_BINARY OUTPUT.svg

The run is a real one, in an empty directory: vuriz_trace prints the
system's output with the kernel trace ("# tick", "# switch", "# poll").
"""
import os
import re
import subprocess
import sys
import tempfile

NAMES = {0: "init", 1: "shell (ravov)", 2: "test1", 3: "test2"}
COLOURS = {0: "#9e9e9e", 1: "#5c6bc0", 2: "#ef6c00", 3: "#2e7d32"}
LINE = re.compile(r"^(This is 1111111|>>>>>> 2222) (\d+)$")


def slices_of(trace_output):
    """Cuts the run at each switch; the first slice is init's."""
    slices = [{"pid": 0, "ticks": 0, "polls": 0, "lines": []}]
    for line in trace_output.splitlines():
        if line.startswith("# "):
            event, *words = line[2:].split()
            pid = words[0] if words else None
            if event == "switch":
                slices.append({"pid": int(pid), "ticks": 0, "polls": 0, "lines": []})
            elif event == "tick":
                slices[-1]["ticks"] += 1
            elif event == "poll":
                slices[-1]["polls"] += 1
        else:
            match = LINE.match(line)
            if match:
                slices[-1]["lines"].append(int(match.group(2)))
    return slices


def label(s):
    if s["lines"]:
        first, last = s["lines"][0], s["lines"][-1]
        return f"{first}" if first == last else f"{first}–{last}"
    if s["polls"]:
        return f"{s['polls']} polls"
    return ""


def svg(slices):
    scale, left, top, lane = 3.0, 110, 40, 46
    total = sum(max(s["ticks"], 1) for s in slices)
    width = left + total * scale + 30
    height = top + lane * len(NAMES) + 60
    out = [
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{width:.0f}" height="{height}" '
        f'font-family="sans-serif" font-size="10">',
        f'<rect width="100%" height="100%" fill="white"/>',
        f'<text x="{left}" y="20" font-size="13">VURIZ default run: who holds the processor, '
        f'slice by slice ({sum(s["ticks"] for s in slices)} ticks)</text>',
    ]
    for pid, name in NAMES.items():
        y = top + pid * lane
        out.append(f'<text x="8" y="{y + 26}" font-size="12">{name}</text>')
        out.append(f'<line x1="{left}" y1="{y + lane}" x2="{width - 20:.0f}" y2="{y + lane}" stroke="#eee"/>')
    x = left
    for s in slices:
        w = max(s["ticks"], 1) * scale
        y = top + s["pid"] * lane + 6
        out.append(f'<rect x="{x:.1f}" y="{y}" width="{w:.1f}" height="{lane - 12}" '
                   f'fill="{COLOURS[s["pid"]]}" stroke="white"/>')
        text = label(s)
        if text:
            out.append(f'<text x="{x + w / 2:.1f}" y="{y + 15}" text-anchor="middle" fill="black">{text}</text>')
        out.append(f'<text x="{x + w / 2:.1f}" y="{y + lane - 3}" text-anchor="middle" fill="#555">'
                   f'{s["ticks"]}</text>')
        x += w
    axis = top + lane * len(NAMES) + 20
    out.append(f'<text x="{left}" y="{axis}" fill="#555">Bars: slices, in order. Upper figure: lines '
               f'printed (counter values) or shell polls; lower figure: ticks charged.</text>')
    out.append("</svg>")
    return "\n".join(out) + "\n"


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    with tempfile.TemporaryDirectory() as cwd:
        run = subprocess.run([os.path.abspath(sys.argv[1])], cwd=cwd, capture_output=True, text=True, check=True)
    with open(sys.argv[2], "w") as f:
        f.write(svg(slices_of(run.stdout)))


if __name__ == "__main__":
    main()
