#!/usr/bin/python3
"""A desktop notification service of the tests' own on the session bus.

Owns org.freedesktop.Notifications, answers Notify as a real service would,
and keeps every call. Prints "ready" once the name is its own; ends when its
input closes. A test reads and clicks through a second interface on the
same object:

  org.example.TestNotifications.Calls() -> as
      every Notify so far, one string each: app name, summary, body, the
      "desktop-entry" hint and the action keys, separated by tabs
  org.example.TestNotifications.Click(u id)
      sends ActionInvoked(id, "default"), as a click on the notice does

With --markup it says that it reads the body as markup ("body-markup"), as
most desktop services do.

Run it with /usr/bin/python3: it needs Debian's python3-dbus and python3-gi.
"""

import sys
import threading

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

SERVICE = "org.freedesktop.Notifications"
TEST = "org.example.TestNotifications"


class Notifications(dbus.service.Object):
    def __init__(self, bus, markup):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.calls = []
        self.markup = markup

    @dbus.service.method(SERVICE, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, icon, summary, body, actions, hints, timeout):
        entry = str(hints.get("desktop-entry", ""))
        self.calls.append("\t".join([str(app_name), str(summary), str(body), entry, ",".join(map(str, actions[::2]))]))
        return len(self.calls)

    @dbus.service.method(SERVICE, out_signature="as")
    def GetCapabilities(self):
        return ["actions", "body"] + (["body-markup"] if self.markup else [])

    @dbus.service.method(SERVICE, out_signature="ssss")
    def GetServerInformation(self):
        return ("tests", "tarvelin", "1", "1.2")

    @dbus.service.method(SERVICE, in_signature="u")
    def CloseNotification(self, notification_id):
        self.NotificationClosed(notification_id, 3)

    @dbus.service.signal(SERVICE, signature="us")
    def ActionInvoked(self, notification_id, action_key):
        pass

    @dbus.service.signal(SERVICE, signature="uu")
    def NotificationClosed(self, notification_id, reason):
        pass

    @dbus.service.method(TEST, out_signature="as")
    def Calls(self):
        return self.calls

    @dbus.service.method(TEST, in_signature="u")
    def Click(self, notification_id):
        self.ActionInvoked(notification_id, "default")


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    # Fails at once if another service has the name: a test must not talk
    # to a notification service it did not start.
    name = dbus.service.BusName(SERVICE, bus, do_not_queue=True)
    service = Notifications(bus, "--markup" in sys.argv[1:])
    loop = GLib.MainLoop()
    threading.Thread(target=lambda: (sys.stdin.read(), GLib.idle_add(loop.quit)), daemon=True).start()
    print("ready", flush=True)
    loop.run()
    del service, name


if __name__ == "__main__":
    main()
