"""Times the Versions and Mods views in the real launcher and takes screenshots.

The launcher must be built with the view preview as its page (the preview feeds
the views from an in-page stand-in, so the figures are the page's own work):

  cd page && npx vite build --config bench/preview/vite.config.ts --outDir ../build/preview-dist
  cmake -S .. -B ../build -DORVEX_PAGE_DIST=$PWD/../build/preview-dist && ninja -C ../build orvex-launcher
  xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \
      python3 bench/launcher_bench.py ../build/src/main/orvex-launcher /tmp/shots

Configure with -DORVEX_PAGE_DIST= afterwards to embed the real page again.
"""

import base64
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "e2e"))
from harness import DataFolders, Launcher, wait_for  # noqa: E402

RUNS = int(os.environ.get("RUNS", "5"))


def go(app, query):
    app.session.client.request("POST", app.session._path("/url"), {"url": f"app://localhost/index.html?{query}"})
    wait_for(lambda: app.js("return document.readyState === 'complete' && !!window.__bench"), 30, "the preview")


def call(app, script, *args):
    return app.session.execute_async(
        "const done = arguments[arguments.length - 1];"
        f"Promise.resolve(({script})(...Array.from(arguments).slice(0, -1))).then(done, (e) => done({{error: String(e)}}));",
        *args)


def size(app, width, height):
    app.session.client.request("POST", app.session._path("/window/rect"), {"width": width, "height": height})


def shot(app, path):
    app.js("return document.fonts.ready.then(() => true)")
    data = app.session.client.request("GET", app.session._path("/screenshot"))
    with open(path, "wb") as f:
        f.write(base64.b64decode(data))


def main():
    binary, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    folders = DataFolders()
    try:
        with Launcher(os.path.abspath(binary), folders) as app:
            size(app, 1280, 800)
            figures = {}

            def note(what, value):
                figures.setdefault(what, []).append(value)

            for _ in range(RUNS):
                go(app, "view=mods&hold=mods_list")
                note("idle page, longest frame gap", call(app, "() => __bench.idle(30)"))
                note("mods: JSON.parse of the 2000-mod answer alone",
                     call(app, "() => __bench.parse('mods_list', {profile: 'Black'})")["ms"])
                note("mods: list of 2000 with icons arrives and draws",
                     call(app, "() => __bench.split(() => __bench.release('mods_list'))"))
                call(app, "() => __bench.free('mods_list')")
                note("mods: one switch (command, list again, redraw)", call(
                    app, "() => __bench.split(() => document.querySelectorAll('.mods-installed [role=switch]')[2].click())"))
                note("mods: change profile (2000 other mods arrive)",
                     call(app, "() => __bench.split(() => __bench.select('White', 'li'))"))
                note("mods: scroll through 2000 rows in 60 frames, longest frame gap",
                     call(app, "() => __bench.scroll('.mods-installed .rows', 60)"))
                go(app, "view=versions&hold=list_remote")
                note("versions: list of 100 arrives and draws",
                     call(app, "() => __bench.split(() => __bench.release('list_remote'))"))
                note("versions: scroll through 100 rows in 30 frames, longest frame gap",
                     call(app, "() => __bench.scroll('.versions-releases .rows', 30)"))
            for what, values in figures.items():
                if isinstance(values[0], dict):
                    parts = {k: sorted(v[k] for v in values) for k in values[0]}
                    text = ", ".join(f"{k} median {v[len(v) // 2]} / worst {v[-1]}" for k, v in parts.items())
                else:
                    v = sorted(values)
                    text = f"median {v[len(v) // 2]} / worst {v[-1]}"
                print(f"{what}: {text} (ms)")

            for theme in ("light", "dark"):
                for w, h in ((1280, 800), (1920, 1080)):
                    size(app, w, h)
                    for view in ("mods", "versions"):
                        app.js(f"localStorage.setItem('orvex-launcher.theme', '{theme}')")
                        go(app, f"view={view}&mods=40&catalogue=8")
                        app.js("return new Promise((r) => setTimeout(r, 400))")
                        shot(app, os.path.join(out, f"{view}-{theme}-{w}x{h}.png"))
    finally:
        folders.remove()


if __name__ == "__main__":
    main()
