#!/usr/bin/env python3
"""Checks what installing the launcher lays down.

    check_install.py install BUILD   cmake --install into a temporary prefix
    check_install.py package BUILD   cpack's Debian package, listed with dpkg-deb -c
                                     and checked by lintian

Both must give exactly the files below (under the prefix, or under /usr in the
package), with the program executable. lintian must find nothing to warn about.
The package's maintainer is the one who signs its changelog and is its copyright
file's contact, at an address in the project's own name."""

import gzip
import os
import shutil
import subprocess
import sys
import tempfile

EXPECTED = sorted([
    "bin/orvex-launcher",
    "share/applications/orvex-launcher.desktop",
    "share/doc/orvex-launcher/changelog.gz",
    "share/doc/orvex-launcher/copyright",
    "share/icons/hicolor/128x128/apps/orvex-launcher.png",
    "share/icons/hicolor/256x256/apps/orvex-launcher.png",
    "share/icons/hicolor/32x32/apps/orvex-launcher.png",
    "share/man/man1/orvex-launcher.1.gz",
])


def fail(message):
    print(f"FAIL: {message}", file=sys.stderr)
    sys.exit(1)


def run(*args, cwd=None):
    done = subprocess.run(args, capture_output=True, text=True, cwd=cwd)
    if done.returncode != 0:
        fail(f"{' '.join(args)} ended with {done.returncode}:\n{done.stdout[-3000:]}\n{done.stderr[-3000:]}")
    return done.stdout


def compare(got, what):
    if got != EXPECTED:
        missing = sorted(set(EXPECTED) - set(got))
        extra = sorted(set(got) - set(EXPECTED))
        fail(f"{what}: missing {missing}, not expected {extra}")


def check_install(build, temp):
    prefix = os.path.join(temp, "prefix")
    run("cmake", "--install", build, "--prefix", prefix)
    got = sorted(os.path.relpath(os.path.join(d, f), prefix) for d, _, files in os.walk(prefix) for f in files)
    compare(got, "cmake --install")
    if not os.access(os.path.join(prefix, "bin/orvex-launcher"), os.X_OK):
        fail("the installed program is not executable")
    with open(os.path.join(prefix, "share/applications/orvex-launcher.desktop")) as f:
        entry = f.read()
    for line in ("Exec=orvex-launcher %u", "Icon=orvex-launcher", "MimeType=x-scheme-handler/orvex;",
                 "Keywords=game;launcher;mods;profiles;"):
        if line not in entry.splitlines():
            fail(f"the desktop entry lacks {line!r}")


def check_package(build, temp):
    run("cpack", "-G", "DEB", "-B", temp, cwd=build)
    packages = [f for f in os.listdir(temp) if f.endswith(".deb")]
    if len(packages) != 1:
        fail(f"cpack made {packages}")
    deb = os.path.join(temp, packages[0])
    listing = run("dpkg-deb", "-c", deb)
    got = []
    for line in listing.splitlines():
        mode, path = line.split()[0], line.split()[-1]
        if mode.startswith("d"):
            continue
        if not path.startswith("./usr/"):
            fail(f"the package installs {path} outside /usr")
        got.append(path[len("./usr/"):])
        if path.endswith("/bin/orvex-launcher") and mode != "-rwxr-xr-x":
            fail(f"the program's mode in the package is {mode}")
    compare(sorted(got), "dpkg-deb -c")
    depends = run("dpkg-deb", "-f", deb, "Depends")
    # The shared libraries, and the desktop opener that "Open folder" starts.
    for lib in ("libwebkit2gtk-4.1-0", "libgtk-3-0", "libsodium23", "libc6", "xdg-utils"):
        if lib not in depends:
            fail(f"the package's dependencies lack {lib}: {depends.strip()}")
    check_contact(deb, temp)
    # Errors and warnings fail; lintian's informational tags do not.
    report = subprocess.run(["lintian", "--fail-on", "error,warning", "--tag-display-limit", "0", deb],
                            capture_output=True, text=True)
    if report.returncode != 0:
        fail(f"lintian reports:\n{report.stdout}{report.stderr}")


def check_contact(deb, temp):
    maintainer = run("dpkg-deb", "-f", deb, "Maintainer").strip()
    unpacked = os.path.join(temp, "unpacked")
    run("dpkg-deb", "-x", deb, unpacked)
    docs = os.path.join(unpacked, "usr/share/doc/orvex-launcher")
    with gzip.open(os.path.join(docs, "changelog.gz"), "rt") as f:
        signed = [line[len(" -- "):].split(">")[0] + ">" for line in f if line.startswith(" -- ")]
    with open(os.path.join(docs, "copyright")) as f:
        contact = [line.split(":", 1)[1].strip() for line in f if line.startswith("Upstream-Contact:")]
    if signed != [maintainer] or contact != [maintainer]:
        fail(f"the maintainer {maintainer!r}, the changelog's signature {signed} and the copyright's contact "
             f"{contact} differ")
    domain = maintainer.rpartition("@")[2].rstrip(">").split(".")
    if not any(label.startswith("orvex") for label in domain):
        fail(f"the maintainer's address {maintainer!r} is not in the project's name")


def main():
    mode, build = sys.argv[1], os.path.abspath(sys.argv[2])
    temp = tempfile.mkdtemp(prefix="orvex-install-")
    try:
        {"install": check_install, "package": check_package}[mode](build, temp)
    finally:
        shutil.rmtree(temp, ignore_errors=True)
    print(f"PASS {mode}")


if __name__ == "__main__":
    main()
