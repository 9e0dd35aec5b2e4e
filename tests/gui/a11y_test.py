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

import pyatspi

from atspi_support import main_window_of, one, sensitive, start_program, start_test_server, stop_test_server, text_of, wait_for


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
    server, base = start_test_server()
    app_process = None
    try:
        url = base + "/plain"
        app_process = start_program(program, os.path.join(work, "config"), [url])
        window = main_window_of(app_process)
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
        stop_test_server(server)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
