#!/usr/bin/env python3
"""Every launcher library links only what its own sources include.

For each add_library(orvex_<x> STATIC ...) in libs/, src/ and config/, each
orvex_<y> it links must have a header of y's folder included by x's own sources
(tests, fuzz targets and tools are left out: their targets link on their own). A
link that nothing includes still builds, but it shows a dependency the layers do
not have, and every change in y relinks and retests x.
"""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1])
# Where a library's headers are, when that is not a folder of its own name.
headers_of = {"base": "orvex/", "version": "orvex/version.hpp"}
not_the_library = {"tests", "fuzz", "tools"}


def includes(folder):
    found = set()
    for f in folder.rglob("*"):
        if f.suffix in (".cpp", ".hpp") and not not_the_library & set(f.relative_to(folder).parts):
            found.update(re.findall(r'^\s*#\s*include\s+"([^"]+)"', f.read_text(), re.M))
    return found


faults = []
for cmake in sorted([*root.glob("libs/*/CMakeLists.txt"), *root.glob("src/*/CMakeLists.txt"),
                     root / "config/CMakeLists.txt"]):
    text = re.sub(r"#.*", "", cmake.read_text())
    libraries = set(re.findall(r"add_library\((orvex_\w+)\s+STATIC", text))
    seen = includes(cmake.parent)
    for target, links in re.findall(r"target_link_libraries\((orvex_\w+)([^)]*)\)", text):
        if target not in libraries:
            continue
        for dep in re.findall(r"\borvex_(\w+)", links):
            prefix = headers_of.get(dep, dep + "/")
            if not any(i.startswith(prefix) for i in seen):
                faults.append(f"{cmake.relative_to(root)}: {target} links orvex_{dep}, and nothing in it includes {prefix}")
print("\n".join(faults) or "every library includes what it links")
sys.exit(1 if faults else 0)
