#!/usr/bin/env python3
"""The voice SDK as an app developer uses it.

The SDK is installed into a temporary prefix and then moved (it must not depend on where it was
installed); the example app is built out of tree in a clean environment where pkg-config is the
only way to the SDK, installed into a temporary device root with watchctl, and asked through the
SDK's tovik-assistant. Then the allow list and identity cases of the stopwatch agent, played
against the new app, and a third action added to the example and installed over the running app.

    sdk_test.py REPO BUILD_DIR
"""
import glob
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

REPO, BUILD = sys.argv[1], sys.argv[2]
EXAMPLE = os.path.join(REPO, "examples", "voice-clock")
APP_ID = "org.example.voiceclock"
ASSISTANT_ID = "com.vantrel.tovik-assistant"

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)
    return ok


def run(cmd, env=None, cwd=None):
    return subprocess.run(cmd, env=env, cwd=cwd, capture_output=True, text=True)


class Sdk:
    def __init__(self, tmp):
        staged, self.prefix = os.path.join(tmp, "staged"), os.path.join(tmp, "sdk")
        r = run([os.path.join(REPO, "scripts", "install-sdk"), BUILD, staged])
        if not check(r.returncode == 0, "install-sdk: " + r.stderr):
            sys.exit(1)
        os.rename(staged, self.prefix)
        self.tmp = tmp
        self.root = os.path.join(tmp, "root")
        self.pkgconfig = os.path.join(self.prefix, "lib", "pkgconfig")
        self.watchctl = os.path.join(self.prefix, "bin", "watchctl")
        self.assistant = os.path.join(self.prefix, "bin", "tovik-assistant")
        home, xdg = os.path.join(tmp, "home"), os.path.join(tmp, "xdg")
        os.makedirs(home)
        os.makedirs(xdg, mode=0o700)
        # Nothing of the build tree or of the caller's environment leaks in.
        self.env = {"PATH": "/usr/bin:/bin", "HOME": home, "XDG_RUNTIME_DIR": xdg,
                    "WATCH_ROOT": self.root, "PKG_CONFIG_PATH": self.pkgconfig, "TZ": "UTC",
                    "ECORE_NO_SYSTEM_MODULES": "1"}

    def pkg_config(self, *args):
        return run(["pkg-config", *args, "tovik"], env=self.env).stdout.split()

    def make(self, source_dir, target, build_dir):
        os.makedirs(build_dir, exist_ok=True)
        r = run(["make", "-f", os.path.join(source_dir, "Makefile"), target], env=self.env,
                cwd=build_dir)
        check(r.returncode == 0, f"make {target} in {build_dir}: {r.stdout}{r.stderr}")
        return r

    def ask(self, *args, assistant=None):
        """Runs the assistant; returns its exit code, its answer (None if none) and stderr."""
        r = run([assistant or self.assistant, "--app", APP_ID, "--timeout", "10", *args],
                env=self.env)
        try:
            answer = json.loads(r.stdout) if r.stdout.strip() else None
        except json.JSONDecodeError:
            answer = None
        return r.returncode, answer, r.stderr

    def app_pid(self):
        try:
            with open(os.path.join(self.root, "run", "apps", APP_ID + ".pid")) as f:
                return int(f.read().strip())
        except (OSError, ValueError):
            return 0

    def stop_apps(self):
        for pidfile in glob.glob(os.path.join(self.root, "run", "apps", "*.pid")):
            try:
                with open(pidfile) as f:
                    os.kill(int(f.read().strip()), 15)
            except (OSError, ValueError):
                pass


def expect_answer(label, got, want_rc, want):
    """want: the fields of the answer; a dict for "result" or "appContext" is compared with
    that text decoded as JSON."""
    rc, answer, stderr = got
    if not check(rc == want_rc, f"{label}: exit {rc}, want {want_rc} ({answer} {stderr})"):
        return
    if not check(answer is not None, f"{label}: no JSON answer ({stderr})"):
        return
    for key, value in want.items():
        field = answer.get(key)
        if isinstance(value, dict):
            try:
                field = json.loads(field)
            except (TypeError, json.JSONDecodeError):
                pass
        check(field == value, f"{label}: {key} is {field!r}, want {value!r}")


def check_abi(sdk):
    """Every installed library has a SONAME of its major version that links to it, libtovik
    exports only the tovik_* interface, and every program and library finds what it loads."""
    libdir = os.path.join(sdk.prefix, "lib")
    for path in sorted(glob.glob(os.path.join(libdir, "lib*.so.*.*.*"))):
        name = os.path.basename(path)
        dynamic = run(["readelf", "-d", path]).stdout
        soname = re.search(r"\(SONAME\).*\[(.*)\]", dynamic)
        soname = soname.group(1) if soname else ""
        check(re.fullmatch(re.escape(name.split(".so.")[0]) + r"\.so\.\d+", soname) and
              name.startswith(soname + "."), f"{name}: SONAME {soname!r}")
        check(os.path.realpath(os.path.join(libdir, soname)) == path, f"{name}: no {soname} link")
    r = run(["sh", os.path.join(REPO, "libtovik", "tests", "exports_test.sh"),
             os.path.join(libdir, "libtovik.so"), os.path.join(sdk.prefix, "include", "tovik.h")])
    check(r.returncode == 0, "installed libtovik exports: " + r.stdout)
    programs = glob.glob(os.path.join(sdk.prefix, "bin", "*"))
    for path in programs + glob.glob(os.path.join(libdir, "lib*.so.*.*.*")):
        missing = [l for l in run(["ldd", path], env={}).stdout.splitlines() if "not found" in l]
        check(not missing, f"{path} cannot load: {missing}")


def check_headers(sdk):
    """Each installed header compiles on its own with the flags of pkg-config tovik alone: in C
    and C++, except the C++ class headers."""
    include = os.path.join(sdk.prefix, "include")
    cflags = sdk.pkg_config("--cflags")
    for header in sorted(glob.glob(os.path.join(include, "**", "*.h"), recursive=True)):
        name = os.path.relpath(header, include)
        if name.startswith("watch" + os.sep):
            name = os.path.relpath(header, os.path.join(include, "watch"))
        languages = ["c++"] if name.startswith("app_assist") else ["c", "c++"]
        for lang in languages:
            r = subprocess.run(["cc", "-fsyntax-only", "-Wall", "-Werror", "-x", lang, *cflags,
                                "-"], input=f"#include <{name}>\n", env=sdk.env,
                               capture_output=True, text=True)
            check(r.returncode == 0, f"<{name}> alone in {lang}: {r.stderr}")


def check_example(sdk):
    build = os.path.join(sdk.tmp, "build")
    sdk.make(EXAMPLE, "all", build)
    needed = run(["readelf", "-d", os.path.join(build, "voice-clock")]).stdout
    check("[libtovik.so.1]" in needed, "the example does not load libtovik.so.1")
    sdk.make(EXAMPLE, "install", build)
    r = run([sdk.watchctl, "install-manifest",
             os.path.join(sdk.prefix, "share", "tovik", "tovik-assistant.xml"), sdk.prefix],
            env=sdk.env)
    check(r.returncode == 0, "registering the SDK's assistant: " + r.stderr)

    before = time.strftime("%H:%M", time.gmtime())
    got = sdk.ask("--action", "SayTime", "--request-id", "7")
    after = time.strftime("%H:%M", time.gmtime())
    expect_answer("SayTime", got, 0, {"status_code": "ACTION_EXECUTION_SUCCESS", "requestId": 7})
    said = json.loads(got[1]["result"]) if got[1] else {}
    check(said.get("time") in (before, after), f"SayTime said {said}, the time was {before}")
    check(said.get("date") == time.strftime("%Y-%m-%d", time.gmtime()), f"SayTime said {said}")

    # Text that needs escaping in JSON: quotes, a backslash, a newline and a tab, non-ASCII.
    params = {"name": 'Ada "the" Countess', "path": "C:\\tmp\n\tend", "city": "Zürich"}
    args = [a for k, v in params.items() for a in ("--param", f"{k}={v}")]
    cases = [
        ("Echo", ["--action", "Echo", *args], 0,
         {"status_code": "ACTION_EXECUTION_SUCCESS", "result": {"actionId": "Echo", **params}}),
        ("app state", ["--app-state"], 0,
         {"status_code": "ACTION_EXECUTION_SUCCESS", "appContext": {"actionsServed": 2}}),
        ("an action the app does not serve", ["--action", "SayDate"], 1,
         {"status_code": "ACTION_EXECUTION_FAILURE", "result": "",
          "status_msg": "Action Execution callback not registered"}),
    ]
    for label, args, rc, want in cases:
        expect_answer(label, sdk.ask(*args), rc, want)


def check_allow_list(sdk):
    """As for the stopwatch agent: the app knows the assistant by its program, and the allow
    list decides who is served. A copy of the assistant's program is no app."""
    copy_dir = os.path.join(sdk.tmp, "copy")
    os.makedirs(os.path.join(copy_dir, "bin"))
    os.symlink(os.path.join(sdk.prefix, "lib"), os.path.join(copy_dir, "lib"))
    copy = os.path.join(copy_dir, "bin", "tovik-assistant")
    shutil.copy(sdk.assistant, copy)
    allow_dir = os.path.join(sdk.root, "usr", "share", "tovik")
    os.makedirs(allow_dir, exist_ok=True)
    dev = "org.example.devclient"
    refused_id = "only its own program may use"
    not_listed = "on its allow list"
    cases = [
        # allow list, who asks, sender id claimed (None: the assistant's), rc, text on stderr
        (ASSISTANT_ID, copy, None, 2, refused_id),  # a copy lying about who it is
        (ASSISTANT_ID, sdk.assistant, None, 0, ""),  # the honest assistant is still served
        (ASSISTANT_ID, copy, dev, 2, not_listed),
        (dev, copy, dev, 0, ""),  # a developer's client named on the list
        (dev, sdk.assistant, None, 2, not_listed),
    ]
    for allowed, who, sender, want_rc, text in cases:
        with open(os.path.join(allow_dir, "allow_list.dat"), "w") as f:
            f.write(allowed + "\n")
        args = ["--action", "SayTime"] + (["--sender", sender] if sender else [])
        rc, answer, stderr = sdk.ask(*args, assistant=who)
        label = f"allow list {allowed}, {'copy' if who == copy else 'assistant'} as {sender}"
        check(rc == want_rc and text in stderr, f"{label}: exit {rc} ({answer} {stderr})")
    os.remove(os.path.join(allow_dir, "allow_list.dat"))


def check_third_action(sdk):
    """A third action added to a copy of the example and installed while the app runs: the new
    build is the one that answers."""
    source = os.path.join(sdk.tmp, "my-app")
    shutil.copytree(EXAMPLE, source)
    code_path = os.path.join(source, "voice_clock.c")
    with open(code_path) as f:
        code = f.read()
    echo = '    tovik_set_action_execution_cb("Echo", echo, user_data);\n'
    check(echo in code, "the example no longer registers Echo as expected")
    with open(code_path, "w") as f:
        f.write(code.replace(echo, echo + echo.replace('"Echo"', '"Repeat"')))
    old_pid = sdk.app_pid()
    check(old_pid != 0, "the example is not running before the reinstall")
    sdk.make(source, "install", source)
    expect_answer("Repeat", sdk.ask("--action", "Repeat", "--param", "n=3"), 0,
                  {"result": {"actionId": "Repeat", "n": "3"}})
    check(sdk.app_pid() not in (0, old_pid), "the old build still runs")


def main():
    tmp = tempfile.mkdtemp(prefix="tovik-sdk-")
    sdk = None
    try:
        sdk = Sdk(tmp)
        check_abi(sdk)
        check_headers(sdk)
        check_example(sdk)
        check_allow_list(sdk)
        check_third_action(sdk)
    finally:
        if sdk:
            sdk.stop_apps()
        shutil.rmtree(tmp, ignore_errors=True)
    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    print("the SDK builds, installs and serves the example app")
    return 0


if __name__ == "__main__":
    sys.exit(main())
