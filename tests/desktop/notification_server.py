#!/usr/bin/env python3
"""A stand-in for the desktop's notification service, for the tests.

notification_server.py RECORD [ACTION]

Owns org.freedesktop.Notifications on the session bus, appends every Notify call to RECORD
as one JSON line, and, when ACTION is given and the notification offers it, answers with
ActionInvoked(id, ACTION) as a user's click would. Prints "ready" once the name is owned.
"""
import json
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

IFACE = "org.freedesktop.Notifications"


class Server(dbus.service.Object):
    def __init__(self, bus, record, action):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.record = record
        self.action = action
        self.next_id = 1

    @dbus.service.method(IFACE, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout):
        nid = self.next_id
        self.next_id += 1
        entry = {
            "id": nid, "app": str(app), "icon": str(icon), "summary": str(summary),
            "body": str(body), "actions": [str(a) for a in actions],
            "hints": {str(k): str(v) for k, v in hints.items()},
        }
        with open(self.record, "a", encoding="utf-8") as f:
            f.write(json.dumps(entry, ensure_ascii=False) + "\n")
        keys = [str(a) for a in actions[0::2]]
        if self.action and self.action in keys:
            # Sent after the reply, so the client knows the id by then.
            GLib.idle_add(self._invoke, nid)
        return nid

    def _invoke(self, nid):
        self.ActionInvoked(dbus.UInt32(nid), self.action)
        return False

    @dbus.service.method(IFACE, out_signature="as")
    def GetCapabilities(self):
        return ["actions", "body"]

    @dbus.service.method(IFACE, out_signature="ssss")
    def GetServerInformation(self):
        return ["test", "smsdesk", "1", "1.2"]

    @dbus.service.method(IFACE, in_signature="u")
    def CloseNotification(self, nid):
        self.NotificationClosed(nid, dbus.UInt32(3))

    @dbus.service.signal(IFACE, signature="us")
    def ActionInvoked(self, nid, key):
        pass

    @dbus.service.signal(IFACE, signature="uu")
    def NotificationClosed(self, nid, reason):
        pass


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName(IFACE, bus)
    server = Server(bus, sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else "")
    print("ready", flush=True)
    GLib.MainLoop().run()
    del name, server


if __name__ == "__main__":
    main()
