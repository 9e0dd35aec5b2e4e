#!/usr/bin/python3
"""The run without a window: the real program with --headless against the
local web server, read from the outside as a server's operator sees it (the
log file, the records file, the journal, the exit code, stderr, the
display's windows).

Usage: headless_test.py PROGRAM. Needs a display and a session bus
(scripts/test provides both).
"""

import os
import select
import socket
import subprocess
import sys
import time
import unittest

from headless_support import (SIGHUP, SIGINT, SIGTERM, HeldDisplay, Run, TestServer, Workspace, descendants,
                              log_blocks, read_text, records, run_to_end, send, viewable_windows, wait_for,
                              write_atomically)

PROGRAM = None
PLAIN_TITLE = "Einfache Seite \u00e4\u00f6\u00fc"


def journal_text(run, suffix):
    files = run.journal_files(suffix)
    assert len(files) == 1, files
    return read_text(files[0])


class HeadlessTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = TestServer()

    @classmethod
    def tearDownClass(cls):
        cls.server.close()

    def setUp(self):
        self.work = Workspace()
        self.addCleanup(self.work.close)

    def start(self, args, env=None):
        run = Run(PROGRAM, self.work.path, args, env)
        self.addCleanup(run.stop)
        return run

    def test_passes_write_log_records_and_journal_and_sighup_changes_the_next_pass(self):
        first = [self.server.url("/plain"), self.server.url("/n/Eins")]
        second = [self.server.url("/untitled"), self.server.url("/slow?s=1")]
        addresses = self.work.file("adressen.txt", "# erste Liste\n" + "\n".join(first) + "\n")
        log = self.work.file("protokoll.txt")
        jsonl = self.work.file("messungen.jsonl")
        windows_before = viewable_windows()

        # Two passes one minute apart: the least the interval allows.
        run = self.start(["--addresses", addresses, "--log", log, "--record", jsonl, "--passes", "2",
                          "--interval", "1"])
        wait_for("the first pass's two blocks", lambda: len(log_blocks_so_far(log)) == 2, timeout=60)
        self.assertEqual(viewable_windows(), windows_before, "the run mapped a window")

        write_atomically(addresses, "\n".join(second) + "\n")
        send(run, SIGHUP)
        self.assertEqual(run.wait(timeout=150), 0, run.stderr())

        blocks = log_blocks(read_text(log))
        self.assertEqual([b[0] for b in blocks], first + second)
        self.assertEqual(blocks[0][1], [PLAIN_TITLE])
        self.assertEqual(blocks[2][1], [""], "a page without a title has an empty one")
        self.assertEqual(blocks[3][1], ["Langsam"])
        self.assertFalse(any(b[2] for b in blocks), "no address ran into the abort time")

        measured = records(jsonl)
        self.assertEqual([(r["pass"], r["address"]) for r in measured],
                         [(1, first[0]), (1, first[1]), (2, second[0]), (2, second[1])])
        self.assertEqual(measured[0]["outcome"], "loaded")
        self.assertEqual(blocks[1][1], ["Seite Eins"])
        self.assertGreaterEqual(measured[3]["page_load_ms"], 1000, "the slow page takes a second")

        # The journal holds the same lines and records.
        self.assertEqual(journal_text(run, ".txt"), read_text(log))
        self.assertEqual(journal_text(run, ".jsonl"), read_text(jsonl))
        self.assertIn("Adressliste neu gelesen: 2 Adressen ab Durchgang 2", run.stderr())
        self.assertEqual(viewable_windows(), windows_before)

    def test_between_passes_no_web_process_runs_until_shortly_before_the_next(self):
        addresses = self.work.file("adressen.txt", self.server.url("/plain") + "\n")
        log = self.work.file("protokoll.txt")
        run = self.start(["--addresses", addresses, "--log", log, "--passes", "2", "--interval", "1"])
        # What runs below the program, every fifth of a second, until the
        # second pass's block is written.
        samples = []  # (seconds, blocks written, web processes, network processes)
        twice = []  # (seconds since the start, blocks, the processes) where two web processes ran
        end = time.monotonic() + 150
        while time.monotonic() < end:
            programs = descendants(run.process.pid)
            names = [name for name, _, _ in programs]
            blocks = len(log_blocks_so_far(log))
            web = names.count("WebKitWebProcess")
            samples.append((time.monotonic(), blocks, web, names.count("WebKitNetworkProcess")))
            if web > 1:
                twice.append((round(samples[-1][0] - samples[0][0], 1), blocks, programs))
            if blocks == 2:
                break
            time.sleep(0.2)
        self.assertEqual(run.wait(timeout=60), 0, run.stderr())

        first_block = next(t for t, blocks, _, _ in samples if blocks == 1)
        second_block = next(t for t, blocks, _, _ in samples if blocks == 2)
        self.assertTrue(any(web == 1 for _, blocks, web, _ in samples if blocks == 0), "the first pass had its own")
        # The finished pass's web process goes within a few seconds.
        between = [(t, web, network) for t, blocks, web, network in samples if blocks == 1 and t > first_block + 5]
        # The next pass's view starts its network process a moment before
        # its web process; either is the end of the pause.
        back = next(t for t, web, network in between if web > 0 or network > 0)
        idle = [(web, network) for t, web, network in between if t < back]
        self.assertGreater(len(idle), 100, "no pause of 20 s without a web process between the passes")
        self.assertEqual(set(idle), {(0, 0)}, "no web or network process of ours while nothing is measured")
        # The next pass's comes ten seconds before its tick, so its start
        # lies outside the pass.
        self.assertGreater(second_block - back, 6)
        self.assertLess(second_block - back, 14)
        # Should it fail: when, and which processes (name, pid, parent).
        self.assertEqual(twice, [], "never two web processes at once")

    def test_first_paint_is_timed_in_the_page_drawn_off_the_screen(self):
        late, none = self.server.url("/paint/late"), self.server.url("/paint/none")
        addresses = self.work.file("adressen.txt", late + "\n" + none + "\n")
        jsonl = self.work.file("messungen.jsonl")

        run = self.start(["--addresses", addresses, "--record", jsonl, "--passes", "1"])
        self.assertEqual(run.wait(timeout=60), 0, run.stderr())

        painted, empty = records(jsonl)
        print(f"headless: first paint {painted.get('first_contentful_paint_ms')}, page load {painted['page_load_ms']}")
        self.assertGreaterEqual(painted["first_contentful_paint_ms"], 500, "text drawn 500 ms after the start")
        self.assertLess(painted["first_contentful_paint_ms"], painted["page_load_ms"])
        self.assertNotIn("page_hidden", painted)
        self.assertEqual(empty["outcome"], "loaded")
        self.assertIsNone(empty.get("first_contentful_paint_ms"), "a page with nothing to draw")
        self.assertNotIn("page_hidden", empty)

    def test_pictures_of_failed_loads_go_beside_the_journal_unless_turned_off(self):
        missing, plain = self.server.url("/fehlt"), self.server.url("/plain")
        addresses = self.work.file("adressen.txt", missing + "\n" + plain + "\n")

        run = self.start(["--addresses", addresses, "--passes", "1"])
        self.assertEqual(run.wait(timeout=60), 0, run.stderr())
        (journal,) = run.journal_files(".jsonl")
        failed, loaded = records(journal)
        folder = os.path.basename(journal)[:-len(".jsonl")] + "-bilder"
        self.assertEqual(failed["snapshot"], folder + "/durchgang-1-adresse-1.png")
        self.assertNotIn("snapshot", loaded)
        with open(os.path.join(run.journal_folder, failed["snapshot"]), "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
        self.assertEqual(os.listdir(os.path.join(run.journal_folder, folder)), ["durchgang-1-adresse-1.png"])

        # A run of its own, with a journal folder of its own.
        self.work = Workspace()
        self.addCleanup(self.work.close)
        addresses = self.work.file("adressen.txt", missing + "\n" + plain + "\n")
        run = self.start(["--addresses", addresses, "--passes", "1", "--no-snapshots"])
        self.assertEqual(run.wait(timeout=60), 0, run.stderr())
        (journal,) = run.journal_files(".jsonl")
        self.assertNotIn("snapshot", records(journal)[0])
        self.assertEqual([name for name in os.listdir(run.journal_folder) if name.endswith("-bilder")], [])

    def test_sigterm_and_sigint_end_a_slow_address_at_once_with_its_block_complete(self):
        for signal_number in (SIGTERM, SIGINT):
            with self.subTest(signal=signal_number.name):
                work = Workspace()
                self.addCleanup(work.close)
                slow = self.server.url("/slow?s=30")
                addresses = work.file("adressen.txt", "\n".join([self.server.url("/plain"), slow,
                                                                  self.server.url("/untitled")]))
                log = work.file("protokoll.txt")
                jsonl = work.file("messungen.jsonl")
                run = Run(PROGRAM, work.path, ["--addresses", addresses, "--log", log, "--record", jsonl])
                self.addCleanup(run.stop)
                wait_for("the slow address to begin", lambda: "\tLade " + slow in read_text(log))
                # Let it be well inside the slow load.
                time.sleep(0.5)

                sent = time.monotonic()
                send(run, signal_number)
                code = run.wait(timeout=30)
                took = time.monotonic() - sent

                self.assertEqual(code, 0, run.stderr())
                self.assertLess(took, 2.0)
                blocks = log_blocks(read_text(log))
                self.assertEqual([b[0] for b in blocks], [self.server.url("/plain"), slow])
                self.assertEqual(blocks[1][1:], ([], False))
                self.assertEqual([r["outcome"] for r in records(jsonl)], ["loaded", "cancelled"])
                self.assertEqual(journal_text(run, ".txt"), read_text(log))

    def test_as_the_service_unit_starts_it_under_xvfb_run(self):
        """The unit's command: xvfb-run around the program, which tells
        systemd that it is the main process, so the stop signal reaches
        the program and not the script around it."""
        notify_path = self.work.file("notify")
        manager = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        manager.bind(notify_path)
        manager.settimeout(60)
        self.addCleanup(manager.close)
        slow = self.server.url("/slow?s=30")
        addresses = self.work.file("adressen.txt", self.server.url("/plain") + "\n" + slow + "\n")
        log = self.work.file("protokoll.txt")
        env = dict(os.environ, NOTIFY_SOCKET=notify_path, NO_AT_BRIDGE="1",
                   XDG_STATE_HOME=os.path.join(self.work.path, "state"))
        env.pop("DISPLAY", None)
        command = ["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24 -nolisten tcp", PROGRAM, "--headless",
                   "--addresses", addresses, "--log", log] + (["--allow-root"] if os.geteuid() == 0 else [])
        service = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.addCleanup(lambda: service.poll() is None and (service.kill(), service.wait()))

        # Xvfb, also under the unit's service, says READY=1 of its own.
        fields = {}
        while "MAINPID" not in fields:
            fields = dict(line.split("=", 1) for line in manager.recv(512).decode().splitlines())
        self.assertEqual(fields.get("READY"), "1", fields)
        main_pid = int(fields["MAINPID"])
        self.assertNotEqual(main_pid, service.pid, "xvfb-run is not the service")
        self.assertEqual(os.path.realpath("/proc/%d/exe" % main_pid), os.path.realpath(PROGRAM))

        wait_for("the slow address to begin", lambda: "\tLade " + slow in read_text(log))
        os.kill(main_pid, SIGTERM)  # what systemctl stop does with KillMode=mixed
        self.assertEqual(manager.recv(512).decode(), "STOPPING=1")
        err = service.communicate(timeout=30)[1].decode()
        self.assertEqual(service.returncode, 0, err)
        self.assertEqual([b[0] for b in log_blocks(read_text(log))], [self.server.url("/plain"), slow])

    def test_without_an_address_file_the_list_the_window_saved_is_measured(self):
        # As the window saves it: every line, an empty one included.
        config = os.path.join(self.work.path, "config")
        os.makedirs(config)
        settings = os.path.join(config, os.path.basename(PROGRAM).rsplit(".", 1)[0] + ".INI")
        with open(settings, "w", encoding="utf-8") as f:
            f.write("[TMainForm.Memo1_Lines]\nCount=3\nItem0=%s\nItem1=\nItem2=%s\n"
                    % (self.server.url("/plain"), self.server.url("/untitled")))
        log = self.work.file("protokoll.txt")

        run = self.start(["--log", log, "--passes", "1"])
        self.assertEqual(run.wait(timeout=60), 0, run.stderr())

        self.assertEqual([b[0] for b in log_blocks(read_text(log))],
                         [self.server.url("/plain"), self.server.url("/untitled")])

    def test_bad_input_is_one_line_on_stderr_and_writes_nothing(self):
        good = self.work.file("adressen.txt", self.server.url("/plain") + "\n")
        empty = self.work.file("leer.txt", "# nur ein Kommentar\n\n")
        missing = os.path.join(self.work.path, "fehlt.txt")
        control = self.work.file("steuerzeichen.txt", self.server.url("/plain") + "\n" +
                                 self.server.url("/plain") + "\x1b[2J\n")
        overlong = self.work.file("lang.txt", self.server.url("/plain?") + "x" * 8192 + "\n")
        log = os.path.join(self.work.path, "protokoll.txt")
        jsonl = os.path.join(self.work.path, "messungen.jsonl")
        no_folder = os.path.join(self.work.path, "kein-ordner", "x.txt")
        taken = socket.socket()
        taken.bind(("127.0.0.1", 0))
        taken.listen()
        self.addCleanup(taken.close)
        port = taken.getsockname()[1]
        root = ["--allow-root"] if os.geteuid() == 0 else []
        rows = [
            # name, arguments, exit code, what the line says
            ("unknown option", ["--bogus"], 2, 'unbekannte Option "--bogus"'),
            ("interval no number", ["--addresses", good, "--interval", "f\u00fcnf"], 2,
             '--interval erwartet eine Zahl von Minuten, nicht "f\u00fcnf"'),
            ("address file missing", ["--addresses", missing], 2, 'Adressdatei "%s"' % missing),
            ("address file a folder", ["--addresses", self.work.path], 2, 'Adressdatei "%s"' % self.work.path),
            ("address file without address", ["--addresses", empty], 2, "keine Adresse"),
            ("no list anywhere", [], 2, "keine Adressen"),
            ("log file in no folder", ["--addresses", good, "--log", no_folder], 2, no_folder),
            ("record file in no folder", ["--addresses", good, "--log", log, "--record", no_folder], 2,
             no_folder),
            # A code of its own, which the service unit does not restart
            # on: another program or user holds the port, and waiting
            # does not free it. The line says what to change.
            ("port in use", ["--addresses", good, "--log", log, "--record", jsonl,
                             "--metrics", "127.0.0.1:%d" % port], 3,
             "127.0.0.1:%d l\u00e4sst sich nicht \u00f6ffnen (Address already in use): einen freien Port mit "
             "--metrics angeben" % port),
            # An address the machine does not have (yet: the network may
            # still come up) is no reason to give up for good.
            ("metrics on an address not of this machine", ["--addresses", good, "--metrics", "192.0.2.1:%d" % port],
             1, "192.0.2.1:%d l\u00e4sst sich nicht \u00f6ffnen (Cannot assign requested address)" % port),
            # The HTTP server behind the endpoint has no IPv6: said at once.
            ("metrics on IPv6", ["--addresses", good, "--metrics", "[::1]:%d" % port], 2, "IPv6-Adressen"),
            # The log must name the address the engine loads.
            ("address with a control character", ["--addresses", control], 2,
             'Adressdatei "%s", Zeile 2: Adresse abgelehnt' % control),
            ("address longer than 8 KiB", ["--addresses", overlong], 2,
             'Adressdatei "%s", Zeile 1: Adresse abgelehnt' % overlong),
        ]
        for name, args, expected_code, says in rows:
            with self.subTest(name):
                code, out, err = run_to_end(PROGRAM, self.work.path, ["--headless"] + root + args)
                self.assertEqual(code, expected_code, err)
                lines = err.splitlines()
                self.assertEqual(len(lines), 1, err)
                self.assertTrue(lines[0].startswith("tarvelin-protokoll: "), err)
                self.assertIn(says, lines[0])
                self.assertEqual(out, "")
                for path in (log, jsonl, os.path.join(self.work.path, "state")):
                    self.assertFalse(os.path.exists(path), path + " was written")

        # With or without --headless, --help lists the options.
        for args in (["--headless", "--help"], ["--help"]):
            code, out, err = run_to_end(PROGRAM, self.work.path, args)
            self.assertEqual((code, err), (0, ""), args)
            self.assertIn("--addresses DATEI", out)
        if os.geteuid() == 0:
            code, out, err = run_to_end(PROGRAM, self.work.path, ["--headless", "--addresses", good])
            self.assertEqual(code, 1, err)
            self.assertEqual(len(err.splitlines()), 1, err)
            self.assertTrue(err.startswith("tarvelin-protokoll: l\u00e4uft nicht als root"), err)
            self.assertIn("--allow-root", err)
            self.assertFalse(os.path.exists(os.path.join(self.work.path, "state")))

    def test_the_window_says_in_german_why_it_does_not_open(self):
        """The window's own refusals are one German line, as the run
        without a window words its own."""
        root = ["--allow-root"] if os.geteuid() == 0 else []
        rows = [
            # name, arguments, environment, exit code, what the line says
            ("unknown option", ["--bogus"], {}, 2,
             'unbekannte Option "--bogus" (das Fenster kennt nur --allow-root; --headless --help zeigt die '
             'Optionen ohne Fenster)'),
            ("an option of the run without a window", root + ["--interval", "5"], {}, 2,
             'unbekannte Option "--interval"'),
            # Shown, not obeyed by the terminal.
            ("control characters", ["--a\nb\x1b[2J"], {}, 2, 'unbekannte Option "--a\\nb\\x1B[2J"'),
            ("no display", root, {"DISPLAY": "", "WAYLAND_DISPLAY": ""}, 1, "kein Bildschirm: "),
        ]
        for name, args, env, expected_code, says in rows:
            with self.subTest(name):
                code, out, err = run_to_end(PROGRAM, self.work.path, args, env=env)
                self.assertEqual(code, expected_code, err)
                self.assertEqual(len(err.splitlines()), 1, err)
                self.assertTrue(err.startswith("tarvelin-protokoll: " + says), err)
                self.assertEqual(out, "")

    def test_version_is_one_line_whatever_else_the_line_holds(self):
        """--version names the build's version, with a window, without one
        and beside a report's options, and starts nothing."""
        for args in (["--version"], ["--headless", "--version"], ["--report", "x.pdf", "--version"],
                     ["--bogus", "--version"]):
            with self.subTest(" ".join(args)):
                code, out, err = run_to_end(PROGRAM, self.work.path, args, env={"DISPLAY": ""})
                self.assertEqual(code, 0, err)
                self.assertRegex(out, r"^tarvelin-protokoll \d+\.\d+(\.\d+)?\n$")
                self.assertEqual(err, "")

    def test_a_stop_during_the_start_ends_it_cleanly(self):
        """A service manager may stop the run while it still starts up:
        the signal must not end it with its default action (exit 143).
        The program is held where it opens the display, after it has read
        its addresses and before its main loop runs."""
        slow = self.server.url("/slow?s=30")
        addresses = self.work.file("adressen.txt", slow + "\n")
        display = HeldDisplay()
        self.addCleanup(display.close)
        run = self.start(["--addresses", addresses], env={"DISPLAY": display.display})
        self.assertTrue(display.first_connection.wait(timeout=60), run.stderr())
        send(run, SIGTERM)
        # Long enough for the signal's default action to have ended it.
        time.sleep(0.3)
        display.release()
        self.assertEqual(run.wait(timeout=60), 0, run.stderr())
        self.assertIn("tarvelin-protokoll: Serie beendet, bevor eine Adresse gemessen war\n", run.stderr())
        self.assertEqual(run.journal_files(".txt"), [], "a series that never began has no journal")

    def test_a_log_pipe_whose_reader_went_away_is_one_line_and_the_series_goes_on(self):
        fifo = os.path.join(self.work.path, "protokoll.fifo")
        os.mkfifo(fifo)
        reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        reader_open = [True]

        def close_reader():
            if reader_open[0]:
                os.close(reader)
                reader_open[0] = False
        self.addCleanup(close_reader)
        plain, slow, untitled = self.server.url("/plain"), self.server.url("/slow?s=2"), self.server.url("/untitled")
        addresses = self.work.file("adressen.txt", "\n".join([plain, slow, untitled]) + "\n")
        jsonl = self.work.file("messungen.jsonl")
        run = self.start(["--addresses", addresses, "--log", fifo, "--record", jsonl, "--passes", "1"])

        received = b""
        end = time.monotonic() + 60
        while ("\tLade " + plain).encode() not in received:
            self.assertLess(time.monotonic(), end, "no loading line through the pipe")
            if select.select([reader], [], [], 0.5)[0]:
                received += os.read(reader, 65536)
        # Like `| head -n 1`: the reader has what it wanted and goes.
        close_reader()

        self.assertEqual(run.wait(timeout=90), 0, run.stderr())
        about_the_pipe = [line for line in run.stderr().splitlines() if fifo in line]
        self.assertEqual(len(about_the_pipe), 1, run.stderr())
        self.assertIn("Broken pipe", about_the_pipe[0])
        self.assertEqual([b[0] for b in log_blocks(journal_text(run, ".txt"))], [plain, slow, untitled])
        self.assertEqual([r["outcome"] for r in records(jsonl)], ["loaded"] * 3)
        self.assertIn("tarvelin-protokoll: Serie beendet nach 1 Durchgang\n", run.stderr())





def log_blocks_so_far(path):
    """The complete blocks of a log that may still be growing."""
    text = read_text(path)
    cut = text.rfind("\tEnde der Downloadaktion")
    if cut < 0:
        return []
    return log_blocks(text[:text.index("\n", cut) + 1])


if __name__ == "__main__":
    PROGRAM = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
