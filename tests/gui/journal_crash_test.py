#!/usr/bin/python3
"""The journal survives a crash: the real program runs a series, is killed
with SIGKILL while its third address (a slow page) loads, and its journal
holds the first two addresses' log lines and records complete, and no half
line.

Usage: journal_crash_test.py PROGRAM. Needs a display and a session bus
(scripts/test provides both) and starts its own web server on 127.0.0.1.
"""

import json
import os
import shutil
import signal
import sys
import tempfile

import pyatspi

from atspi_support import find_all, main_window_of, start_program, start_test_server, stop_test_server, wait_for


def read(path):
    with open(path, "rb") as f:
        return f.read()


def processes_with(marker):
    """Processes whose environment holds marker: the program's own and the
    engine's processes it started, which outlive it for a moment."""
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            if marker.encode() in read(f"/proc/{name}/environ"):
                found.append(int(name))
        except OSError:
            pass
    return found


def main():
    program = sys.argv[1]
    work = tempfile.mkdtemp(prefix="tarvelin-crash-")
    server, base = start_test_server()
    app_process = None
    try:
        addresses = [base + "/plain", base + "/n/Zweite", base + "/slow?s=60", base + "/n/Vierte"]
        state = os.path.join(work, "state")
        app_process = start_program(program, os.path.join(work, "config"), addresses, state=state)
        window = main_window_of(app_process)
        start = find_all(window, lambda n: n.getRole() == pyatspi.ROLE_PUSH_BUTTON and n.name == "Test starten...")
        assert len(start) == 1, start
        start[0].queryAction().doAction(0)

        # The journal can be read while the program runs: kill it as soon as
        # the third address's loading line is there, while its page is late.
        journal = os.path.join(state, "tarvelin-protokoll")
        text_files = wait_for("the journal", lambda: [f for f in os.listdir(journal) if f.endswith(".txt")])
        assert len(text_files) == 1, text_files
        text_path = os.path.join(journal, text_files[0])
        wait_for("the third address's loading line",
                 lambda: ("\tLade " + addresses[2] + "\n").encode() in read(text_path))
        app_process.send_signal(signal.SIGKILL)
        assert app_process.wait(timeout=30) == -signal.SIGKILL
        # The engine's processes notice that the program is gone and end.
        try:
            wait_for("the engine's processes to end", lambda: not processes_with(state), timeout=20)
        finally:
            for pid in processes_with(state):
                os.kill(pid, signal.SIGKILL)

        records_path = text_path[:-len(".txt")] + ".jsonl"
        assert sorted(os.listdir(journal)) == sorted([os.path.basename(text_path), os.path.basename(records_path)])
        text = read(text_path).decode("utf-8")
        records = read(records_path).decode("utf-8")
        assert text.endswith("\n") and records.endswith("\n"), (text, records)
        lines = text.split("\n")[:-1]
        ends = [i for i, line in enumerate(lines) if "\tEnde der Downloadaktion; Dauer: " in line]
        assert len(ends) == 2, text
        # Loading line, document line, end line, for each of the first two,
        # then the third's loading line.
        assert len(lines) == 7, text
        assert lines[0].endswith("\tLade " + addresses[0]), text
        assert lines[1] == "Status/\u00dcberschrift\t\tEinfache Seite \u00e4\u00f6\u00fc", text
        assert lines[3].endswith("\tLade " + addresses[1]), text
        assert lines[4] == "Status/\u00dcberschrift\t\tSeite Zweite", text
        assert ends == [2, 5], text
        assert lines[6].endswith("\tLade " + addresses[2]), text

        parsed = [json.loads(line) for line in records.split("\n")[:-1]]
        assert [(r["v"], r["pass"], r["index"], r["address"], r["outcome"]) for r in parsed] == [
            (1, 1, 0, addresses[0], "loaded"), (1, 1, 1, addresses[1], "loaded")], parsed
        assert all(r["failure"] is None and r["http_status"] == 200 for r in parsed), parsed
        print("1 passed, 0 failed")
        return 0
    finally:
        if app_process is not None and app_process.poll() is None:
            app_process.kill()
            app_process.wait(timeout=30)
        stop_test_server(server)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
