#!/usr/bin/env python3
"""The page's views in the real launcher, run by hand:

    bench/page_views.py [PROGRAM] [ROUNDS]

Through WebKitWebDriver, with orvex_standin on loopback for releases and the
catalogue (the data of the end-to-end screenshots: a version, two images, saves,
mods): the time from a pointer click on each navigation button to the first frame
in which the view shows its data, on the first visit and on later ones; then,
with 2000 mod folders (manifest and a small icon each) in a profile, the time
from the click on Mods to the first frame showing the rows, next to the time of
the mods_list command alone, and the longest gap between frames from the click
until 2 s after the data shows. The
figures include the driver's click (a few ms). Without a display it runs itself
under xvfb-run with a session bus of its own; the helper programs are taken from
the build folder of PROGRAM unless ORVEX_E2E_* name them."""

import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

import display  # noqa: E402
from launchbench import tools  # noqa: E402

# Per page: the view's heading and texts that show once its data is in.
READY = {
    "Play": ("ORVEX", ["orvex 0.2.9", "ROWAN", "What's new in orvex"]),
    "Profiles": ("Profiles", ["Rowan"]),
    "Versions": ("Versions", ["Orvex v0.2.9", "orvex 0.2.9"]),
    "Mods": ("Mods", ["Brighter Nights", "Shiny"]),
    "Settings": ("Settings", ["Kelvari White"]),
}

# Arms a probe: at the click on a navigation button, follow every animation frame
# until the view's heading and texts are in the document; note the click's time,
# that frame's time, and the longest gap between frames until then.
ARM = """
const [heading, texts] = arguments;
const m = window.__bench = {};
const ready = () => {
  const main = document.querySelector('main');
  const h = main && main.querySelector('h1');
  return h && h.textContent === heading && texts.every((t) => main.textContent.includes(t));
};
document.querySelector('nav[aria-label="Pages"]').addEventListener('click', () => {
  m.click = performance.now();
  let last = m.click;
  m.gap = 0;
  // Frames go on being watched for 2 s after the data shows: a later answer
  // (the list asked again) may still cost a long frame.
  const frame = (now) => {
    if (m.shown === undefined) m.gap = Math.max(m.gap, now - last);
    else m.after = Math.max(m.after, now - last);
    last = now;
    if (m.shown === undefined && ready()) { m.shown = performance.now(); m.after = 0; }
    if (m.shown === undefined || now - m.shown < 2000) requestAnimationFrame(frame);
    else m.done = true;
  };
  requestAnimationFrame(frame);
}, {capture: true, once: true});
"""


def visit(user, page, ready=READY):
    from harness import wait_for
    heading, texts = ready[page]
    user.app.js(ARM, heading, texts)
    user.click(user.find("button", page, within=user.find("navigation", "Pages")))
    m = wait_for(lambda: (lambda m: m if m.get("done") else None)(user.app.js("return window.__bench")), 60,
                 f"the {page} view's data")
    return m["shown"] - m["click"], max(m["gap"], m["after"])


def views(binary, rounds):
    from cases_page import furnish, furnish_running, launched
    firsts, laters, gaps = {}, {p: [] for p in READY}, {p: [] for p in READY}
    with launched(binary, furnish) as (user, folders, _):
        furnish_running(user, folders)
        user.session.set_window_size(1280, 800)
        time.sleep(8)  # the start's own work (update check, housekeeping) is over
        order = ["Profiles", "Versions", "Mods", "Settings", "Play"]
        for r in range(rounds):
            for page in order:
                ms, gap = visit(user, page)
                gaps[page].append(gap)
                if r == 0:
                    firsts[page] = ms
                else:
                    laters[page].append(ms)
    print("click on the navigation button -> the view shows its data (ms), 1280 x 800")
    for page in READY:
        later = laters[page]
        more = f"   later visits: median {statistics.median(later):6.1f}  max {max(later):6.1f}" if later else ""
        print(f"  {page:9s} first visit {firsts[page]:6.1f}{more}   longest frame gap max {max(gaps[page]):6.1f}")


def many_mods(binary, rounds):
    from cases_page import launched, profile_dir, write_mod
    from harness import wait_for

    def prepare(folders):
        mods = os.path.join(profile_dir(folders, "Black"), "mods")
        for i in range(2000):
            write_mod(os.path.join(mods, f"Mod {i:04d}"), f"Mod {i:04d}", icon_seed=i)

    ready = {"Mods": ("Mods", ["2000 mods", "Mod 0000"]), "Versions": ("Versions", [])}
    shown, gaps, listing = [], [], []
    with launched(binary, prepare) as (user, folders, _):
        user.session.set_window_size(1280, 800)
        time.sleep(8)
        for _ in range(rounds):
            started = time.monotonic()
            user.app.ipc_ok("mods_list", {"profile": "Black"})
            listing.append((time.monotonic() - started) * 1000)
            ms, gap = visit(user, "Mods", ready)
            shown.append(ms)
            gaps.append(gap)
            rows = user.app.js("return document.querySelectorAll('.mods-installed li:not(.spacer)').length")
            visit(user, "Versions", ready)
    print("2000 mods with icons: click on Mods -> first frame with the rows (ms)")
    print(f"  first visit {shown[0]:6.1f}   later visits median {statistics.median(shown[1:] or shown):6.1f}"
          f"   longest frame gap median {statistics.median(gaps):6.1f} max {max(gaps):6.1f}")
    print(f"  mods_list alone (through the page's channel) median {statistics.median(listing):6.1f};"
          f" rows in the document: {rows}")


def main():
    binary, rounds = display.arguments(__file__, "2560x1600x24")
    tools(binary)
    views(binary, rounds)
    many_mods(binary, rounds)
    return 0


if __name__ == "__main__":
    sys.exit(main())
