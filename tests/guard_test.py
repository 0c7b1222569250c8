#!/usr/bin/env python3
"""The test guard against a system that never ends.

Usage: guard_test.py SOURCE_DIR C_COMPILER CXX_COMPILER

Configures and builds, in a scratch directory, the programs the doc
examples test runs, with VURIZ_ENDLESS_FAULT: a vuriz whose unlink of CMD
removes nothing, so that a run given a command starts it again at every
poll and prints without end. Then:
- runs the doc examples test of that build under ctest with a short
  timeout: it must fail, and afterwards no process of that suite may be
  left and nothing may be left in its TMPDIR;
- runs such a run into a file, under the guard with a small cap: in its
  TMPDIR the guard must stop it at once, naming the cap; elsewhere the
  file must end at the size limit (four caps); and nothing may be left
  behind;
- runs a test that passes and leaves such runs going in sessions of
  their own, one with an empty environment: the guard must have ended
  them by the time it returns.
"""
import os
import signal
import subprocess
import sys
import tempfile
import time

CAP = 16 << 20  # the cap of a file given to the guard here, in bytes on disk
SIZE_LIMIT = 4 * CAP  # the size no file may pass under that cap
TIMEOUT = 15    # the time ctest gives the test, in seconds


def processes_mentioning(text):
    """The pids of live processes whose environment or command line holds text."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            with open("/proc/%s/environ" % entry, "rb") as env, open("/proc/%s/cmdline" % entry, "rb") as line:
                if text.encode() in env.read() + line.read():
                    found.append(int(entry))
        except OSError:
            continue
    return found


def name_of(pid):
    """The command name of process pid, or "" once it is gone."""
    try:
        with open("/proc/%d/comm" % pid) as f:
            return f.read().strip()
    except OSError:
        return ""


def left_behind(scratch, tmp):
    """What the runs left: processes that carry the scratch directory in
    their environment or command line, after some seconds for the last to
    end, and the entries of tmp and files over the cap."""
    deadline = time.monotonic() + 10
    while processes_mentioning(scratch) and time.monotonic() < deadline:
        time.sleep(0.1)
    faults = ["process %d (%s) is still running" % (pid, name_of(pid)) for pid in processes_mentioning(scratch)]
    faults += ["%s was left in TMPDIR" % name for name in os.listdir(tmp)]
    for folder, _, files in os.walk(scratch):
        for name in files:
            path = os.path.join(folder, name)
            if os.path.isfile(path) and os.path.getsize(path) > SIZE_LIMIT:
                faults.append("%s holds %d bytes, over the cap" % (path, os.path.getsize(path)))
    return faults


def build(source, build_dir, c_compiler, cxx_compiler):
    subprocess.run(["cmake", "-S", source, "-B", build_dir, "-DVURIZ_ENDLESS_FAULT=ON", "-DVURIZ_STATIC=OFF",
                    "-DCMAKE_C_COMPILER=" + c_compiler, "-DCMAKE_CXX_COMPILER=" + cxx_compiler],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build_dir, "-j4", "--target", "vuriz", "vuriz-trace", "vuriz-send",
                    "vuriz_test_guard"], check=True, stdout=subprocess.DEVNULL)


def run_suite(build_dir, env):
    """The doc examples test of the scratch build under ctest: its faults."""
    # The test has a TIMEOUT of its own, which --timeout does not shorten: a stop time does.
    stop = time.strftime("%H:%M:%S", time.localtime(time.time() + TIMEOUT))
    r = subprocess.run(["ctest", "--test-dir", build_dir, "-R", "^doc_examples_run_as_shown$", "--stop-time", stop,
                        "--output-on-failure"], env=env, capture_output=True, text=True)
    if r.returncode == 0 or "1 tests failed" not in r.stdout:
        return ["the doc examples test of a vuriz that never ends did not fail under ctest:\n" + r.stdout]
    return []


def run_into_a_file(build_dir, env, folder):
    """A run that never ends written to a file in folder, under the guard:
    its status and what the guard said."""
    line = 'cd "%s" && printf "COMMAND test1\\n" > CMD && "%s" > run.log' % (folder, os.path.join(build_dir, "vuriz"))
    try:
        r = subprocess.run([os.path.join(build_dir, "tests", "vuriz_test_guard"), "sh", "-c", line], env=env,
                           capture_output=True, text=True, timeout=60)
    except subprocess.TimeoutExpired:
        return None, "the guard did not stop a run that passed the cap within 60 s"
    return r.returncode, r.stderr


def run_left_running(build_dir, env, folder):
    """Two runs that never end, left running in folder in sessions of their
    own by a test that passes, one with an empty environment: the guard
    must have ended both when it returns."""
    vuriz = os.path.join(build_dir, "vuriz")
    line = ('cd "%s" && mkdir bare && printf "COMMAND test1\\n" | tee CMD > bare/CMD && '
            '(setsid "%s" > /dev/null &) && cd bare && (env -i setsid "%s" > /dev/null &)' % (folder, vuriz, vuriz))
    r = subprocess.run([os.path.join(build_dir, "tests", "vuriz_test_guard"), "sh", "-c", line], env=env, timeout=60)
    return [] if r.returncode == 0 else ["the guard changed the status of a test that passed: %d" % r.returncode]


def capped_runs(build_dir, env, scratch):
    """The faults of two runs past the cap: one in the test's TMPDIR, which
    the guard must stop at once, naming the cap; one elsewhere, which the
    limit of a file size must end at the limit."""
    faults = []
    status, said = run_into_a_file(build_dir, env, "$TMPDIR")
    if status != 1 or "reached the cap of %d bytes" % CAP not in said:
        faults.append("the guard did not stop a run at the cap: status %s, said %r" % (status, said))
    status, said = run_into_a_file(build_dir, env, scratch)
    size = os.path.getsize(os.path.join(scratch, "run.log"))
    if status != 128 + signal.SIGXFSZ or size != SIZE_LIMIT:
        faults.append("a run outside TMPDIR was not ended at the cap: status %s, %d bytes" % (status, size))
    os.remove(os.path.join(scratch, "run.log"))
    return faults


def main():
    source, c_compiler, cxx_compiler = sys.argv[1:4]
    with tempfile.TemporaryDirectory(prefix="vuriz-guard-") as scratch:
        build_dir, tmp = os.path.join(scratch, "build"), os.path.join(scratch, "tmp")
        os.mkdir(tmp)
        build(source, build_dir, c_compiler, cxx_compiler)
        env = dict(os.environ, TMPDIR=tmp, VURIZ_TEST_FILE_CAP=str(CAP))
        faults = run_suite(build_dir, env)
        faults += left_behind(scratch, tmp)
        faults += capped_runs(build_dir, env, scratch)
        faults += left_behind(scratch, tmp)
        os.mkdir(os.path.join(scratch, "left"))
        faults += run_left_running(build_dir, env, os.path.join(scratch, "left"))
        # The guard ends them itself, before it returns: its watcher may still
        # be cleaning up then, so only the runs are looked for at once.
        faults += ["a run left going is still running (%d)" % pid for pid in processes_mentioning(scratch)
                   if name_of(pid) == "vuriz"]
        faults += left_behind(scratch, tmp)
    for fault in faults:
        print(fault)
    print("%d faults" % len(faults))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
