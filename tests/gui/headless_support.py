"""What the tests of the run without a window share: the local web server,
the program started with its own folders, the log's blocks, the records,
and a look at the display's windows.

Needs a display and a session bus (scripts/test provides both).
"""

import json
import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def wait_for(what, check, timeout=60.0, interval=0.05):
    """Polls check() until it gives something true; fails after timeout s."""
    end = time.monotonic() + timeout
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(interval)


class TestServer:
    """tests/gui/test_server.py on 127.0.0.1, ended with close()."""

    def __init__(self):
        self.process = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "test_server.py")],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.port = int(self.process.stdout.readline())

    def url(self, path):
        return f"http://127.0.0.1:{self.port}{path}"

    def close(self):
        # The server ends when its input closes.
        self.process.stdin.close()
        self.process.wait(timeout=30)
        self.process.stdout.close()


def free_port():
    """A port of 127.0.0.1 that was free a moment ago: connecting to it is
    refused."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Run:
    """The program with --headless, in a folder of its own: the journal goes
    to its state folder, the settings come from its configuration folder."""

    def __init__(self, program, work, args, env=None):
        self.work = work
        self.journal_folder = os.path.join(work, "state", "tarvelin-protokoll")
        self.stderr_path = os.path.join(work, "stderr.txt")
        command = [program, "--headless"] + list(args)
        # Tests run as root on CI machines; a person never needs the option.
        if os.geteuid() == 0 and "--allow-root" not in command:
            command.append("--allow-root")
        environment = dict(os.environ, XDG_STATE_HOME=os.path.join(work, "state"),
                           XDG_CONFIG_HOME=os.path.join(work, "config"))
        environment.update(env or {})
        with open(self.stderr_path, "w") as err:
            self.process = subprocess.Popen(command, env=environment, stdout=subprocess.PIPE, stderr=err)

    def wait(self, timeout):
        try:
            return self.process.wait(timeout=timeout)
        finally:
            self.process.stdout.close()

    def stderr(self):
        with open(self.stderr_path, encoding="utf-8") as f:
            return f.read()

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(timeout=30)
        if not self.process.stdout.closed:
            self.process.stdout.close()

    def journal_files(self, suffix):
        if not os.path.isdir(self.journal_folder):
            return []
        return sorted(os.path.join(self.journal_folder, n) for n in os.listdir(self.journal_folder)
                      if n.endswith(suffix))


def run_to_end(program, work, args, timeout=60, env=None):
    """Runs the program until it ends; gives (exit code, stdout, stderr)."""
    command = [program] + list(args)
    environment = dict(os.environ, XDG_STATE_HOME=os.path.join(work, "state"),
                       XDG_CONFIG_HOME=os.path.join(work, "config"))
    environment.update(env or {})
    done = subprocess.run(command, env=environment, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=timeout)
    return done.returncode, done.stdout.decode("utf-8", "replace"), done.stderr.decode("utf-8", "replace")


def read_text(path):
    if not os.path.exists(path):
        return ""
    with open(path, encoding="utf-8") as f:
        return f.read()


LOADING = re.compile(r"^[^\t]+\tLade (.*)$")
DOCUMENT = re.compile("^Status/\u00dcberschrift\t\t(.*)$")
ABORT = "\t\t\tAbbruch der Aktion"
END = re.compile(r"^[^\t]+\tEnde der Downloadaktion; Dauer: \d\d:\d\d:\d\d$")


def log_blocks(text):
    """The log's blocks as (address, [titles], aborted); fails on a line
    outside a block, a block without its end line, or a file that ends in
    half a line."""
    assert text == "" or text.endswith("\n"), "the log ends in half a line: " + repr(text[-80:])
    blocks = []
    current = None
    for line in text.splitlines():
        loading = LOADING.match(line)
        if loading:
            assert current is None, "a block without its end line before " + repr(line)
            current = (loading.group(1), [], False)
            continue
        assert current is not None, "a line outside a block: " + repr(line)
        document = DOCUMENT.match(line)
        if document:
            current[1].append(document.group(1))
        elif line == ABORT:
            current = (current[0], current[1], True)
        elif END.match(line):
            blocks.append(current)
            current = None
        else:
            raise AssertionError("an unknown line: " + repr(line))
    assert current is None, "the last block has no end line: " + repr(text[-200:])
    return blocks


def records(path):
    """The JSON Lines file's records, each line a whole object."""
    text = read_text(path)
    assert text == "" or text.endswith("\n"), "the records end in half a line"
    return [json.loads(line) for line in text.splitlines()]


def viewable_windows():
    """The ids of the display's top-level windows that are mapped (and so
    could show on a screen)."""
    tree = subprocess.run(["xwininfo", "-root", "-children"], stdout=subprocess.PIPE, text=True,
                          check=True).stdout
    children = tree.split("children:", 1)[1] if "children:" in tree else ""
    ids = re.findall(r"^\s+(0x[0-9a-f]+)", children, re.MULTILINE)
    viewable = set()
    for window in ids:
        info = subprocess.run(["xwininfo", "-id", window], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              text=True).stdout
        if "Map State: IsViewable" in info:
            viewable.add(window)
    return viewable


class HeldDisplay:
    """A display of its own number in front of the test display: it accepts
    a program's X connections but forwards them only after release(), so
    the program is held in its start (in gtk_init) for as long as the test
    wants. Xvfb of scripts/test accepts its cookie for any number."""

    def __init__(self):
        real = os.environ["DISPLAY"].rsplit(":", 1)[1].split(".")[0]
        self.upstream = "/tmp/.X11-unix/X" + real
        number = 500
        while os.path.exists("/tmp/.X11-unix/X%d" % number) or os.path.exists("/tmp/.X%d-lock" % number):
            number += 1
        self.display = ":%d" % number
        self.path = "/tmp/.X11-unix/X%d" % number
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(self.path)
        self.listener.listen(16)
        self.released = threading.Event()
        self.first_connection = threading.Event()
        self.sockets = [self.listener]
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            self.sockets.append(client)
            self.first_connection.set()
            threading.Thread(target=self._forward, args=(client,), daemon=True).start()

    def _forward(self, client):
        self.released.wait()
        upstream = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sockets.append(upstream)
        try:
            upstream.connect(self.upstream)
        except OSError:
            client.close()
            return
        threading.Thread(target=self._pump, args=(upstream, client), daemon=True).start()
        self._pump(client, upstream)

    @staticmethod
    def _pump(source, target):
        try:
            while True:
                data = source.recv(65536)
                if not data:
                    break
                target.sendall(data)
        except OSError:
            pass
        for s in (source, target):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def release(self):
        self.released.set()

    def close(self):
        self.released.set()
        for s in self.sockets:
            try:
                s.close()
            except OSError:
                pass
        if os.path.exists(self.path):
            os.unlink(self.path)


class Workspace:
    """A private temporary folder, removed at close()."""

    def __init__(self, prefix="tarvelin-headless-"):
        self.path = tempfile.mkdtemp(prefix=prefix)

    def file(self, name, content=None):
        path = os.path.join(self.path, name)
        if content is not None:
            write_atomically(path, content)
        return path

    def close(self):
        shutil.rmtree(self.path, ignore_errors=True)


def write_atomically(path, content):
    """Replaces the file in one step, as an editor saves it: a reader never
    sees half of it."""
    temporary = path + ".new"
    with open(temporary, "w", encoding="utf-8") as f:
        f.write(content)
    os.replace(temporary, path)


def descendants(pid):
    """The programs running below process pid, directly or through others
    (bubblewrap stands between the program and a sandboxed web process), as
    (name, pid, parent pid)."""
    parents = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name) as f:
                stat = f.read()
        except OSError:
            continue
        # The command name is in parentheses and may hold blanks.
        state, parent = stat[stat.rfind(")") + 2:].split()[:2]
        if state != "Z":
            parents[int(name)] = int(parent)
    below, found = {pid}, []
    grew = True
    while grew:
        grew = False
        for child, parent in parents.items():
            if parent in below and child not in below:
                below.add(child)
                grew = True
                try:
                    program = os.readlink("/proc/%d/exe" % child)
                except OSError:
                    # A sandboxed process may hide its executable; its first
                    # argument still names it.
                    try:
                        with open("/proc/%d/cmdline" % child, "rb") as f:
                            program = f.read().split(b"\0")[0].decode("utf-8", "replace")
                    except OSError:
                        continue
                found.append((os.path.basename(program), child, parent))
    return found


def send(run, signal_number):
    run.process.send_signal(signal_number)


SIGTERM = signal.SIGTERM
SIGINT = signal.SIGINT
SIGHUP = signal.SIGHUP
