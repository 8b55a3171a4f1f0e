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
import json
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


def worst(name, figures):
    longest = sorted(f["longest"] if isinstance(f, dict) else f for f in figures)
    print(f"{name}: longest frame median {longest[len(longest) // 2]} ms, worst {longest[-1]} ms;"
          + (f" total median {sorted(f['total'] for f in figures)[len(figures) // 2]} ms" if isinstance(figures[0], dict) else ""))


def main():
    binary, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    folders = DataFolders()
    try:
        with Launcher(os.path.abspath(binary), folders) as app:
            size(app, 1280, 800)
            first, toggles, scrolls, profiles = [], [], [], []
            for _ in range(RUNS):
                go(app, "view=mods&hold=mods_list")
                first.append(call(app, "() => __bench.answer('mods_list', '.mods-installed li', 2000)"))
                call(app, "() => __bench.free('mods_list')")
                toggles.append(call(app, "() => __bench.click('.mods-installed [role=switch]', 2, '.mods-installed li')"))
                scrolls.append(call(app, "() => __bench.scroll('.mods-installed .rows', 60)"))
                profiles.append(call(app, "() => __bench.select('White', '.mods-installed li')"))
                profiles.append(call(app, "() => __bench.select('Black', '.mods-installed li')"))
            worst("mods: list of 2000 with icons arrives and draws", first)
            worst("mods: one switch (command, list again, redraw)", toggles)
            worst("mods: scroll the 2000 rows through in 60 frames", scrolls)
            worst("mods: change profile (held 2000-mod lists)", profiles)

            first, progress, scrolls = [], [], []
            for _ in range(RUNS):
                go(app, "view=versions&hold=list_remote")
                first.append(call(app, "() => __bench.answer('list_remote', '.versions-releases li', 100)"))
                call(app, "() => __bench.hold('install_version')")
                app.js("document.querySelector('.versions-releases button.primary').click()")
                progress.append(call(app, "() => new Promise((r) => requestAnimationFrame(() => { const t = performance.now();"
                                          " __bench.emit('install-progress', ['v', 'Downloading orvex']);"
                                          " document.body.offsetHeight; r(Math.round(performance.now() - t)); }))"))
                scrolls.append(call(app, "() => __bench.scroll('.versions-releases .rows', 30)"))
            worst("versions: list of 100 arrives and draws", first)
            worst("versions: one progress event (sync work)", progress)
            worst("versions: scroll the 100 rows through in 30 frames", scrolls)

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
