#!/usr/bin/env python3
"""Writes small valid mod packages as starting points for the package and archive fuzzers:
without them it only ever sees bytes that are not an archive."""
import io
import os
import sys
import zipfile

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
manifest = "name = Lantern\ndescription = Lights the way\nversion = 1.2.0\ngame = IRBO\n"
cases = {
    "deflated.bw": (zipfile.ZIP_DEFLATED, [("orvex_mod.txt", manifest), ("data/a.txt", "hello " * 20)]),
    "stored.bw": (zipfile.ZIP_STORED, [("orvex_mod.txt", manifest), ("icon.png", "\x89PNG\r\n\x1a\n")]),
    "folders.bw": (zipfile.ZIP_DEFLATED, [("mod/", ""), ("mod/orvex_mod.txt", manifest), ("mod/x/y.bin", "z")]),
}
for name, (method, entries) in cases.items():
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", method) as z:
        for entry, text in entries:
            z.writestr(entry, text)
    with open(os.path.join(out, name), "wb") as f:
        f.write(buf.getvalue())
