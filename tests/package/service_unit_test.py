#!/usr/bin/python3
"""The systemd user unit as a user's service manager reads it: the command
it starts for that user, and the exit codes it does not start again on.

Usage: service_unit_test.py UNIT (the unit of the source tree, or the one
`cmake --install` puts in place). Needs /bin/sh only: the command's shell
words are printed instead of run.
"""

import re
import shlex
import subprocess
import sys
import unittest

UNIT = None


def service_section(path):
    """The keys of [Service], each with the list of its values."""
    keys = {}
    section = None
    with open(path, encoding="utf-8") as f:
        text = f.read().replace("\\\n", " ")
    for line in text.splitlines():
        line = line.strip()
        if not line or line.startswith(("#", ";")):
            continue
        if line.startswith("["):
            section = line
            continue
        if section == "[Service]":
            key, value = line.split("=", 1)
            keys.setdefault(key.strip(), []).append(value.strip())
    return keys


def expand(value, uid, home):
    """What systemd makes of an ExecStart= value for this user: the words
    unquoted, then in each the specifiers replaced (a home with a space
    stays one word) and "$$" made a dollar sign."""
    def specifier(match):
        letter = match.group(1)
        if letter not in "Uh%":
            raise AssertionError("a specifier this test does not know: %" + letter)
        return {"U": str(uid), "h": home, "%": "%"}[letter]
    words = [re.sub(r"%(.)", specifier, word) for word in shlex.split(value)]
    for word in words:
        assert not re.search(r"(?<!\$)\$\{", word), "systemd would put a variable into " + word
    return [word.replace("$$", "$") for word in words]


def started_words(uid, home):
    """The words of the command the unit starts for this user, as its
    shell hands them on."""
    (value,) = service_section(UNIT)["ExecStart"]
    words = expand(value, uid, home)
    if words[0] != "/bin/sh":
        return words
    assert words[1] == "-c" and words[2].startswith("exec "), (
        "the shell must hand over its process (exec) to the command: " + repr(words))
    done = subprocess.run(["/bin/sh", "-c", "printf '%s\\n' " + words[2][len("exec "):]] + words[3:],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env={"HOME": home},
                          check=True)
    assert done.stderr == "", done.stderr
    return done.stdout.splitlines()


def option(words, name):
    return words[words.index(name) + 1]


class ServiceUnitTest(unittest.TestCase):
    def test_each_user_has_a_metrics_port_of_their_own(self):
        # Users of one machine; 1000 is the first one Debian makes.
        uids = [0, 999, 1000, 1001, 1002, 1063, 2000, 30000, 57071, 57072, 59999, 65534, 4294967294]
        ports = {}
        for uid in uids:
            with self.subTest(uid=uid):
                words = started_words(uid, "/home/anna maria")
                self.assertEqual(words[0], "/usr/bin/xvfb-run", words)
                program = next(i for i, w in enumerate(words) if w.endswith("/tarvelin-protokoll")
                               or w == "tarvelin-protokoll")
                self.assertEqual(words[program + 1], "--headless", words)
                self.assertEqual(option(words, "--addresses"),
                                 "/home/anna maria/.config/tarvelin-protokoll/adressen.txt")
                host, port = option(words, "--metrics").rsplit(":", 1)
                self.assertEqual(host, "127.0.0.1")
                self.assertRegex(port, r"^[1-9][0-9]*$")
                # Not a privileged port, and a port at all.
                self.assertTrue(1024 <= int(port) <= 65535, port)
                ports[uid] = int(port)
        # The port the unit always had stays the first user's, so a
        # Prometheus that scrapes it goes on finding it; every other user
        # has another one.
        self.assertEqual(ports[1000], 9464)
        self.assertEqual(ports[1001], 9465)
        self.assertEqual(len(set(ports.values())), len(uids), ports)

    def test_a_wrong_call_or_a_taken_port_is_not_started_again(self):
        service = service_section(UNIT)
        self.assertEqual(service["Restart"], ["on-failure"])
        # The codes of `tarvelin-protokoll --headless --help`: 2 a wrong
        # call, 3 the metrics port taken. Neither goes away by waiting;
        # 1 (no display yet, an address the machine does not have yet) may.
        prevented = " ".join(service.get("RestartPreventExitStatus", [])).split()
        self.assertIn("2", prevented)
        self.assertIn("3", prevented)
        self.assertNotIn("1", prevented)


if __name__ == "__main__":
    UNIT = sys.argv.pop(1)
    unittest.main(verbosity=2)
