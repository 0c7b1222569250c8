#!/usr/bin/env python3
"""The timeline pictures of real runs of vuriz-trace, parsed as XML and
measured: no two labels overlap, nothing lies outside the picture, every
bar, mark and label has a tooltip, each start and end is a labelled mark,
no recharge line lies over a mark, and a run stopped by a signal is marked
at its end. The runs: the default one, two test2 processes, a session of
15 commands stopped by SIGTERM, and a session whose commands hold every
byte value a word can hold.

Usage: picture_test.py VURIZ_TRACE_BINARY [--browser | --memory]
With --browser the same pictures are rendered by headless Chromium and
the boxes measured are the rendered ones; it exits with 77 (skipped)
where chromium is not installed. With --memory it checks instead that
what vuriz-trace keeps over a long session grows with its slices, not
with the bytes it passes through, and not at all without --svg."""
import json
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

SKIPPED = 77
NS = "{http://www.w3.org/2000/svg}"
LAST_LINE = {b"test1": b"This is 1111111 199\n", b"test2": b">>>>>> 2222 199\n"}
WHITE_SPACE = b" \t\n\v\f\r"


class session:
    """vuriz-trace --svg run.svg in a fresh directory, with CMD holding cmd."""

    def __init__(self, binary, cmd, svg=True):
        self.dir = tempfile.TemporaryDirectory()
        if cmd is not None:
            with open(os.path.join(self.dir.name, "CMD"), "wb") as f:
                f.write(cmd)
        argv = [binary, "--svg", "run.svg"] if svg else [binary]
        self.proc = subprocess.Popen(argv, cwd=self.dir.name, stdout=subprocess.PIPE)
        self.out = b""

    def read_until(self, line, since=0, timeout=30):
        """Reads until line is in the output after since; returns where it ends."""
        deadline = time.monotonic() + timeout
        while (at := self.out.find(line, since)) < 0:
            if not select.select([self.proc.stdout], [], [], max(0, deadline - time.monotonic()))[0]:
                self.proc.kill()
                sys.exit(f"no {line!r} in time")
            chunk = os.read(self.proc.stdout.fileno(), 1 << 16)
            if not chunk:
                sys.exit(f"the run ended before {line!r}")
            self.out += chunk
        return at + len(line)

    def send(self, word):
        new = os.path.join(self.dir.name, "CMD.new")
        with open(new, "wb") as f:
            f.write(b"COMMAND " + word + b"\n")
        os.rename(new, os.path.join(self.dir.name, "CMD"))

    def finish(self, sig=None):
        """Stops the run with sig (or lets it end); returns (status, svg bytes)."""
        if sig is not None:
            self.proc.send_signal(sig)
        self.out += self.proc.stdout.read()
        status = self.proc.wait(timeout=60)
        svg = b""
        if os.path.exists(os.path.join(self.dir.name, "run.svg")):
            with open(os.path.join(self.dir.name, "run.svg"), "rb") as f:
                svg = f.read()
        self.dir.cleanup()
        return status, svg


def run_to_end(binary, cmd=None):
    s = session(binary, cmd)
    status, svg = s.finish()
    assert status == 0, status
    return s.out, svg


def long_session(binary):
    """A waiting system sent 15 commands, each once the one before has
    printed its last line, then stopped by SIGTERM."""
    s = session(binary, b"COMMAND ravov\n")
    at = s.read_until(LAST_LINE[b"test2"])
    for i in range(15):
        program = [b"test1", b"test2", b"test2"][i % 3]
        s.send(program)
        at = s.read_until(b"Command is " + program + b"\n", at)
        at = s.read_until(LAST_LINE[program], at)
    out = s.out
    status, svg = s.finish(signal.SIGTERM)
    assert status == -signal.SIGTERM, status
    return out, svg


def every_byte_run(binary):
    """A run whose CMD holds every byte value: one word of all but white
    space (which ends a word), then the white space."""
    word = bytes(b for b in range(256) if b not in WHITE_SPACE)
    _, svg = run_to_end(binary, b"COMMAND x" + word + WHITE_SPACE)
    return svg


def resident_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        return next(int(line.split()[1]) for line in f if line.startswith("VmRSS:"))


def check_memory(binary, failures):
    """Over 400 commands of a session (some 7.5 MB passed through), what
    vuriz-trace holds grows by less than 200 KiB without --svg and 2 MB with
    it: the counts of some 5,000 slices, never the bytes."""
    for svg, bound_kib in ((False, 200), (True, 2048)):
        s = session(binary, b"COMMAND ravov\n", svg)
        at = s.read_until(LAST_LINE[b"test2"])
        for i in range(450):
            if i == 50:
                s.out, at = b"", 0
                before = resident_kib(s.proc.pid)
            program = b"test1" if i % 2 == 0 else b"test2"
            s.send(program)
            at = s.read_until(b"Command is " + program + b"\n", at)
            at = s.read_until(LAST_LINE[program], at)
            s.out, at = s.out[at:], 0
        grown = resident_kib(s.proc.pid) - before
        s.finish(signal.SIGTERM)
        print(f"{'with' if svg else 'without'} --svg: grew {grown} KiB over 400 commands")
        if grown >= bound_kib:
            failures.append(f"{'with' if svg else 'without'} --svg: grew {grown} KiB over 400 commands")


def tag(e):
    return e.tag.replace(NS, "")


def estimated_boxes(root):
    """Each text's box as the picture's font model gives it: characters
    times 0.65 of the font size, from its anchor; one font size high."""
    boxes = []

    def walk(e, size):
        size = float(e.get("font-size", size))
        if tag(e) == "text":
            text = "".join(e.itertext())
            w = len(text) * size * 0.65
            x = float(e.get("x"))
            x -= {"start": 0, "middle": w / 2, "end": w}[e.get("text-anchor", "start")]
            y = float(e.get("y"))
            boxes.append((text, x, y - size * 0.8, w, size * 1.05))
        for c in e:
            walk(c, size)

    walk(root, float(root.get("font-size")))
    return boxes


def overlaps(a, b):
    return a[1] < b[1] + b[3] and b[1] < a[1] + a[3] and a[2] < b[2] + b[4] and b[2] < a[2] + a[4]


def check_labels(name, boxes, width, height, failures):
    """No two label boxes overlap; every box lies inside the picture."""
    boxes = sorted(boxes, key=lambda b: b[1])
    for i, a in enumerate(boxes):
        if a[1] < -0.5 or a[2] < -0.5 or a[1] + a[3] > width + 0.5 or a[2] + a[4] > height + 0.5:
            failures.append(f"{name}: label {a[0]!r} at {a[1:]} lies outside {width}x{height}")
        for b in boxes[i + 1 :]:
            if b[1] >= a[1] + a[3]:
                break
            if overlaps(a, b):
                failures.append(f"{name}: labels {a[0]!r} {a[1:]} and {b[0]!r} {b[1:]} overlap")


def check_svg(name, svg, out, stopped_by, failures):
    """The checks that need no browser; returns the parsed document."""
    try:
        root = ET.fromstring(svg)
    except ET.ParseError as e:
        failures.append(f"{name}: not XML: {e}")
        return None
    width, height = float(root.get("width")), float(root.get("height"))
    check_labels(name, estimated_boxes(root), width, height, failures)

    # Every shape and label below a group with a tooltip (the background alone excepted).
    def walk(e, titled):
        titled = titled or any(tag(c) == "title" for c in e)
        for c in e:
            if tag(c) in ("rect", "line", "text") and not titled and c is not root[0]:
                failures.append(f"{name}: {tag(c)} {c.attrib} has no tooltip")
            walk(c, titled)

    walk(root, False)
    for e in root.iter():
        if tag(e) == "line":
            xs = [float(e.get("x1")), float(e.get("x2"))]
        elif tag(e) == "rect" and e is not root[0]:
            xs = [float(e.get("x")), float(e.get("x")) + float(e.get("width"))]
        else:
            continue
        if min(xs) < -0.5 or max(xs) > width + 0.5:
            failures.append(f"{name}: {tag(e)} {e.attrib} lies outside the width {width}")

    texts = ["".join(t.itertext()) for t in root.iter(NS + "text")]
    starts = len(re.findall(rb"^# \d+ start ", out, re.M))
    exits = len(re.findall(rb"^# \d+ exit ", out, re.M))
    if texts.count("starts") != starts or texts.count("ends") != exits:
        failures.append(f"{name}: {texts.count('starts')} start and {texts.count('ends')} end labels "
                        f"for {starts} starts and {exits} exits")

    # A recharge line comes before, so under, every mark and bar it crosses.
    order = {e: i for i, e in enumerate(root.iter())}
    marks = [e for e in root.iter(NS + "rect") if e.get("fill") in ("#212121", "#2e7d32", "#757575")]
    for g in root.iter(NS + "g"):
        if g.get("class") != "recharge":
            continue
        line = g.find(NS + "line")
        x = float(line.get("x1"))
        for m in marks:
            mx, mw = float(m.get("x")), float(m.get("width"))
            if mx <= x <= mx + mw and order[line] > order[m]:
                failures.append(f"{name}: the recharge line at {x} lies over the mark {m.attrib}")

    # A lane's name is repeated along its life only: never past the last
    # bar of a process that ended (else the picture grows with its lanes
    # times its width).
    bar_end = {}
    for g in root.iter(NS + "g"):
        title = g.find(NS + "title")
        for r in g.findall(NS + "rect"):
            if r.get("class") == "slice" and title is not None:
                lane = title.text.split(": ")[0]
                bar_end[lane] = max(bar_end.get(lane, 0.0), float(r.get("x")) + float(r.get("width")))
    for g in root.iter(NS + "g"):
        title = g.find(NS + "title")
        if title is None or ", ended" not in title.text:
            continue
        lane = title.text.split(": ")[0]
        for t in g.findall(NS + "text"):
            if t.get("class") == "lane-again" and float(t.get("x")) > bar_end.get(lane, 0.0):
                failures.append(f"{name}: the name of {lane} is repeated at {t.get('x')}, after it ended")
                break

    stops = [g for g in root.iter(NS + "g") if g.get("class") == "stop"]
    if stopped_by is None and stops:
        failures.append(f"{name}: a stop mark on a run that ended by itself")
    if stopped_by is not None:
        labels = ["".join(g.itertext()) for g in stops]
        if len(stops) != 1 or f"stopped by {stopped_by}" not in labels[0]:
            failures.append(f"{name}: no mark of the stop by {stopped_by}: {labels}")
        else:
            bar_ends = [float(r.get("x")) + float(r.get("width")) for r in root.iter(NS + "rect")
                        if r.get("class") == "slice"]
            if abs(float(stops[0].find(NS + "line").get("x1")) - max(bar_ends)) > 0.11:
                failures.append(f"{name}: the stop mark is not at the end of the last bar")
    return root


MEASURE = """<script>
const found = [];
for (const svg of document.querySelectorAll('svg')) {
  const frame = svg.getBoundingClientRect();
  const texts = [];
  for (const t of svg.querySelectorAll('text')) {
    const b = t.getBoundingClientRect();
    texts.push([t.textContent, b.left - frame.left, b.top - frame.top, b.width, b.height]);
  }
  found.push({name: svg.id, width: frame.width, height: frame.height, texts: texts});
}
const out = document.createElement('pre');
out.id = 'boxes';
out.textContent = JSON.stringify(found);
document.body.appendChild(out);
</script>"""


def check_in_browser(pictures, failures):
    """Renders every picture in one page of headless Chromium and checks the
    rendered boxes of its labels."""
    page = "<!DOCTYPE html><html><body style='margin:0'>"
    for name, svg in pictures.items():
        page += "<div>" + svg.decode().replace("<svg ", f"<svg id='{name}' ", 1) + "</div>"
    page += MEASURE + "</body></html>"
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, "page.html")
        with open(path, "w") as f:
            f.write(page)
        dom = subprocess.run(
            ["chromium", "--headless", "--no-sandbox", "--disable-gpu", f"--user-data-dir={work}/profile",
             "--dump-dom", "file://" + path],
            capture_output=True, text=True, timeout=120).stdout
    start = dom.find("<pre id=\"boxes\">")
    if start < 0:
        failures.append("chromium measured nothing")
        return
    text = dom[start + len("<pre id=\"boxes\">") : dom.index("</pre>", start)]
    text = text.replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", '"').replace("&amp;", "&")
    for picture in json.loads(text):
        boxes = [tuple(b) for b in picture["texts"] if b[3] > 0]
        if len(boxes) != len(picture["texts"]):
            failures.append(f"{picture['name']}: a label has no rendered width")
        check_labels(picture["name"] + " (rendered)", boxes, picture["width"], picture["height"], failures)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    binary = os.path.abspath(sys.argv[1])
    browser = "--browser" in sys.argv[2:]
    if browser and shutil.which("chromium") is None:
        print("chromium is not installed: the rendered pictures are not checked")
        return SKIPPED

    if "--memory" in sys.argv[2:]:
        failures = []
        check_memory(binary, failures)
        print("\n".join(failures) or "memory checked")
        return 1 if failures else 0

    default_out, default_svg = run_to_end(binary)
    test2_out, test2_svg = run_to_end(binary, b"COMMAND test2\n")
    long_out, long_svg = long_session(binary)
    bytes_svg = every_byte_run(binary)
    runs = {"default": (default_svg, default_out, None), "test2": (test2_svg, test2_out, None),
            "session": (long_svg, long_out, "SIGTERM")}

    failures = []
    for name, (svg, out, stopped_by) in runs.items():
        check_svg(name, svg, out, stopped_by, failures)
    try:
        root = ET.fromstring(bytes_svg)
        tips = "".join("".join(t.itertext()) for t in root.iter(NS + "title"))
        for b in b"\x00\x01\x1b\x7f\x80\xfe\xff":
            if f"\\x{b:02x}" not in tips:
                failures.append(f"every byte: the byte {b:#04x} is not shown as \\x{b:02x}")
    except ET.ParseError as e:
        failures.append(f"every byte: not XML: {e}")
    if browser and not failures:
        check_in_browser({name: svg for name, (svg, _, _) in runs.items()}, failures)

    for f in failures[:40]:
        print(f)
    if failures:
        print(f"{len(failures)} faults")
        return 1
    print("pictures checked: " + ", ".join(runs) + ", every byte" + (", rendered" if browser else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
