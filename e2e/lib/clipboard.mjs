// The desktop clipboard of the test display, read from outside the window with GTK (the page's
// own clipboard reads need a paste gesture the tests cannot make).
import { execFileSync } from "node:child_process";

const READER = `
import sys, gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk, Gdk
clip = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)
if sys.argv[1] == "text":
    text = clip.wait_for_text()
    sys.stdout.write(text if text is not None else "")
else:
    data = clip.wait_for_contents(Gdk.Atom.intern(sys.argv[1], False))
    if data is not None and data.get_length() > 0:
        sys.stdout.buffer.write(data.get_data())
`;

/** The clipboard's text, or "" when it holds none. */
export function clipboardText() {
  return execFileSync("/usr/bin/python3", ["-c", READER, "text"], { encoding: "utf8", timeout: 10_000 });
}

/** The clipboard's content of the given type as bytes (empty when it holds none). */
export function clipboardData(type) {
  return execFileSync("/usr/bin/python3", ["-c", READER, type], { timeout: 10_000 });
}
