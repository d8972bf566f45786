#!/usr/bin/env python3
"""Checks of the installed and the portable layout and of the .deb, with the real programs.

  check_package.py installed BUILD_DIR   cmake --install into a temporary prefix, a distributor's
                                         files in the package folders, the programs started with
                                         a temporary XDG_DATA_HOME
  check_package.py portable TGZ          the portable archive unpacked and started from there
  check_package.py deb DEB               lintian, the dependencies and what apt would install

The programs talk to the stand-in services (RH_SERVICES_DIR) and show their windows on DISPLAY.
"""
import glob
import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import x11  # noqa: E402

SOURCE = os.environ.get("RH_SOURCE_DIR", os.path.dirname(os.path.dirname(HERE)))
PROGRAMS = ("ripplecast", "heatlist")
# What each program writes into its folder: at start, and when it closes.
AT_START = {"ripplecast": ["tmp"], "heatlist": []}
AT_CLOSE = {"ripplecast": ["config.ini", "kwd.lst"],
            "heatlist": ["gt.dat"] + ["%02d.dat" % n for n in range(1, 9)]}

failures = []


def check(ok, what):
    print(("ok    " if ok else "FAIL  ") + what, flush=True)
    if not ok:
        failures.append(what)
    return ok


def run(args, **kw):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kw)


def services_dir():
    d = os.environ.get("RH_SERVICES_DIR")
    if not d or not os.path.exists(os.path.join(d, "ports.json")):
        sys.exit("stand-in services not running (RH_SERVICES_DIR)")
    return d


def distributor_files(folder, prog, make_profile, title):
    """A distributor's deploy.ini (for the stand-ins) and init.tbx, in folder."""
    svc = services_dir()
    os.makedirs(folder, exist_ok=True)
    deploy = os.path.join(folder, "deploy.ini")
    subprocess.run([sys.executable, os.path.join(SOURCE, "tests/services/make_deploy.py"), svc,
                    deploy, prog], check=True)
    args = [make_profile, "--deploy", deploy, "--program", prog,
            "--out", os.path.join(folder, "init.tbx"), "--aff-type", "1", "--aff-id", "pkg01",
            "--title", title]
    if prog == "ripplecast":
        args += ["--account", "pkg_distributor"]
    r = run(args)
    if r.returncode != 0:
        sys.exit("make-profile failed: " + r.stdout)


def snapshot(root):
    """Every entry under root with its kind, size, time and mode."""
    out = {}
    for top, dirs, files in os.walk(root):
        for name in dirs + files:
            p = os.path.join(top, name)
            st = os.lstat(p)
            out[os.path.relpath(p, root)] = (stat.S_IFMT(st.st_mode), st.st_size, st.st_mtime_ns,
                                             st.st_mode)
    return out


def program_env(scratch, xdg_data_home):
    env = dict(os.environ)
    env["XDG_DATA_HOME"] = xdg_data_home
    env["HOME"] = os.path.join(scratch, "home")
    os.makedirs(env["HOME"], exist_ok=True)
    # A lock of this check's own copies: other tests may run the same programs meanwhile.
    env["XDG_RUNTIME_DIR"] = tempfile.mkdtemp(prefix="runtime-", dir=scratch)
    os.chmod(env["XDG_RUNTIME_DIR"], 0o700)
    env.pop("RH_BROWSER_ENGINE", None)
    env.pop("QT_QPA_PLATFORM", None)  # the real display
    return env


def start_and_close(cmd, env, title, folder, prog, cwd, while_running=None):
    """Starts the program, finds its window by the profile's title, checks the folder at start,
    closes the window as its close box would, and checks what it wrote on closing."""
    proc = subprocess.Popen(cmd, env=env, cwd=cwd, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True)
    try:
        with x11.Display() as d:
            w = d.wait_window(title, proc.pid, seconds=60, alive=lambda: proc.poll() is None)
            if not check(w is not None, "%s shows a window titled %r" % (prog, title)):
                return
            for name in AT_START[prog]:
                check(os.path.exists(os.path.join(folder, name)),
                      "%s made %s in %s" % (prog, name, folder))
            if while_running:
                while_running()
            d.request_close(w)
        try:
            proc.wait(60)
        except subprocess.TimeoutExpired:
            check(False, "%s ends when its window is closed" % prog)
            with x11.Display() as d:
                for w2, t2, p2 in d.windows():
                    if p2 == proc.pid:
                        print("  still shown: %#x %r" % (w2, t2))
            return
        check(proc.returncode == 0, "%s ended with exit code 0 (%s)" % (prog, proc.returncode))
        for name in AT_CLOSE[prog]:
            check(os.path.isfile(os.path.join(folder, name)),
                  "%s wrote %s in %s" % (prog, name, folder))
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        out = proc.stdout.read()
        if failures and out:
            print(out)


def no_display_env():
    env = dict(os.environ)
    for k in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
        env.pop(k, None)
    return env


BUILT_IN_TITLES = {"ripplecast": "ミルテオ　リプルキャスト", "heatlist": "ヒートリスト「フレアボード」"}
A_LIST = {"ripplecast": "kwd.lst", "heatlist": "gt.dat"}


def close_box_and_wait(proc, prog, what):
    """Closes the box the program shows under its built-in title; the program's exit code."""
    with x11.Display() as d:
        w = d.wait_window(BUILT_IN_TITLES[prog], proc.pid, seconds=60,
                          alive=lambda: proc.poll() is None)
        if not check(w is not None, "%s %s: a box" % (prog, what)):
            return None
        d.request_close(w)
    try:
        return proc.wait(60)
    except subprocess.TimeoutExpired:
        check(False, "%s %s: ends once the box is closed" % (prog, what))
        return None


def without_distribution(exe, prog, scratch):
    """An installed copy before a distributor's files are there: the box, exit code 1 and the
    user folder it made left empty. Then a profile that is there but fails: the gate as ever, exit
    code 0 and the list the user had kept as it was."""
    xdg = os.path.join(scratch, "xdg-bare-" + prog)
    folder = os.path.join(xdg, prog)
    proc = subprocess.Popen([exe], env=program_env(scratch, xdg), cwd=scratch,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    try:
        code = close_box_and_wait(proc, prog, "without deploy.ini and init.tbx")
        check(code == 1, "%s without a distributor's files ends with 1 (%s)" % (prog, code))
        check(os.path.isdir(folder) and not os.listdir(folder),
              "%s left the user folder it made empty: %s" %
              (prog, os.listdir(folder) if os.path.isdir(folder) else "no folder"))
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    with open(os.path.join(folder, "init.tbx"), "wb") as f:
        f.write(b"not a profile")
    kept = b'"kept","1"\r\n' if prog == "ripplecast" else b'"kept","line","url"\r\n'
    with open(os.path.join(folder, A_LIST[prog]), "wb") as f:
        f.write(kept)
    proc = subprocess.Popen([exe], env=program_env(scratch, xdg), cwd=scratch,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    try:
        code = close_box_and_wait(proc, prog, "with a profile that fails")
        check(code == 0, "%s with a profile that fails ends with 0 (%s)" % (prog, code))
        with open(os.path.join(folder, A_LIST[prog]), "rb") as f:
            check(f.read() == kept, "%s kept %s as it was" % (prog, A_LIST[prog]))
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


def installed(build_dir):
    scratch = tempfile.mkdtemp(prefix="rh-installed-")
    prefix = os.path.join(scratch, "prefix")
    r = run(["cmake", "--install", build_dir, "--prefix", prefix])
    if not check(r.returncode == 0, "cmake --install --prefix"):
        print(r.stdout)
        return
    apps = sorted(glob.glob(os.path.join(prefix, "share/applications/*.desktop")))
    meta = sorted(glob.glob(os.path.join(prefix, "share/metainfo/*.metainfo.xml")))
    check(len(apps) == 2 and len(meta) == 2, "two desktop entries and two metainfo files")
    r = run(["desktop-file-validate"] + apps)
    check(r.returncode == 0 and not r.stdout.strip(), "desktop-file-validate: " + r.stdout.strip())
    r = run(["appstreamcli", "validate", "--no-net"] + meta)
    check(r.returncode == 0, "appstreamcli validate")
    if r.returncode != 0:
        print(r.stdout)
    # Each entry starts a program of the prefix and names an icon of the theme, in every size.
    for entry in apps:
        keys = dict(line.rstrip("\n").split("=", 1) for line in open(entry, encoding="utf-8")
                    if "=" in line and not line.startswith("#"))
        check(os.access(os.path.join(prefix, "bin", keys["Exec"]), os.X_OK),
              "%s: Exec=%s is installed" % (os.path.basename(entry), keys["Exec"]))
        icons = glob.glob(os.path.join(prefix, "share/icons/hicolor/*/apps/%s.*" % keys["Icon"]))
        check(len(icons) >= 8, "%s: Icon=%s in %d sizes" % (os.path.basename(entry), keys["Icon"],
                                                             len(icons)))
    for page in ("ripplecast", "heatlist", "make-profile"):
        check(os.path.isfile(os.path.join(prefix, "share/man/man1/%s.1.gz" % page)),
              "manual page %s(1)" % page)

    for prog in PROGRAMS:
        exe = os.path.join(prefix, "bin", prog)
        r = run([exe, "--help"], env=no_display_env(), timeout=30)
        check(r.returncode == 0 and ("Usage: " + prog) in r.stdout,
              "%s --help without a display" % prog)
        without_distribution(exe, prog, scratch)
        title = "%s 配布パッケージ試験 %d" % (prog, os.getpid())
        distributor_files(os.path.join(prefix, "share", prog), prog,
                          os.path.join(prefix, "bin", "make-profile"), title)
    before = snapshot(prefix)

    for prog in PROGRAMS:
        exe = os.path.join(prefix, "bin", prog)
        title = "%s 配布パッケージ試験 %d" % (prog, os.getpid())
        xdg = os.path.join(scratch, "xdg-" + prog)
        env = program_env(scratch, xdg)
        folder = os.path.join(xdg, prog)

        def while_running(exe=exe, env=env, prog=prog, folder=folder):
            check(os.path.isdir(folder) and stat.S_IMODE(os.stat(folder).st_mode) == 0o700,
                  "%s made its user folder with mode 0700" % prog)
            r = run([exe, "--help"], env=env, timeout=30)
            check(r.returncode == 0 and ("Usage: " + prog) in r.stdout,
                  "%s --help while a copy runs" % prog)
            r = run([exe], env=env, timeout=60)
            check(r.returncode == 0, "a second %s ends at once" % prog)

        start_and_close([exe], env, title, folder, prog, cwd=scratch, while_running=while_running)
    after = snapshot(prefix)
    changed = sorted(k for k in set(before) | set(after) if before.get(k) != after.get(k))
    check(not changed, "nothing written under the prefix %s" % (changed or ""))

    # The engine module is found from the executable's real folder, here through a link.
    probe = os.environ.get("RH_ENGINE_PROBE")
    if probe:
        shutil.copy(probe, os.path.join(prefix, "bin", "rh-engine-probe"))
        link_dir = os.path.join(scratch, "elsewhere")
        os.makedirs(link_dir)
        os.symlink(os.path.join(prefix, "bin", "rh-engine-probe"), os.path.join(link_dir, "probe"))
        env = program_env(scratch, os.path.join(scratch, "xdg-probe"))
        env["QT_QPA_PLATFORM"] = "offscreen"
        r = run([os.path.join(link_dir, "probe")], env=env, timeout=120)
        modules = glob.glob(os.path.join(prefix, "lib/**/librh_browser_engine.so"), recursive=True)
        loaded = (r.stdout.strip().splitlines() or [""])[-1]
        check(r.returncode == 0 and len(modules) == 1 and
              os.path.realpath(loaded) == os.path.realpath(modules[0]),
              "the installed engine module is loaded: " + loaded)
        if r.returncode != 0:
            print(r.stdout)
    if not failures:
        shutil.rmtree(scratch, ignore_errors=True)


def portable(tgz):
    scratch = tempfile.mkdtemp(prefix="rh-portable-")
    r = run(["tar", "-xzf", tgz, "-C", scratch])
    if not check(r.returncode == 0, "unpacked " + os.path.basename(tgz)):
        return
    tops = os.listdir(scratch)
    if not check(len(tops) == 1, "one top folder in the archive"):
        return
    top = os.path.join(scratch, tops[0])
    xdg = os.path.join(scratch, "xdg")
    for prog in PROGRAMS:
        folder = os.path.join(top, prog)
        names = [prog, "librh_browser_engine.so", "start.sh", "deploy.ini.example"]
        if prog == "ripplecast":
            names.append("libripplecast_history.so")
        for name in names:
            check(os.path.isfile(os.path.join(folder, name)), "%s/%s in the archive" % (prog, name))
        title = "%s 持ち運び版試験 %d" % (prog, os.getpid())
        distributor_files(folder, prog, os.path.join(top, "make-profile"), title)
        env = program_env(scratch, xdg)
        start_and_close([os.path.join(folder, "start.sh")], env, title, folder, prog, cwd=scratch)
    check(not os.path.exists(xdg), "nothing written in XDG_DATA_HOME")
    if not failures:
        shutil.rmtree(scratch, ignore_errors=True)


def deb(path):
    r = run(["lintian", "--fail-on", "error", path])
    lines = [line for line in r.stdout.splitlines() if "root privileges" not in line]
    for line in lines:
        print("lintian: " + line)
    check(r.returncode == 0 and not any(line.startswith("E:") for line in lines),
          "lintian reports no error")
    depends = run(["dpkg-deb", "-f", path, "Depends"]).stdout
    for lib in ("libqt6widgets6", "libqt6webenginewidgets6", "libqt6keychain1", "libcurl4",
                "libxml2", "libssl3", "libsecret-1-0"):
        check(lib in depends, "Depends names %s (dpkg-shlibdeps)" % lib)
    contents = run(["dpkg-deb", "-c", path]).stdout
    for entry in ("./usr/bin/ripplecast", "./usr/bin/heatlist", "./usr/bin/make-profile",
                  "/ripplecast-heatlist/librh_browser_engine.so",
                  "/ripplecast-heatlist/libripplecast_history.so",
                  "./usr/share/ripplecast/",
                  "./usr/share/heatlist/", ".Ripplecast.desktop", ".Heatlist.metainfo.xml",
                  "hicolor/scalable/apps/", "./usr/share/man/man1/ripplecast.1.gz",
                  "./usr/share/doc/ripplecast-heatlist/copyright"):
        check(entry in contents, "the package holds " + entry)
    r = run(["apt-get", "install", "--simulate", "--no-install-recommends", os.path.abspath(path)])
    check(r.returncode == 0 and "Inst ripplecast-heatlist" in r.stdout,
          "apt would install it with its dependencies")
    if r.returncode != 0:
        print(r.stdout)


def main():
    what, arg = sys.argv[1], sys.argv[2]
    {"installed": installed, "portable": portable, "deb": deb}[what](arg)
    print("%d failed" % len(failures) if failures else "all checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
