"""What the tests that drive the real program through AT-SPI share."""

import os
import subprocess
import time

import pyatspi


def wait_for(what, check, timeout=60.0):
    """Polls check() until it gives something true; fails after timeout s.

    A check that raises counts as not yet: the accessibility tree changes
    under us while the program starts.
    """
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        try:
            value = check()
        except Exception:
            value = None
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


def find_all(node, predicate, found=None):
    found = [] if found is None else found
    if predicate(node):
        found.append(node)
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            find_all(child, predicate, found)
    return found


def one(root, role, name):
    matches = find_all(root, lambda n: n.getRole() == role and n.name == name)
    if len(matches) != 1:
        raise AssertionError(f"expected one {role} named {name!r}, found {len(matches)}")
    return matches[0]


def text_of(node):
    t = node.queryText()
    return t.getText(0, t.characterCount)


def sensitive(node):
    return node.getState().contains(pyatspi.STATE_SENSITIVE)


HERE = os.path.dirname(os.path.abspath(__file__))
WINDOW_TITLE = "Tarvelin Protokoll 1.0"


def start_test_server():
    """The local test pages; returns the process and their base address."""
    server = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "test_server.py")],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    return server, f"http://127.0.0.1:{server.stdout.readline().strip()}"


def stop_test_server(server):
    server.stdin.close()
    server.terminate()
    server.wait(timeout=30)


def start_program(program, config, addresses, state=None):
    """Starts the program with a settings folder of its own that lists the
    addresses, visible on the accessibility bus."""
    os.makedirs(config, exist_ok=True)
    name = os.path.basename(program)
    with open(os.path.join(config, name.rsplit(".", 1)[0] + ".INI"), "w") as f:
        f.write(f"[TMainForm.Memo1_Lines]\nCount={len(addresses)}\n")
        f.writelines(f"Item{i}={a}\n" for i, a in enumerate(addresses))
    env = dict(os.environ, XDG_CONFIG_HOME=config, GTK_A11Y="atk")
    if state is not None:
        env["XDG_STATE_HOME"] = state
    env.pop("NO_AT_BRIDGE", None)
    # Tests run as root on CI machines; a person never needs the option.
    return subprocess.Popen([program, "--allow-root"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def main_window_of(process):
    """The program's main window as the accessibility bus shows it."""
    desktop = pyatspi.Registry.getDesktop(0)
    app = wait_for("the program on the accessibility bus", lambda: next(
        (a for a in desktop if a is not None and a.get_process_id() == process.pid), None))
    return wait_for("the main window", lambda: next(
        (w for w in app if w is not None and w.name == WINDOW_TITLE), None))
