#!/usr/bin/env python3
"""check_run_target.py BUILD_DIR PROGRAM: what `./run.sh PROGRAM` builds (the target
run-PROGRAM) holds the program and the modules it loads, and nothing of the tests, the
benchmarks or the screenshot tool."""
import os
import subprocess
import sys

build, prog = sys.argv[1], sys.argv[2]
source = os.path.realpath(os.environ.get("RH_SOURCE_DIR", "."))
inputs = subprocess.run(["ninja", "-C", build, "-t", "inputs", "run-" + prog], check=True,
                        stdout=subprocess.PIPE, text=True).stdout.split()
ours = [os.path.relpath(os.path.realpath(p if os.path.isabs(p) else os.path.join(build, p)),
                        source) for p in inputs]
wanted = ["src/%s/main.cpp" % prog, "src/gui/browser/browser_engine.cpp",
          "tools/make-profile/main.cpp"]
if prog == "ripplecast":
    wanted.append("src/ripplecast/history/history_module.cpp")
failures = ["missing " + w for w in wanted if w not in ours]
failures += ["not needed: " + p for p in ours
             if p.startswith(("tests/", "tools/bench/", "tools/screenshots/"))]
for f in failures:
    print("FAIL  run-%s: %s" % (prog, f))
print("%d sources, %s" % (len(ours), "failed" if failures else "all checks passed"))
sys.exit(1 if failures else 0)
