"""What the tests that drive the real program through AT-SPI share."""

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
