#!/usr/bin/python3
"""A screen reader user runs a series: the real program, driven only through
the accessibility interface (AT-SPI), by the names the controls announce.

Usage: a11y_test.py PROGRAM. Needs a display and a session bus (scripts/test
provides both) and starts its own web server on 127.0.0.1.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

import pyatspi

from atspi_support import find_all, one, sensitive, text_of, wait_for

HERE = os.path.dirname(os.path.abspath(__file__))


def check_refuses_root(program):
    """As root without --allow-root the program renders nothing: it says why
    and ends before it opens a window."""
    if os.geteuid() != 0:
        print("root refusal: not checked, not running as root")
        return
    done = subprocess.run([program], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=30)
    assert done.returncode == 1, done
    assert "refusing to run as root" in done.stderr and "--allow-root" in done.stderr, done.stderr
    assert done.stdout == "", done.stdout


def main():
    program = sys.argv[1]
    check_refuses_root(program)
    work = tempfile.mkdtemp(prefix="tarvelin-a11y-")
    server = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "test_server.py")],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    app_process = None
    try:
        url = f"http://127.0.0.1:{server.stdout.readline().strip()}/plain"
        config = os.path.join(work, "config")
        os.makedirs(config)
        name = os.path.basename(program)
        with open(os.path.join(config, name.rsplit(".", 1)[0] + ".INI"), "w") as f:
            f.write(f"[TMainForm.Memo1_Lines]\nCount=1\nItem0={url}\n")
        env = dict(os.environ, XDG_CONFIG_HOME=config, GTK_A11Y="atk")
        env.pop("NO_AT_BRIDGE", None)
        # Tests run as root on CI machines; a person never needs the option.
        app_process = subprocess.Popen([program, "--allow-root"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        desktop = pyatspi.Registry.getDesktop(0)
        app = wait_for("the program on the accessibility bus", lambda: next(
            (a for a in desktop if a is not None and a.get_process_id() == app_process.pid), None))
        window = wait_for("the main window", lambda: next(
            (w for w in app if w is not None and w.name == "Tarvelin Protokoll 1.0"), None))

        start = one(window, pyatspi.ROLE_PUSH_BUTTON, "Test starten...")
        cancel = one(window, pyatspi.ROLE_PUSH_BUTTON, "Test abbrechen")
        one(window, pyatspi.ROLE_PUSH_BUTTON, "Protokoll speichern...")
        one(window, pyatspi.ROLE_PUSH_BUTTON, "\u00dcber das Programm...")
        addresses = one(window, pyatspi.ROLE_TEXT, "Webadressen die getestet werden sollen:")
        one(window, pyatspi.ROLE_TEXT, "Testen aller x Minuten:")
        one(window, pyatspi.ROLE_TEXT, "Abbruch nach x Minuten:")
        log = one(window, pyatspi.ROLE_TEXT, "Protokoll")
        one(window, pyatspi.ROLE_FILLER, "Browser")
        assert text_of(addresses).startswith(url), text_of(addresses)
        assert sensitive(start) and not sensitive(cancel)

        start.queryAction().doAction(0)
        wait_for("the end line", lambda: "Ende der Downloadaktion" in text_of(log))
        assert "\tLade " + url in text_of(log), text_of(log)
        assert "Einfache Seite" in text_of(log), text_of(log)
        wait_for("Cancel to be enabled", lambda: sensitive(cancel) and not sensitive(start))

        cancel.queryAction().doAction(0)
        wait_for("Start to be enabled again", lambda: sensitive(start) and not sensitive(cancel))
        print("1 passed, 0 failed")
        return 0
    finally:
        if app_process is not None:
            app_process.terminate()
            app_process.wait(timeout=30)
        server.stdin.close()
        server.terminate()
        server.wait(timeout=30)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
