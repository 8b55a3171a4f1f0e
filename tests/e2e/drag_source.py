#!/usr/bin/env python3
"""A small window of another program that offers files for a drag with the pointer.

    drag_source.py X Y PATH...

Shows itself at X, Y, prints "ready" once it is on screen, offers the paths as
file URIs to whatever the pointer drags them onto, and ends when its standard
input closes. Needs the GTK bindings of the system's python."""

import os
import sys
import threading
import urllib.parse

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

x, y = int(sys.argv[1]), int(sys.argv[2])
uris = ["file://" + urllib.parse.quote(os.path.abspath(p)) for p in sys.argv[3:]]

window = Gtk.Window(title="drag source")
window.set_default_size(60, 30)
window.move(x, y)
box = Gtk.EventBox()
box.add(Gtk.Label(label="files"))
window.add(box)
box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [Gtk.TargetEntry.new("text/uri-list", 0, 0)], Gdk.DragAction.COPY)
box.connect("drag-data-get", lambda w, ctx, sel, info, t: sel.set_uris(uris))


def shown(*_):
    # Mapped: the window is on screen and takes the pointer.
    print("ready", flush=True)
    return False


window.connect("map-event", shown)
window.show_all()


def wait_for_eof():
    sys.stdin.read()
    GLib.idle_add(Gtk.main_quit)


threading.Thread(target=wait_for_eof, daemon=True).start()
Gtk.main()
