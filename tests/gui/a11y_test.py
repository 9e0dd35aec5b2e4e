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

from atspi_support import find_all, main_window_of, one, sensitive, start_program, start_test_server, stop_test_server, text_of, wait_for


def check_refuses_root(program):
    """As root without --allow-root the program renders nothing: it says why
    and ends before it opens a window."""
    if os.geteuid() != 0:
        print("root refusal: not checked, not running as root")
        return
    done = subprocess.run([program], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=30)
    assert done.returncode == 1, done
    assert "läuft nicht als root" in done.stderr and "--allow-root" in done.stderr, done.stderr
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
        # Every control of the window, on every page: a screen reader
        # reaches only what is in this tree, by these names.
        controls = [
            (pyatspi.ROLE_PUSH_BUTTON, "Test starten..."),
            (pyatspi.ROLE_PUSH_BUTTON, "Test abbrechen"),
            (pyatspi.ROLE_PUSH_BUTTON, "Protokoll speichern..."),
            (pyatspi.ROLE_PUSH_BUTTON, "\u00dcber das Programm..."),
            (pyatspi.ROLE_TEXT, "Webadressen die getestet werden sollen:"),
            (pyatspi.ROLE_TEXT, "Testen aller x Minuten:"),
            (pyatspi.ROLE_TEXT, "Abbruch nach x Minuten:"),
            (pyatspi.ROLE_CHECK_BOX, "Bei Ausfall benachrichtigen"),
            (pyatspi.ROLE_COMBO_BOX, "Zeitraum"),
            (pyatspi.ROLE_PUSH_BUTTON, "Messwerte \u00f6ffnen..."),
            (pyatspi.ROLE_PUSH_BUTTON, "Bericht speichern..."),
            (pyatspi.ROLE_PAGE_TAB, "Protokoll"),
            (pyatspi.ROLE_PAGE_TAB, "Statistik"),
            (pyatspi.ROLE_PAGE_TAB, "Verlauf"),
            (pyatspi.ROLE_TEXT, "Protokoll"),
            (pyatspi.ROLE_PUSH_BUTTON, "Zur\u00fccksetzen"),
            (pyatspi.ROLE_TABLE, "Statistik"),
            (pyatspi.ROLE_PUSH_BUTTON, "24 Stunden"),
            (pyatspi.ROLE_PUSH_BUTTON, "7 Tage"),
            (pyatspi.ROLE_PUSH_BUTTON, "30 Tage"),
            (pyatspi.ROLE_PUSH_BUTTON, "alles"),
            (pyatspi.ROLE_PUSH_BUTTON, "Jetzt"),
            (pyatspi.ROLE_COMBO_BOX, "Messgr\u00f6\u00dfe"),
            (pyatspi.ROLE_CHECK_BOX, "Legende"),
            (pyatspi.ROLE_PUSH_BUTTON, "Diagramm speichern..."),
            (pyatspi.ROLE_DRAWING_AREA, "Verlauf"),
            (pyatspi.ROLE_SPLIT_PANE, ""),
            (pyatspi.ROLE_FILLER, "Browser"),
            (pyatspi.ROLE_STATUS_BAR, "Status"),
        ]
        missing = []
        for role, name in controls:
            try:
                one(window, role, name)
            except AssertionError as e:
                named = find_all(window, lambda n, name=name: n.name == name)
                missing.append(f"{e}; by that name: {[n.getRoleName() for n in named][:8]}")
        assert not missing, "\n".join(missing)
        start = one(window, pyatspi.ROLE_PUSH_BUTTON, "Test starten...")
        cancel = one(window, pyatspi.ROLE_PUSH_BUTTON, "Test abbrechen")
        addresses = one(window, pyatspi.ROLE_TEXT, "Webadressen die getestet werden sollen:")
        log = one(window, pyatspi.ROLE_TEXT, "Protokoll")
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
