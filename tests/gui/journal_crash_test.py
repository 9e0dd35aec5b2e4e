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
import subprocess
import sys
import tempfile
import time

import pyatspi

from atspi_support import find_all, wait_for

HERE = os.path.dirname(os.path.abspath(__file__))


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
    server = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "test_server.py")],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    app_process = None
    try:
        base = f"http://127.0.0.1:{server.stdout.readline().strip()}"
        addresses = [base + "/plain", base + "/n/Zweite", base + "/slow?s=60", base + "/n/Vierte"]
        config = os.path.join(work, "config")
        state = os.path.join(work, "state")
        os.makedirs(config)
        name = os.path.basename(program)
        with open(os.path.join(config, name.rsplit(".", 1)[0] + ".INI"), "w") as f:
            f.write(f"[TMainForm.Memo1_Lines]\nCount={len(addresses)}\n")
            f.writelines(f"Item{i}={a}\n" for i, a in enumerate(addresses))
        env = dict(os.environ, XDG_CONFIG_HOME=config, XDG_STATE_HOME=state, GTK_A11Y="atk")
        env.pop("NO_AT_BRIDGE", None)
        app_process = subprocess.Popen([program, "--allow-root"], env=env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        desktop = pyatspi.Registry.getDesktop(0)
        app = wait_for("the program on the accessibility bus", lambda: next(
            (a for a in desktop if a is not None and a.get_process_id() == app_process.pid), None))
        window = wait_for("the main window", lambda: next(
            (w for w in app if w is not None and w.name == "Tarvelin Protokoll 1.0"), None))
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
        server.stdin.close()
        server.terminate()
        server.wait(timeout=30)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
