#!/usr/bin/env python3
"""start RUN_DIR / stop RUN_DIR: runs server.py in the background for a test run.
running RUN_DIR: exit status 0 when it is up there from the current sources."""
import hashlib
import json
import os
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def _source_stamp():
    # What the running server was started from: a change to any route or fixture restarts it.
    h = hashlib.sha256()
    for root, dirs, files in os.walk(HERE):
        dirs[:] = sorted(d for d in dirs if d != "__pycache__")
        for name in sorted(files):
            path = os.path.join(root, name)
            h.update(os.path.relpath(path, HERE).encode())
            with open(path, "rb") as f:
                h.update(hashlib.sha256(f.read()).digest())
    return h.hexdigest()


def _running(run_dir, stamp):
    try:
        pid = int(open(os.path.join(run_dir, "server.pid")).read())
        same = open(os.path.join(run_dir, "server.stamp")).read() == stamp
        os.kill(pid, 0)
    except (OSError, ValueError):
        return False
    return same and os.path.exists(os.path.join(run_dir, "ports.json"))


def start(run_dir):
    # Kept when already up from the same sources, so that a repeated start (ctest --repeat)
    # does not pull the services away from tests that are running.
    stamp = _source_stamp()
    if _running(run_dir, stamp):
        print("stand-in services already up")
        return 0
    stop(run_dir)
    os.makedirs(run_dir, exist_ok=True)
    with open(os.path.join(run_dir, "server.stamp"), "w") as f:
        f.write(stamp)
    ports = os.path.join(run_dir, "ports.json")
    if os.path.exists(ports):
        os.remove(ports)
    log = open(os.path.join(run_dir, "server.err"), "w")
    proc = subprocess.Popen([sys.executable, os.path.join(HERE, "server.py"), run_dir],
                            stdout=log, stderr=log, stdin=subprocess.DEVNULL,
                            start_new_session=True)
    with open(os.path.join(run_dir, "server.pid"), "w") as f:
        f.write(str(proc.pid))
    deadline = time.time() + 60
    while time.time() < deadline:
        if os.path.exists(ports):
            print("stand-in services up:", ", ".join(sorted(json.load(open(ports))["services"])))
            return 0
        if proc.poll() is not None:
            print(open(os.path.join(run_dir, "server.err")).read())
            return 1
        time.sleep(0.1)
    print("stand-in services did not start")
    return 1


def stop(run_dir):
    pidfile = os.path.join(run_dir, "server.pid")
    if os.path.exists(pidfile):
        try:
            os.killpg(int(open(pidfile).read()), signal.SIGTERM)
        except (ProcessLookupError, ValueError, PermissionError):
            pass
        os.remove(pidfile)
    return 0


def running(run_dir):
    return 0 if _running(run_dir, _source_stamp()) else 1


if __name__ == "__main__":
    sys.exit({"start": start, "stop": stop, "running": running}[sys.argv[1]](sys.argv[2]))
