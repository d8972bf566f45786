#!/usr/bin/env python3
"""check_demo.py PROGRAM X_WINDOWS: `tools/run-demo.sh PROGRAM` on a machine without a display
(DISPLAY, DBUS_SESSION_BUS_ADDRESS and XDG_RUNTIME_DIR unset), with program folders in a folder
of this check's own (RH_RUN_DIR) and a HOME of its own: the program's window comes up on the
demo's Xvfb, is closed as a window manager closes it, and then the demo has ended with 0, left
no process of its session behind (the bus, the keyring daemon, Xvfb, the stand-ins) and left
HOME as it was: empty."""
import os
import secrets
import subprocess
import sys
import tempfile
import time

SOURCE = os.environ["RH_SOURCE_DIR"]
prog, x_windows = sys.argv[1], sys.argv[2]
mark = "rh-demo-check-" + secrets.token_hex(8)


def marked():
    """Live processes whose environment carries this check's mark: {pid: command line}."""
    out = {}
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/environ" % pid, "rb") as f:
                if ("RH_DEMO_MARK=" + mark).encode() not in f.read().split(b"\0"):
                    continue
            with open("/proc/%s/stat" % pid) as f:
                if f.read().rsplit(")", 1)[1].split()[0] == "Z":
                    continue  # ended, waiting for a parent to reap it
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                out[int(pid)] = f.read().replace(b"\0", b" ").decode(errors="replace").strip()
        except OSError:
            pass
    return out


def wait(cond, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = cond()
        if value:
            return value
        time.sleep(0.1)
    return cond()


def main():
    home = tempfile.mkdtemp(prefix="rh-demo-home-")
    runs = tempfile.mkdtemp(prefix="rh-demo-runs-")
    # TMPDIR: the single-instance lock of this demo's program, with no runtime folder, goes
    # there rather than beside the locks of other programs running meanwhile.
    tmp = tempfile.mkdtemp(prefix="rh-demo-tmp-")
    env = dict(os.environ, HOME=home, RH_RUN_DIR=runs, RH_DEMO_MARK=mark, TMPDIR=tmp)
    for k in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR",
              "XDG_DATA_HOME", "QT_QPA_PLATFORM", "RH_IN_SESSION"):
        env.pop(k, None)
    demo = subprocess.Popen([os.path.join(SOURCE, "tools/run-demo.sh"), prog], env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    failures = []

    def display_of(pid):
        """The program's DISPLAY: the demo's Xvfb chooses its number itself."""
        try:
            with open("/proc/%d/environ" % pid, "rb") as f:
                for item in f.read().split(b"\0"):
                    if item.startswith(b"DISPLAY="):
                        return item[len(b"DISPLAY="):].decode()
        except OSError:
            pass
        return None

    def program_and_display():
        procs = marked()
        pids = [p for p, cmd in procs.items() if cmd.split(" ")[0].endswith("/" + prog)]
        display = display_of(pids[0]) if pids else None
        if not display or not any(cmd.startswith("Xvfb ") for cmd in procs.values()):
            return None
        r = subprocess.run([x_windows, "count", str(pids[0])], env=dict(env, DISPLAY=display),
                           stdout=subprocess.PIPE, text=True)
        return (pids[0], display) if r.stdout.strip() not in ("", "0") else None

    found = wait(program_and_display, 60)
    if not found:
        failures.append("no window of %s on the demo's display" % prog)
    else:
        pid, display = found
        # As the window manager's close button does; again until the program has gone.
        def closed():
            if demo.poll() is not None or pid not in marked():
                return True
            subprocess.run([x_windows, "close", str(pid)], env=dict(env, DISPLAY=display),
                           stdout=subprocess.DEVNULL)
            return False
        wait(closed, 60)
    try:
        out, _ = demo.communicate(timeout=90)
    except subprocess.TimeoutExpired:
        demo.kill()
        out, _ = demo.communicate()
        failures.append("the demo did not end when its window was closed")
    print(out)
    if demo.returncode != 0:
        failures.append("the demo ended with %s" % demo.returncode)
    left = wait(lambda: not marked(), 10) or marked()
    if left is not True and left:
        failures.append("processes left behind: %s" % sorted(left.values()))
    in_home = [os.path.relpath(os.path.join(top, n), home)
               for top, dirs, files in os.walk(home) for n in dirs + files]
    if in_home:
        failures.append("written into HOME: %s" % sorted(in_home))
    for f in failures:
        print("FAIL  " + f)
    subprocess.run(["rm", "-rf", home, runs, tmp])
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
