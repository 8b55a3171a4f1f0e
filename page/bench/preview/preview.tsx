// The Versions and Mods views on their own, fed by an in-page stand-in for the
// launcher, with timing helpers for a WebDriver script (bench/launcher_bench.py).
import "@fontsource/marcellus-sc/400.css";
import "../../src/styles.css";
import "./shared.css";
import { render } from "preact";
import { installEventHook } from "../../src/lib/api";
import type { Overview } from "../../src/lib/types";
import { ModsView } from "../../src/views/mods/ModsView";
import { VersionsView } from "../../src/views/versions/VersionsView";
import { benchAnswers } from "../data";
import { ICON_PNG } from "../icon";

const params = new URLSearchParams(location.search);
const answers: Record<string, unknown> = benchAnswers(
  Number(params.get("mods") ?? 2000),
  Number(params.get("catalogue") ?? 300),
  Number(params.get("releases") ?? 100),
  ICON_PNG,
);
answers["plugin:event|listen"] = 1;
answers["plugin:event|unlisten"] = null;

// Commands held back until the bench releases them, to time one answer.
const held = new Map<string, Array<() => void>>();
const holding = new Set<string>(params.getAll("hold"));

// Answer texts are made once, so the stand-in's own work stays out of the figures.
const texts = new Map<string, string>();
function answerText(cmd: string, args: unknown): string {
  const key = cmd + JSON.stringify(args);
  let text = texts.get(key);
  if (text === undefined) {
    const answer = answers[cmd];
    text = JSON.stringify((typeof answer === "function" ? answer(args) : answer) ?? null);
    texts.set(key, text);
  }
  return text;
}
for (const profile of ["Black", "White"]) answerText("mods_list", { profile });

const fakeIpc = {
  postMessage(message: string): Promise<string> {
    const { cmd, args } = JSON.parse(message);
    const text = answerText(cmd, args);
    return new Promise((resolve) => {
      if (holding.has(cmd)) {
        const list = held.get(cmd) ?? [];
        list.push(() => resolve(text));
        held.set(cmd, list);
      } else setTimeout(() => resolve(text), 0);
    });
  },
};
// The launcher's own channel (whose window.webkit cannot be replaced) answers from the stand-in.
const channel = window.webkit?.messageHandlers?.ipc;
if (channel) channel.postMessage = fakeIpc.postMessage;
else (window as any).webkit = { messageHandlers: { ipc: fakeIpc } };
installEventHook();

const ov: Overview = {
  profiles: [
    { name: "Black", version: "latest", dataRoot: "", language: "", game: "" },
    { name: "White", version: "latest", dataRoot: "", language: "fr", game: "white" },
  ],
  installed: ["0.2.9", "0.2.8"],
  localBuild: "/home/player/src/orvex/build",
  localOk: false,
  running: [],
  launcherVersion: "0.2.9",
  root: "/home/player/.local/share/orvex",
};

const mount = document.getElementById("app")!;
mount.classList.add("preview");
let selected = "Black";

function show() {
  const view = params.get("view") ?? "mods";
  render(
    <main class="preview-main">
      {view === "mods" ? (
        <ModsView ov={ov} selected={selected} onSelect={(name) => ((selected = name), show())} />
      ) : (
        <VersionsView ov={ov} onRefresh={async () => {}} />
      )}
    </main>,
    mount,
  );
}

const frame = () => new Promise<number>((resolve) => requestAnimationFrame(resolve));

/** Runs `work` and watches frames until `done` holds; gives the longest gap between frames and the total. */
async function watch(work: () => void, done: () => boolean, frames = 3) {
  const start = performance.now();
  let last = start;
  let longest = 0;
  work();
  let quiet = 0;
  while (quiet < frames) {
    const now = await frame();
    longest = Math.max(longest, now - last);
    last = now;
    quiet = done() ? quiet + 1 : 0;
  }
  return { longest: Math.round(longest), total: Math.round(last - start) };
}

function release(cmd: string) {
  for (const go of held.get(cmd) ?? []) go();
  held.delete(cmd);
}

const task = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/** Splits one step into script work, style and layout, and the next frame. */
async function split(work: () => void) {
  const t0 = performance.now();
  work();
  await task();
  const t1 = performance.now();
  document.body.offsetHeight;
  const t2 = performance.now();
  await frame();
  const t3 = performance.now();
  return { js: Math.round(t1 - t0), layout: Math.round(t2 - t1), paint: Math.round(t3 - t2) };
}

(window as any).__bench = {
  split,
  release,
  /** The cost of reading one answer's JSON text, for comparison. */
  parse(cmd: string, args: unknown) {
    const text = answerText(cmd, args);
    const t = performance.now();
    JSON.parse(text);
    return { ms: Math.round(performance.now() - t), bytes: text.length };
  },
  /** Frame gaps with nothing to do, for comparison. */
  async idle(frames: number) {
    let longest = 0;
    let last = await frame();
    for (let i = 0; i < frames; i++) {
      const now = await frame();
      longest = Math.max(longest, now - last);
      last = now;
    }
    return Math.round(longest);
  },
  hold: (cmd: string) => holding.add(cmd),
  free: (cmd: string) => holding.delete(cmd),
  /** Time from the held answer of `cmd` to `selector` matching `count` elements, drawn. */
  answer: (cmd: string, selector: string, count: number) =>
    watch(
      () => release(cmd),
      () => document.querySelectorAll(selector).length >= count,
    ),
  /** Scrolls `selector` through its length in `steps` frames; gives the longest frame. */
  async scroll(selector: string, steps: number) {
    const list = document.querySelector(selector) as HTMLElement;
    let longest = 0;
    let last = await frame();
    for (let i = 1; i <= steps; i++) {
      list.scrollTop = (list.scrollHeight * i) / steps;
      const now = await frame();
      longest = Math.max(longest, now - last);
      last = now;
    }
    return Math.round(longest);
  },
  /** Clicks the element and waits until `done` selector appears. */
  click: (selector: string, index: number, doneSelector: string) =>
    watch(
      () => (document.querySelectorAll(selector)[index] as HTMLElement).click(),
      () => document.querySelector(doneSelector) !== null,
    ),
  select: (name: string, doneSelector: string) =>
    watch(
      () => {
        selected = name;
        show();
      },
      () => document.querySelector(doneSelector) !== null,
    ),
  emit(event: string, payload: unknown) {
    // Handlers are numbered from 1 in subscription order; deliver to all.
    for (let handler = 1; handler < 10; handler++) window.__orvexEvent?.(handler, { event, id: handler, payload });
  },
  show,
};

show();
